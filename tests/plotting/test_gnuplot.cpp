/*
 * Tests the Gnuplot driver by pointing it at small shell scripts named gnuplot, placed in a
 * scratch tree that is also the working directory, and reading back what those scripts recorded.
 * InScratchDir gives each test the tree and undoes changes to the working directory and program
 * directory. FakeGnuplot adds a script that logs every line it reads, and sentBy runs one object
 * in a block so its lines are complete before they are compared. GnuplotThatEnds and
 * GnuplotEndingEachWay use scripts that stop reading or end in chosen ways, to check failure
 * reports, file cleanup and the signal mask. Death and exit tests run process-changing cases in a
 * child, and RealGnuplot runs the installed program.
 */
#include "gnuplot.h"
#include "numerics/scratchDir.h"
#include "vec.h"

#include <exception>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <iterator>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds a vec through its two-iterator constructor, so series({0, 1}) holds two elements in list
// order.
vec<double> series(std::initializer_list<double> values)
{
    return vec<double>(values.begin(), values.end());
}

// The text of the GnuplotException that f throws.
std::string gnuplotError(const std::function<void()>& f)
{
    // Only GnuplotException is caught here; any other exception type leaves this helper and fails
    // the calling test.
    try {
        f();
    } catch (const GnuplotException& e) {
        return e.what();
    }
    // Tests compare against this text to assert that f finished without throwing.
    return "<no exception>";
}

// The temporary data files named by the removal commands in lines.
std::vector<std::string> removedFiles(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        // The marker is searched anywhere in the line, and everything after its four characters is
        // the path: "!rm /tmp/gnuplotiAb12Cd" yields "/tmp/gnuplotiAb12Cd".
        const std::size_t at = line.find("!rm ");
        if (at != std::string::npos)
            names.push_back(line.substr(at + 4));
    }
    return names;
}

// Ends the process the way an uncaught exception does in the program: the
// runtime prints the exception's type and text and aborts. Terminating from
// inside the handler keeps the exception active at every optimisation level.
void endUncaught(void (*f)())
{
    try {
        f();
    } catch (...) {
        // Callers pass captureless lambdas, because a function pointer cannot carry captures;
        // state they need goes through statics.
        std::terminate();
    }
}

bool gnuplotInDefaultDirectory()
{
    // Only existence is checked (F_OK), so any entry at this path counts as installed, executable
    // or not.
    return access("/usr/local/bin/gnuplot", F_OK) == 0;
}

// A scratch directory that is the working directory for the test; PATH, the
// working directory and the program directory of Gnuplot are put back after.
class InScratchDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The working directory is saved before it changes so TearDown can return to it.
        savedCwd = fs::current_path();
        // The log is read from logs/gnuplot.log under the working directory, so that folder is
        // made before the driver runs.
        fs::create_directories(root + "/work/logs");
        fs::current_path(root + "/work");
    }

    void TearDown() override
    {
        // Returning to the saved directory keeps later tests from running inside this test's
        // scratch tree.
        fs::current_path(savedCwd);
        // Clears the program directory, so a directory set by one test does not carry into the
        // next one's path search.
        Gnuplot::set_GNUPlotPath("");
    }

    // Reads the log the driver writes relative to the working directory; it holds the full text
    // only after every object has been destroyed.
    std::string log() const { return readFile(root + "/work/logs/gnuplot.log"); }

    // Tests below call setenv and unsetenv on PATH; this member is declared first, so it is built
    // before every other member and destroyed after them.
    SavedPath savedPath;
    ScratchDir scratch{"korvat-gp-"};
    // Members are initialised in declaration order, so root must stay below scratch or it would
    // read a directory not yet made.
    const std::string root = scratch.path().string();
    fs::path savedCwd;
};

// A stand-in for gnuplot that appends every line it reads to "commands" and
// the name it was started under to "invocations". The driver deletes the data
// files once gnuplot has ended, so the stand-in keeps a copy of each file it
// is told to remove under "kept", as the file was when gnuplot read it.
class FakeGnuplot : public InScratchDir
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that root and the work directory exist before anything is
        // written under them.
        InScratchDir::SetUp();
        bin = root + "/bin";
        fs::create_directories(root + "/kept");
        // owner_all makes the script executable, which the path search requires.
        writeFake(bin, fs::perms::owner_all);
        dataFile = root + "/data.txt";
        // A one-line file with three columns gives the file-plot tests an existing, readable
        // target; plotting a missing file throws instead.
        std::ofstream(dataFile) << "1 2 3\n";
        // A fatal failure in SetUp stops gtest from running the test body at all.
        ASSERT_TRUE(Gnuplot::set_GNUPlotPath(bin));
    }

    void writeFake(const std::string& dir, fs::perms mode)
    {
        // The script's first line appends $0, which shows the path the shell was started with.
        // Then, until standard input ends, it appends each raw line (IFS= and -r keep blanks and
        // backslashes) to commands. It copies any file named after "!rm " into kept before the
        // driver deletes it. Because it ends only at end of input, it finishes when the driver
        // closes the pipe.
        fs::create_directories(dir);
        const std::string script = dir + "/gnuplot";
        writeScript(script, "printf '%s\\n' \"$0\" >> '" + root + "/invocations'\n"
                            "while IFS= read -r line; do\n"
                            "  printf '%s\\n' \"$line\" >> '" + root + "/commands'\n"
                            "  case \"$line\" in '!rm '*) cp \"${line#!rm }\" '" + root +
                                "/kept/' ;; esac\n"
                            "done\n");
        // fs::permissions replaces the mode by default, so the mode passed in is exactly the
        // script's mode; owner_read|owner_write gives a script the search must skip.
        fs::permissions(script, mode);
    }

    // Complete once the objects that sent them are destroyed.
    std::vector<std::string> commands() const { return readLines(root + "/commands"); }
    // One line per started process, so its length counts the processes and each line shows which
    // directory the search chose.
    std::vector<std::string> invocations() const { return readLines(root + "/invocations"); }
    // A data file as gnuplot saw it when told to remove it.
    std::string kept(const std::string& name) const
    {
        // The script copies into kept/ by base name only, so the file is looked up by its base
        // name.
        return readFile(root + "/kept/" + fs::path(name).filename().string());
    }

    // Sends the lines of one fresh object and returns what gnuplot read.
    std::vector<std::string> sentBy(const std::function<void(Gnuplot&)>& use,
                                     const std::string& style = "lines")
    {
        // Deleting the record first leaves only this object's lines in it.
        fs::remove(root + "/commands");
        {
            // The inner block destroys g before the record is read; the script then sees end of
            // input and finishes appending.
            Gnuplot g(style);
            use(g);
        }
        // Each result begins with the "set output" line that every construction sends.
        return commands();
    }

    std::string bin;
    std::string dataFile;
};

using Lines = std::vector<std::string>;

TEST_F(FakeGnuplot, EachObjectStartsItsOwnProcessAndSendsSetOutput)
{
    {
        Gnuplot first("lines");
        Gnuplot second("points");
    }
    // Both names are equal, so the order the two processes started in does not matter.
    EXPECT_EQ(invocations(), Lines({bin + "/gnuplot", bin + "/gnuplot"}));
    // Construction alone sends "set output", once for each object.
    EXPECT_EQ(commands(), Lines({"set output", "set output"}));
}

TEST_F(FakeGnuplot, SettingAndPlotCommandTexts)
{
    const std::string d = dataFile;
    struct Row {
        std::string name;
        std::function<void(Gnuplot&)> use;
        Lines expected;
    };
    // Numbers are written with six significant digits: 1.0/3 becomes 0.333333, 1234567 becomes
    // 1.23457e+06 and 1e-7 becomes 1e-07. An empty equation title is replaced by "f(x) = ..." and
    // an empty file-plot title by notitle. save sends its output name with ".ps.part" and then a
    // replot.
    const std::vector<Row> rows = {
        {"showonscreen", [](Gnuplot& g) { g.showonscreen(); }, {"set output"}},
        {"savetops", [](Gnuplot& g) { g.savetops("out/fig"); },
         {"set terminal postscript color", "set output \"out/fig.ps\""}},
        {"save", [](Gnuplot& g) { g.save("out/fig"); },
         {"set terminal postscript color", "set output \"out/fig.ps.part\"", "replot"}},
        {"labels",
         [](Gnuplot& g) { g.set_xlabel("s_0").set_ylabel("Consumption").set_zlabel(""); },
         {"set xlabel \"s_0\"", "set ylabel \"Consumption\"", "set zlabel \"\""}},
        {"legend", [](Gnuplot& g) { g.set_legend("left box"); }, {"set key left box"}},
        {"samples", [](Gnuplot& g) { g.set_samples(100).set_isosamples(-3); },
         {"set samples 100", "set isosamples -3"}},
        {"pointsize", [](Gnuplot& g) { g.set_pointsize(1.5).set_pointsize(1.0 / 3); },
         {"set pointsize 1.5", "set pointsize 0.333333"}},
        {"logscales",
         [](Gnuplot& g) { g.set_xlogscale(10).set_ylogscale(2.5).set_zlogscale(1e-7); },
         {"set logscale x 10", "set logscale y 2.5", "set logscale z 1e-07"}},
        {"ranges",
         [](Gnuplot& g) {
             g.set_xrange(-1, 2.5).set_yrange(0, 1234567).set_zrange(1e-7, 3).set_cbrange(-0.5, 0);
         },
         {"set xrange[-1:2.5]", "set yrange[0:1.23457e+06]", "set zrange[1e-07:3]",
          "set cbrange[-0.5:0]"}},
        {"contour",
         [](Gnuplot& g) {
             // Only "surface" and "both" are passed through; the empty word and "top" both give
             // "base".
             g.set_contour("surface").set_contour("both").set_contour("").set_contour("top");
         },
         {"set contour surface", "set contour both", "set contour base", "set contour base"}},
        {"reset_plot sends nothing", [](Gnuplot& g) { g.reset_plot(); }, {}},
        {"reset_all", [](Gnuplot& g) { g.reset_all(); }, {"reset", "clear", "set output"}},
        {"cmd", [](Gnuplot& g) { g.cmd("set title \"a b\"").cmd(""); }, {"set title \"a b\"", ""}},
        {"equation",
         [](Gnuplot& g) { g.plot_equation("sin(x)", "").plot_equation("x**2", "square"); },
         {"plot sin(x) title \"f(x) = sin(x)\" with lines",
          "replot x**2 title \"square\" with lines"}},
        {"equation3d",
         [](Gnuplot& g) { g.plot_equation3d("x*y", "").plot_equation3d("x+y", "sum"); },
         {"splot x*y title \"f(x,y) = x*y\" with lines", "replot x+y title \"sum\" with lines"}},
        {"slope", [](Gnuplot& g) { g.plot_slope(2, 0.5, "").plot_slope(-1.0 / 3, 0, "down"); },
         {"plot 2 * x + 0.5 title \"f(x) = 2 * x + 0.5\" with lines",
          "replot -0.333333 * x + 0 title \"down\" with lines"}},
        {"file x", [d](Gnuplot& g) { g.plotfile_x(d, 3, "t").plotfile_x(d, 1, ""); },
         {"plot \"" + d + "\" using 3 title \"t\" with lines",
          "replot \"" + d + "\" using 1 notitle with lines"}},
        {"file xy", [d](Gnuplot& g) { g.plotfile_xy(d, 1, 2, "t").plotfile_xy(d, 2, 3, ""); },
         {"plot \"" + d + "\" using 1:2 title \"t\" with lines",
          "replot \"" + d + "\" using 2:3 notitle with lines"}},
        {"file xy with errors",
         [d](Gnuplot& g) { g.plotfile_xy_err(d, 1, 2, 3, "t").plotfile_xy_err(d, 1, 2, 3, ""); },
         {"plot \"" + d + "\" using 1:2:3 with errorbars  title \"t\" ",
          "replot \"" + d + "\" using 1:2:3 with errorbars  notitle "}},
        {"file xyz",
         [d](Gnuplot& g) { g.plotfile_xyz(d, 1, 2, 3, "t").plotfile_xyz(d, 3, 2, 1, ""); },
         {"splot \"" + d + "\" using 1:2:3 title \"t\" with lines",
          "replot \"" + d + "\" using 3:2:1 notitle with lines"}},
        {"file xyz ignores smoothing",
         [d](Gnuplot& g) { g.set_smooth("bezier").plotfile_xyz(d, 1, 2, 3, ""); },
         {"splot \"" + d + "\" using 1:2:3 notitle with lines"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row's expected lines are preceded by the construction's "set output", which sentBy
        // always returns first.
        Lines expected = {"set output"};
        expected.insert(expected.end(), row.expected.begin(), row.expected.end());
        EXPECT_EQ(sentBy(row.use), expected);
    }
}

TEST_F(FakeGnuplot, PlotVerbFollowsTheLastCountedPlot)
{
    const std::string d = dataFile;
    const vec<double> x = series({1, 2});
    struct Row {
        std::string name;
        std::function<void(Gnuplot&)> use;
        Lines prefixes;
    };
    const std::vector<Row> rows = {
        {"second 2-D plot adds to the first",
         [x](Gnuplot& g) { g.plot_xy(x, x, "a").plot_xy(x, x, "b"); },
         {"plot \"", "replot \"", "!rm ", "!rm "}},
        {"2-D after 3-D starts a new plot",
         [](Gnuplot& g) { g.plot_equation3d("x*y", "").plot_equation("x", ""); },
         {"splot ", "plot "}},
        {"3-D after 2-D starts a new plot",
         [](Gnuplot& g) { g.plot_equation("x", "").plot_equation3d("x*y", ""); },
         {"plot ", "splot "}},
        {"3-D after 3-D adds to it",
         [d](Gnuplot& g) { g.plot_equation3d("x*y", "").plotfile_xyz(d, 1, 2, 3, ""); },
         {"splot ", "replot "}},
        {"reset_plot starts a new plot",
         [](Gnuplot& g) { g.plot_equation("x", "").reset_plot().plot_equation("x", ""); },
         {"plot ", "plot "}},
        {"a replot line is not counted",
         [](Gnuplot& g) {
             // save ends with a bare "replot", which does not count, so the next 2-D plot still
             // opens with "plot".
             g.save("fig");
             g.plot_equation("x", "");
         },
         {"set terminal", "set output", "replot", "plot "}},
        {"a label that mentions plot counts as a 2-D plot",
         [](Gnuplot& g) { g.set_xlabel("myplot").plot_equation("x", ""); },
         {"set xlabel", "replot "}},
        {"an output file name that mentions plot counts",
         [](Gnuplot& g) { g.savetops("myplot").plot_equation3d("x*y", ""); },
         {"set terminal", "set output", "splot "}},
        {"a removal line counts as a 2-D plot",
         [](Gnuplot& g) {
             std::ofstream data;
             g.plot_equation3d("x*y", "");
             // create_tmpfile opens a fresh data file through the stream given to it and returns
             // its name; remove_tmpfiles then sends one "!rm" line per file.
             g.create_tmpfile(data);
             g.remove_tmpfiles();
             g.plot_equation("x", "");
         },
         {"splot ", "!rm /tmp/gnuploti", "replot "}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Lines sent = sentBy(row.use);
        // One extra line for the construction's "set output"; rfind(prefix, 0) == 0 tests that the
        // line starts with prefix.
        ASSERT_EQ(sent.size(), row.prefixes.size() + 1);
        for (std::size_t i = 0; i < row.prefixes.size(); ++i)
            EXPECT_EQ(sent[i + 1].rfind(row.prefixes[i], 0), 0u) << sent[i + 1];
    }
}

TEST_F(FakeGnuplot, StyleWords)
{
    // Style words are matched case-sensitively and by their first word: "LINES", "solid" and the
    // empty word all fall back to points, while "lines lw 2" is kept whole with its options.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "points"},
        {"solid", "points"},
        {"LINES", "points"},
        {"lines", "lines"},
        {"linespoints", "linespoints"},
        {"lines lw 2", "lines lw 2"},
        {"impulses", "impulses"},
        {"dots", "dots"},
        {"fsteps", "fsteps"},
        {"histeps", "histeps"},
        {"boxes", "boxes"},
        {"filledcurves x1", "filledcurves x1"},
        {"histograms", "histograms"},
    };
    for (const auto& row : rows) {
        const std::string& style = row.first;
        const std::string& expected = row.second;
        SCOPED_TRACE(style);
        const Lines sent = sentBy([](Gnuplot& g) { g.plot_equation("x", "t"); }, style);
        EXPECT_EQ(sent.back(), "plot x title \"t\" with " + expected);
        // This object is built with sentBy's default "lines" style, so the row shows set_style
        // overriding the constructor's style with the same result.
        const Lines restyled = sentBy([&](Gnuplot& g) {
            g.set_style(style).plot_equation("x", "t");
        });
        EXPECT_EQ(restyled.back(), "plot x title \"t\" with " + expected);
    }
}

TEST_F(FakeGnuplot, SmoothingWordsReplaceTheStyleInFilePlots)
{
    // A recognised smoothing word replaces "with <style>" by "smooth <word>" and keeps trailing
    // options. The empty word and "spline" leave sentBy's lines style in place.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "with lines"},
        {"spline", "with lines"},
        {"unique", "smooth unique"},
        {"frequency", "smooth frequency"},
        {"csplines", "smooth csplines"},
        {"acsplines", "smooth acsplines"},
        {"bezier", "smooth bezier"},
        {"sbezier", "smooth sbezier"},
        {"csplines lw 3", "smooth csplines lw 3"},
    };
    for (const auto& row : rows) {
        const std::string& option = row.first;
        const std::string& expected = row.second;
        SCOPED_TRACE(option);
        const Lines sent = sentBy([&](Gnuplot& g) {
            g.set_smooth(option).plotfile_xy(dataFile, 1, 2, "");
        });
        EXPECT_EQ(sent.back(), "plot \"" + dataFile + "\" using 1:2 notitle " + expected);
    }
}

TEST_F(FakeGnuplot, ResetAllRestoresPointsWithoutSmoothing)
{
    const Lines sent = sentBy([&](Gnuplot& g) {
        // Smoothing applies only to file plots, so this equation plot still says "with lines".
        g.set_smooth("bezier").plot_equation("x", "");
        // reset_all sends reset, clear and set output and returns to points with no smoothing; its
        // plot count also restarts, so the file plot opens with "plot".
        g.reset_all().plotfile_xy(dataFile, 1, 2, "").plot_equation("x", "");
    });
    EXPECT_EQ(sent, Lines({"set output", "plot x title \"f(x) = x\" with lines", "reset", "clear",
                           "set output", "plot \"" + dataFile + "\" using 1:2 notitle with points",
                           "replot x title \"f(x) = x\" with points"}));
}

TEST_F(FakeGnuplot, PlotXyWritesTheSeriesToATemporaryFile)
{
    const Lines sent = sentBy([](Gnuplot& g) {
        g.plot_xy(series({0, 0.5, 1.0 / 3}), series({1e-7, 123456789, -2}), "agent 0");
    });
    // The construction line, the plot line and the removal sent at destruction.
    ASSERT_EQ(sent.size(), 3u);
    const std::string name = removedFiles(sent).at(0);
    // Six characters take the place of XXXXXX in the name template, so the length matches the
    // template's.
    EXPECT_EQ(name.size(), std::string("/tmp/gnuplotiXXXXXX").size());
    EXPECT_EQ(name.rfind("/tmp/gnuploti", 0), 0u);
    EXPECT_EQ(sent[1], "plot \"" + name + "\" using 1:2 title \"agent 0\" with lines");
    EXPECT_EQ(sent[2], "!rm " + name);
    // Each point is one "x y" line with six significant digits, so 123456789 appears as
    // 1.23457e+08; the contents come from kept because the driver has deleted the file itself.
    EXPECT_EQ(kept(name), "0 1e-07\n0.5 1.23457e+08\n0.333333 -2\n");
}

// The command stream of one figure window, as the model draws it.
TEST_F(FakeGnuplot, FigureWindowCommandStream)
{
    const vec<double> x = series({0, 1});
    const Lines sent = sentBy([&](Gnuplot& g) {
        g.savetops("output/tmp/asdf");
        g.plot_xy(x, series({2, 3}), "agent 0");
        g.plot_xy(x, series({4, 5}), "agent 1");
        g.cmd("set title \"Consumption Policy\"");
        g.set_xlabel("s_0");
        g.set_ylabel("Consumption");
        g.save("output/figures/c_t_3_z_0_s_0");
    });
    const Lines files = removedFiles(sent);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    // Every data file gets its own name and the removals come last, in creation order, after
    // save's replot. gnuplot therefore reads each file before it is told to remove it.
    EXPECT_EQ(sent, Lines({"set output",
                           "set terminal postscript color",
                           "set output \"output/tmp/asdf.ps\"",
                           "plot \"" + files[0] + "\" using 1:2 title \"agent 0\" with lines",
                           "replot \"" + files[1] + "\" using 1:2 title \"agent 1\" with lines",
                           "set title \"Consumption Policy\"",
                           "set xlabel \"s_0\"",
                           "set ylabel \"Consumption\"",
                           "set terminal postscript color",
                           "set output \"output/figures/c_t_3_z_0_s_0.ps.part\"",
                           "replot",
                           "!rm " + files[0],
                           "!rm " + files[1]}));
    // kept holds the file as it was when its removal line was read.
    EXPECT_EQ(kept(files[1]), "0 4\n1 5\n");
}

TEST_F(FakeGnuplot, PlotXyRejectsEmptyOrUnequalSeriesBeforeWritingAnything)
{
    struct Row {
        vec<double> x, y;
        std::string message;
    };
    // Two empty series, or one empty series with any length of the other, report "too small"; the
    // size check comes before the length comparison.
    const std::vector<Row> rows = {
        {vec<double>(), series({1}), "std::vectors too small"},
        {series({1}), vec<double>(), "std::vectors too small"},
        {vec<double>(), vec<double>(), "std::vectors too small"},
        {series({1, 2}), series({1}), "Length of the std::vectors differs"},
        {series({1}), series({1, 2}), "Length of the std::vectors differs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        std::string message;
        const Lines sent = sentBy([&](Gnuplot& g) {
            message = gnuplotError([&] { g.plot_xy(row.x, row.y, "t"); });
        });
        EXPECT_EQ(message, row.message);
        // Only the construction line was sent and no removal line appears, so no data file was
        // created for a rejected series.
        EXPECT_EQ(sent, Lines({"set output"}));
    }
}

TEST_F(FakeGnuplot, PlotImageWritesColumnRowValueLines)
{
    // Read row by row at width 3 and height 2: the byte for column c and row r sits at r * 3 + c,
    // so row 1, column 0 is 7.
    const unsigned char bytes[] = {0, 128, 255, 7, 8, 9};
    const Lines sent = sentBy([&](Gnuplot& g) {
        g.plot_image(bytes, 3, 2, "img");
        g.plot_image(bytes, 1, 1, "");
    });
    const Lines files = removedFiles(sent);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(sent[1], "plot \"" + files[0] + "\" title \"img\" with image");
    EXPECT_EQ(sent[2], "replot \"" + files[1] + "\" with image");
    // Each line is "column row value", with the column changing fastest and the byte written as a
    // number, so 128 appears as 128.
    EXPECT_EQ(kept(files[0]), "0 0 0\n1 0 128\n2 0 255\n0 1 7\n1 1 8\n2 1 9\n");
    // An empty title drops the title clause altogether here, unlike the file plots, which send
    // notitle.
    EXPECT_EQ(kept(files[1]), "0 0 0\n");
}

TEST_F(FakeGnuplot, FilePlotsOfAMissingFileSendNothing)
{
    const std::string missing = root + "/missing.dat";
    const std::vector<std::pair<std::string, std::function<void(Gnuplot&)>>> rows = {
        {"x", [&](Gnuplot& g) { g.plotfile_x(missing, 1, ""); }},
        {"xy", [&](Gnuplot& g) { g.plotfile_xy(missing, 1, 2, ""); }},
        {"xy_err", [&](Gnuplot& g) { g.plotfile_xy_err(missing, 1, 2, 3, ""); }},
        {"xyz", [&](Gnuplot& g) { g.plotfile_xyz(missing, 1, 2, 3, ""); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        std::string message;
        const Lines sent =
            sentBy([&](Gnuplot& g) { message = gnuplotError([&] { row.second(g); }); });
        // Each file plot checks that its file exists before sending anything, and names the path
        // in quotes.
        EXPECT_EQ(message, "File \"" + missing + "\" does not exist");
        EXPECT_EQ(sent, Lines({"set output"}));
    }
}

TEST_F(FakeGnuplot, FileAvailableNeedsReadPermission)
{
    // A root process may read the file whatever its mode bits say, so the refusal cannot be seen
    // there.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may read any file";
    // Write-only for the owner, so the file exists but cannot be read.
    fs::permissions(dataFile, fs::perms::owner_write);
    Gnuplot g("lines");
    EXPECT_EQ(gnuplotError([&] { g.file_available(dataFile); }),
              "No read permission for File \"" + dataFile + "\"");
}

TEST_F(FakeGnuplot, FileExistsTestsTheAccessMode)
{
    const std::string plain = root + "/plain";
    std::ofstream(plain) << "x";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const std::string program = bin + "/gnuplot";
    struct Row {
        std::string name;
        int mode;
        bool expected;
    };
    // The modes are bit sets as with access(): 0 asks for existence, 4 for read, 1 for execute and
    // 7 for all three. A read-write file fails only the execute check, and a path that does not
    // exist fails every mode.
    const std::vector<Row> rows = {
        {plain, 0, true},      {plain, 4, true},   {plain, 1, false},
        {program, 1, true},    {program, 7, true}, {root + "/none", 0, false},
        {root + "/none", 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name + " mode " + std::to_string(row.mode));
        EXPECT_EQ(Gnuplot::file_exists(row.name, row.mode), row.expected);
    }
}

TEST(GnuplotFileExists, ModeOutsideZeroToSevenIsAPlainRuntimeError)
{
    for (int mode : {-1, 8, 100}) {
        SCOPED_TRACE(mode);
        try {
            // GnuplotException is caught first, so if it derives from std::runtime_error a thrown
            // GnuplotException is still flagged rather than accepted.
            Gnuplot::file_exists("/tmp", mode);
            ADD_FAILURE() << "no exception";
        } catch (const GnuplotException&) {
            ADD_FAILURE() << "a GnuplotException";
        } catch (const std::runtime_error& e) {
            // The run of blanks inside the text is part of the expected message.
            EXPECT_STREQ(e.what(), "In function \"Gnuplot::file_exists\": mode                "
                                   "has to be an integer between 0 and 7");
        }
    }
}

TEST_F(FakeGnuplot, AtMost1023TemporaryFilesAreAliveOverAllObjects)
{
    const std::string limit =
        "Maximum number of temporary files reached (1024): cannot open more files\n";
    auto first = std::make_unique<Gnuplot>("lines");
    Gnuplot second("lines");
    auto create = [](Gnuplot& g) {
        std::ofstream data;
        return g.create_tmpfile(data);
    };
    for (int i = 0; i < 1000; ++i)
        create(*first);
    for (int i = 0; i < 22; ++i)
        create(second);
    EXPECT_EQ(create(second).rfind("/tmp/gnuploti", 0), 0u);
    EXPECT_EQ(gnuplotError([&] { create(second); }), limit);
    EXPECT_EQ(gnuplotError([&] { create(*first); }), limit);
    // Destroying first removes its 1000 files and lowers the shared count, so second may create
    // again.
    first.reset();
    EXPECT_EQ(gnuplotError([&] { create(second); }), "<no exception>");
}

TEST_F(FakeGnuplot, RemoveTmpfilesRemovesEachFileOnce)
{
    const Lines sent = sentBy(
        [](Gnuplot& g) {
            // With no files this sends nothing; after the real removal the list is empty, so the
            // later calls send nothing either.
            g.remove_tmpfiles();
            g.plot_xy(series({1}), series({2}), "");
            g.remove_tmpfiles();
            g.remove_tmpfiles();
        },
        "points");
    const Lines files = removedFiles(sent);
    ASSERT_EQ(files.size(), 1u);
    const std::string plotLine = "plot \"" + files[0] + "\" using 1:2 notitle with points";
    EXPECT_EQ(sent, Lines({"set output", plotLine, "!rm " + files[0]}));
    // Every call to remove_tmpfiles logs the list size and the count, and the destructor logs one
    // more such call before its closing line. Each sent command is logged indented by two blanks.
    EXPECT_EQ(log(), "Constructed new instance of Gnuplot\n"
                     "fun: remove_tmpfile\n"
                     "  (tmpfile_list).size(): 0\n"
                     "  Number tmpfiles: 0\n"
                     "fun: create_tmpfile\n"
                     "  Number tmpfiles: 1\n"
                     "  " + plotLine + "\n"
                     "fun: remove_tmpfile\n"
                     "  (tmpfile_list).size(): 1\n"
                     "  !rm " + files[0] + "\n"
                     "  Number tmpfiles: 0\n"
                     "fun: remove_tmpfile\n"
                     "  (tmpfile_list).size(): 0\n"
                     "  Number tmpfiles: 0\n"
                     "fun: remove_tmpfile\n"
                     "  (tmpfile_list).size(): 0\n"
                     "  Number tmpfiles: 0\n"
                     "Deconstructed Instance\n\n\n");
}

// The log stays open while any object lives: objects alive together keep
// every line, each between its construction and its destruction line. Only
// the first object's "set output" comes before the log is open.
TEST_F(FakeGnuplot, EveryObjectKeepsItsLinesWhileOthersLive)
{
    {
        Gnuplot first("lines");
        {
            Gnuplot second("lines");
            second.cmd("second");
        }
        first.cmd("first");
    }
    {
        Gnuplot third("lines");
        third.cmd("third");
    }
    const std::string removal = "fun: remove_tmpfile\n"
                                "  (tmpfile_list).size(): 0\n"
                                "  Number tmpfiles: 0\n";
    const std::string ended = "Deconstructed Instance\n\n\n";
    // second is destroyed inside first's lifetime, so its removal record and closing line come
    // before first's own command.
    EXPECT_EQ(log(), "Constructed new instance of Gnuplot\n"
                     "  set output\n"
                     "Constructed new instance of Gnuplot\n"
                     "  second\n" + removal + ended +
                     "  first\n" + removal + ended +
                     "Constructed new instance of Gnuplot\n"
                     "  third\n" + removal + ended);
}

// Windows nested in every order: one construction and one destruction line
// each, in the order the windows were made and ended.
TEST_F(FakeGnuplot, NestedObjectsLogOneConstructionAndOneDestructionEach)
{
    {
        auto first = std::make_unique<Gnuplot>("lines");
        auto second = std::make_unique<Gnuplot>("lines");
        auto third = std::make_unique<Gnuplot>("lines");
        // Resets and scope end give the order C first, C second, C third, D second, C fourth, D
        // first, D third, D fourth: "CCCDCDDD".
        second.reset();
        auto fourth = std::make_unique<Gnuplot>("lines");
        first.reset();
        third.reset();
    }
    std::string records;
    // Only the first letter of each construction or destruction line is kept.
    for (const std::string& line : readLines(root + "/work/logs/gnuplot.log"))
        if (line.rfind("Constructed", 0) == 0 || line.rfind("Deconstructed", 0) == 0)
            records += line.substr(0, 1);
    EXPECT_EQ(records, "CCCDCDDD");
}

// The log is checked like every other file: the first write it refuses ends
// the program at once, naming the log and the reason.
TEST_F(FakeGnuplot, ALogThatCannotBeWrittenEndsTheProgram)
{
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full";
    // Every write to /dev/full fails with ENOSPC, so the first log write fails.
    fs::create_symlink("/dev/full", root + "/work/logs/gnuplot.log");
    EXPECT_DEATH(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            Gnuplot g("lines");
            std::cerr << "constructed\n";
        },
        "^cannot write logs/gnuplot.log: No space left on device\n$");
}

TEST_F(FakeGnuplot, LogIsAppendedTo)
{
    // The old line must still lead the file, so the log is opened for appending, not truncated.
    std::ofstream(root + "/work/logs/gnuplot.log") << "earlier\n";
    { Gnuplot g("lines"); }
    EXPECT_EQ(log().rfind("earlier\nConstructed new instance of Gnuplot\n", 0), 0u);
}

TEST_F(FakeGnuplot, PlottingWorksWithoutALogDirectory)
{
    fs::remove_all(root + "/work/logs");
    const Lines sent = sentBy([](Gnuplot& g) { g.plot_equation("x", "t"); });
    EXPECT_EQ(sent, Lines({"set output", "plot x title \"t\" with lines"}));
    // Logging is dropped silently when its folder is missing, and the driver does not create the
    // folder.
    EXPECT_FALSE(fs::exists(root + "/work/logs"));
}

TEST_F(FakeGnuplot, SetGNUPlotPathAcceptsOnlyADirectoryWithTheProgram)
{
    // A gnuplot without execute permission makes the directory unacceptable.
    writeFake(root + "/plain", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(Gnuplot::set_GNUPlotPath(root + "/plain"));
    EXPECT_FALSE(Gnuplot::set_GNUPlotPath(root + "/nowhere"));
    EXPECT_TRUE(Gnuplot::set_GNUPlotPath(bin));
    // With the directory set, starting gnuplot no longer needs PATH.
    unsetenv("PATH");
    { Gnuplot g("lines"); }
    EXPECT_EQ(invocations(), Lines({bin + "/gnuplot"}));
}

TEST_F(FakeGnuplot, SearchAlongPathTakesTheFirstDirectoryWithTheProgram)
{
    const std::string other = root + "/other";
    const std::string blank = root + "/with blank";
    writeFake(other, fs::perms::owner_all);
    writeFake(blank, fs::perms::owner_all);
    writeFake(root + "/plain", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(root + "/empty");
    struct Row {
        std::string path;
        std::string found;
    };
    // Empty entries and directories without an executable gnuplot are skipped, and the first
    // usable entry wins. An entry with a leading blank names another directory. A trailing slash
    // is kept as written, so the program is started as "bin//gnuplot", and a directory with a
    // blank in it works.
    const std::vector<Row> rows = {
        {":" + bin + "::", bin},
        {bin + ":" + other, bin},
        {root + "/empty:" + other + ":" + bin, other},
        {root + "/plain:" + bin, bin},
        {" " + other + ":" + bin, bin},
        {bin + "/", bin + "/"},
        {blank + ":" + bin, blank},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        fs::remove(root + "/invocations");
        // A failed set leaves the program directory empty, so each row searches PATH alone.
        ASSERT_FALSE(Gnuplot::set_GNUPlotPath(root + "/nowhere"));
        setenv("PATH", row.path.c_str(), 1);
        { Gnuplot g("lines"); }
        // The second object still starts the program after PATH is gone, so the directory found by
        // the first search is kept for later objects.
        unsetenv("PATH");
        { Gnuplot later("lines"); }
        EXPECT_EQ(invocations(), Lines({row.found + "/gnuplot", row.found + "/gnuplot"}));
    }
}

TEST_F(FakeGnuplot, SearchFailures)
{
    writeFake(root + "/plain", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(root + "/empty");
    // The empty quotes show the program directory left empty by the failed set just before.
    const std::string notFound = "Can't find gnuplot neither in PATH nor in \"\"";
    struct Row {
        bool set;
        std::string path;
        std::string message;
    };
    const std::vector<Row> rows = {
        {false, "", "Path is not set"},
        {true, "", notFound},
        {true, ":::", notFound},
        {true, root + "/empty:" + root + "/plain:" + root + "/nowhere", notFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        ASSERT_FALSE(Gnuplot::set_GNUPlotPath(root + "/nowhere"));
        if (row.set)
            setenv("PATH", row.path.c_str(), 1);
        else
            unsetenv("PATH");
        EXPECT_EQ(gnuplotError([] { Gnuplot g("lines"); }), row.message);
    }
    // No row started any process.
    EXPECT_TRUE(invocations().empty());
}

// A re-executed child starts from the program's own start values.
TEST(GnuplotStartValues, SearchFailuresNameTheDefaultDirectory)
{
    // The threadsafe style re-executes the test binary for each death test, so the child's statics
    // hold the values the program starts with, not ones set by earlier tests. That is why the
    // message names /usr/local/bin/.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (gnuplotInDefaultDirectory())
        GTEST_SKIP() << "gnuplot is installed in /usr/local/bin";
    // The pattern's "GnuplotException" comes from the runtime's report of the uncaught exception
    // that endUncaught ends the process with.
    EXPECT_DEATH(endUncaught([] {
                     setenv("PATH", "/nonexistent-korvat-dir", 1);
                     Gnuplot g("lines");
                 }),
                 "GnuplotException.*Can't find gnuplot neither in PATH nor in \"/usr/local/bin/\"");
    EXPECT_DEATH(endUncaught([] {
                     unsetenv("PATH");
                     Gnuplot g("lines");
                 }),
                 "GnuplotException.*Path is not set");
}

// What gnuplot writes as a whole PostScript page under the temporary name
// of figure: the header and the prolog title it with that name, the page
// may show it, the trailer ends it.
std::string wholePage(const std::string& figure)
{
    // The temporary name appears three times: in the Title comment, in the /Title prolog entry and
    // on the page's show line.
    const std::string name = figure + ".ps.part";
    return "%!PS-Adobe-2.0\n%%Title: " + name + "\n%%EndComments\n/Title (" + name +
           ")\n%%EndProlog\n(" + name + ") show\nshowpage\n"
           "%%Trailer\n%%DocumentFonts: Helvetica\n%%Pages: 1\n";
}

// Once gnuplot has ended, close finds every figure that save told it to
// write under its temporary name, whole, and gives it its own name; the
// stand-in writes none itself. The scratch output set by savetops alone is
// no figure.
TEST_F(FakeGnuplot, CloseFindsEveryFigureSaveAskedFor)
{
    // The fake never writes a figure, so each row creates the .ps.part file itself before calling
    // save.
    const std::string first = root + "/first";
    const std::string second = root + "/second";
    const std::string whole = wholePage(first);
    const auto write = [](const std::string& figure, const std::string& text) {
        std::ofstream(figure + ".ps.part") << text;
    };
    struct Row {
        const char* what;
        std::function<void(Gnuplot&)> draw;
        std::string error;
    };
    // A figure counts as whole only when it is non-empty and ends exactly with its trailer.
    // Dropping the last three bytes cuts into "%%Pages: 1", and anything after the trailer also
    // counts as cut short.
    const std::vector<Row> rows = {
        {"a figure not written", [&](Gnuplot& g) { g.save(first); },
         "figure \"" + first + ".ps\" was not written: No such file or directory"},
        {"an empty figure",
         [&](Gnuplot& g) {
             write(first, "");
             g.save(first);
         },
         "figure \"" + first + ".ps\" is empty"},
        {"a figure cut short",
         [&](Gnuplot& g) {
             write(first, whole.substr(0, whole.find("%%Trailer")));
             g.save(first);
         },
         "figure \"" + first + ".ps\" is cut short: it ends before its PostScript trailer"},
        {"a figure cut inside its trailer",
         [&](Gnuplot& g) {
             write(first, whole.substr(0, whole.size() - 3));
             g.save(first);
         },
         "figure \"" + first + ".ps\" is cut short: it ends before its PostScript trailer"},
        {"a figure with a page after its trailer",
         [&](Gnuplot& g) {
             write(first, whole + "showpage\n");
             g.save(first);
         },
         "figure \"" + first + ".ps\" is cut short: it ends before its PostScript trailer"},
        {"the second of two figures not written",
         [&](Gnuplot& g) {
             write(first, whole);
             g.save(first);
             // Figures are checked in the order save was called: the first is renamed before the
             // second is found missing.
             g.save(second);
         },
         "figure \"" + second + ".ps\" was not written: No such file or directory"},
        {"a written figure",
         [&](Gnuplot& g) {
             write(first, whole);
             g.save(first);
         },
         "<no exception>"},
        {"a scratch output only", [&](Gnuplot& g) { g.savetops(first); }, "<no exception>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both names are deleted before each row so a rename left by the previous row cannot carry
        // over.
        for (const std::string& figure : {first, second})
            for (const char* ending : {".ps", ".ps.part"})
                fs::remove(figure + ending);
        Gnuplot g("lines");
        row.draw(g);
        // close is called directly so its exception can be caught; g's destructor runs later at
        // the end of the iteration.
        EXPECT_EQ(gnuplotError([&] { g.close(); }), row.error);
        // Only a whole figure takes its name; a failed one stays under its temporary name.
        const bool firstWhole = row.what == std::string("a written figure") ||
                                row.what == std::string("the second of two figures not written");
        EXPECT_EQ(fs::exists(first + ".ps"), firstWhole);
    }
}

// A figure takes its own name only whole, titled with that name in its
// header and prolog; the rest of its page is gnuplot's, byte for byte.
TEST_F(FakeGnuplot, AWholeFigureTakesItsNameAndItsTitle)
{
    const std::string figure = root + "/figure";
    std::ofstream(figure + ".ps.part") << wholePage(figure);
    {
        Gnuplot g("lines");
        g.save(figure);
    }
    // The rename leaves no file under the temporary name.
    EXPECT_FALSE(fs::exists(figure + ".ps.part"));
    std::string expected = wholePage(figure);
    // Only the first two occurrences are replaced, in the header comment and the prolog, so the
    // page's show line keeps the temporary name.
    for (int title = 0; title < 2; ++title)
        expected.replace(expected.find(".ps.part"), 8, ".ps");
    EXPECT_EQ(readFile(figure + ".ps"), expected);
}

// A whole figure that cannot take its own name (a folder has it) is
// reported, and keeps its temporary name.
TEST_F(FakeGnuplot, AFigureThatCannotTakeItsNameIsReported)
{
    const std::string figure = root + "/figure";
    std::ofstream(figure + ".ps.part") << wholePage(figure);
    // A directory at the target name makes the rename fail, here with "Is a directory".
    fs::create_directory(figure + ".ps");
    Gnuplot g("lines");
    g.save(figure);
    EXPECT_EQ(gnuplotError([&] { g.close(); }),
              "cannot rename " + figure + ".ps.part to " + figure + ".ps: Is a directory");
    EXPECT_TRUE(fs::exists(figure + ".ps.part"));
}

TEST_F(FakeGnuplot, FailedCloseIsReportedByCloseNotByTheDestructor)
{
    // With SIGCHLD ignored, ended children are not kept to be waited for, so close cannot collect
    // gnuplot's end. The anchored pattern allows close's message and the later line, but nothing
    // printed by quiet's destructor.
    EXPECT_EXIT(
        {
            std::signal(SIGCHLD, SIG_IGN);
            Gnuplot reported("lines");
            std::cerr << gnuplotError([&] { reported.close(); }) << "\n";
            { Gnuplot quiet("lines"); }
            std::cerr << "destructor returned\n";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^Problem closing communication to gnuplot\ndestructor returned\n$");
}

TEST_F(FakeGnuplot, FailedStartEndsTheProgram)
{
    EXPECT_DEATH(endUncaught([] {
            // dup returns the lowest free descriptor; it is closed again, so its number equals the
            // count of descriptors taken below it.
            const int lowestFree = dup(0);
            close(lowestFree);
            // With the limit equal to that number no new descriptor can be opened: if 0 to 2 are
            // open, both numbers are 3 and a new pipe would need 3. Construction therefore cannot
            // open its connection. The death test keeps the limit inside the child.
            const rlimit limit = {static_cast<rlim_t>(lowestFree),
                                  static_cast<rlim_t>(lowestFree)};
            setrlimit(RLIMIT_NOFILE, &limit);
            Gnuplot g("lines");
        }),
        "GnuplotException.*Couldn't open connection to gnuplot");
}

// The pipe descriptors open in this process.
std::set<int> openPipes()
{
    std::set<int> fds;
    // Reads the Linux per-process descriptor directory; each entry is a link whose target starts
    // "pipe:" for a pipe.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error-code form returns an empty path for an entry that can no longer be read, and
        // that entry is then skipped.
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.rfind("pipe:", 0) == 0)
            fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

// The one pipe descriptor open now that was not in before.
int newPipe(const std::set<int>& before)
{
    // The first descriptor not in the earlier set is taken as the driver's pipe; it assumes only
    // one pipe appeared in between.
    for (int fd : openPipes())
        if (before.count(fd) == 0)
            return fd;
    ADD_FAILURE() << "no new pipe";
    return -1;
}

// Waits until nothing reads the pipe whose write end is fd any more, up to 20
// seconds: whichever shell popen started, and whether it ran gnuplot in its
// own place or as a child, every holder of the read end has then ended.
bool readersGone(int fd)
{
    // 20000 polls with a 1 ms sleep between them give about 20 seconds. Each poll has a zero
    // timeout, so it only reports the current state.
    for (int waited = 0; waited < 20000; ++waited) {
        pollfd end = {fd, POLLOUT, 0};
        // POLLERR is reported without being asked for, and on a pipe's write end it means no
        // reader holds the read end any more.
        if (poll(&end, 1, 0) == 1 && (end.revents & POLLERR) != 0)
            return true;
        usleep(1000);
    }
    return false;
}

// The signals blocked in this thread.
std::set<int> blockedSignals()
{
    sigset_t mask;
    // A null new set makes this call only read the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    std::set<int> blocked;
    // Signal numbers run from 1 up to NSIG - 1.
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&mask, signal) == 1)
            blocked.insert(signal);
    return blocked;
}

bool pipeSignalPending()
{
    sigset_t pending;
    // Lists signals that are blocked and waiting, for this thread or the whole process.
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// A stand-in for gnuplot that ends once told to (by the file "go"), without
// reading anything.
class GnuplotThatEnds : public InScratchDir
{
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        fs::create_directories(root + "/bin");
        // The script never reads its input and loops every 10 ms until "go" exists, so any write
        // after it has ended meets a closed pipe.
        writeScript(root + "/bin/gnuplot",
                    "while [ ! -e '" + root + "/go' ]; do sleep 0.01; done\n");
        ASSERT_TRUE(Gnuplot::set_GNUPlotPath(root + "/bin"));
    }

    // A fresh gnuplot that waits to be told to end.
    std::unique_ptr<Gnuplot> start()
    {
        // A "go" left from an earlier start would make the new script end at once.
        fs::remove(root + "/go");
        const std::set<int> before = openPipes();
        auto g = std::make_unique<Gnuplot>("lines");
        // The pipe that appeared during construction is the driver's write end, recorded for
        // endGnuplot.
        pipe = newPipe(before);
        return g;
    }

    // Ends the gnuplot that start() started last and waits until it has gone.
    static void endGnuplot(const std::string& root, int pipe)
    {
        std::ofstream(root + "/go");
        // ASSERT_TRUE in a void function only returns from it; the calling test then carries on
        // with a fatal failure recorded.
        ASSERT_TRUE(readersGone(pipe)) << "gnuplot did not end";
    }

    int pipe = -1;
};

TEST_F(GnuplotThatEnds, TheNextCommandThrowsNamingGnuplotAndLaterOnesAreDropped)
{
    auto g = start();
    endGnuplot(root, pipe);
    // The first command after gnuplot has ended throws, naming the whole command text.
    EXPECT_EQ(gnuplotError([&g] { g->set_xlabel("wealth"); }),
              R"(gnuplot stopped reading its commands: cannot send "set xlabel "wealth"")");
    // Once one send has failed, later commands and close are dropped without throwing, and so is
    // destruction.
    EXPECT_EQ(gnuplotError([&g] { g->plot_equation("x", ""); }), "<no exception>");
    EXPECT_EQ(gnuplotError([&g] { g->close(); }), "<no exception>");
    EXPECT_NO_THROW(g.reset());
}

TEST_F(GnuplotThatEnds, UncaughtTheFailureEndsTheProgramWithItsMessage)
{
    // A static, because endUncaught needs a captureless lambda that cannot capture root.
    static std::string dir;
    dir = root;
    EXPECT_DEATH(endUncaught([] {
                     const std::set<int> before = openPipes();
                     Gnuplot g("lines");
                     endGnuplot(dir, newPipe(before));
                     g.cmd("plot x");
                 }),
                 "GnuplotException.*gnuplot stopped reading its commands: cannot send \"plot x\"");
}

// Holding SIGPIPE back during a write must leave the thread's mask as it was,
// whatever it held, after a write that worked and after one that failed; a
// SIGPIPE of the failed write must not stay pending.
TEST_F(GnuplotThatEnds, TheSignalMaskIsPutBackAfterEveryWrite)
{
    const std::vector<std::pair<std::string, std::vector<int>>> rows = {
        {"nothing blocked", {}},
        {"another signal blocked", {SIGUSR1}},
        {"SIGPIPE blocked already", {SIGPIPE}},
        {"SIGPIPE and others blocked", {SIGPIPE, SIGUSR2, SIGTERM}},
    };
    // The mask the test started with, put back after every row.
    sigset_t saved;
    pthread_sigmask(SIG_SETMASK, nullptr, &saved);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        sigset_t mask;
        sigemptyset(&mask);
        for (int signal : row.second)
            sigaddset(&mask, signal);
        // Sets the row's mask exactly, replacing whatever the previous row left.
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        const std::set<int> before = blockedSignals();
        ASSERT_EQ(before, std::set<int>(row.second.begin(), row.second.end()));

        auto g = start();
        g->cmd("set xlabel \"wealth\"");
        EXPECT_EQ(blockedSignals(), before) << "after a write that worked";
        endGnuplot(root, pipe);
        // The write to the ended gnuplot must fail; the checks after it look at what the failure
        // left behind.
        EXPECT_NE(gnuplotError([&g] { g->cmd("plot x"); }), "<no exception>");
        EXPECT_EQ(blockedSignals(), before) << "after a write that failed";
        // This must hold for the rows where SIGPIPE was blocked before, too.
        EXPECT_FALSE(pipeSignalPending());
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// A stand-in for gnuplot that reads everything and then ends as told, and
// copies the data files it is told to remove into "kept".
class GnuplotEndingEachWay : public InScratchDir
{
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        fs::create_directories(root + "/kept");
    }

    void standIn(const std::string& ending)
    {
        fs::create_directories(root + "/bin");
        // The script reads to end of input, copying each file named in a removal line into kept,
        // and then runs the ending command. "kill ... $$" signals the shell running the script.
        writeScript(root + "/bin/gnuplot",
                    "while IFS= read -r line; do\n"
                    "  case \"$line\" in '!rm '*) cp \"${line#!rm }\" '" + root +
                        "/kept/' ;; esac\n"
                    "done\n" + ending + "\n");
        // EXPECT rather than ASSERT, since a fatal failure here would only return from standIn.
        EXPECT_TRUE(Gnuplot::set_GNUPlotPath(root + "/bin"));
    }

    // The names of the data files that the stand-ins were told to remove.
    std::vector<std::string> keptNames() const
    {
        // The data files live under /tmp, so each kept base name is turned back into its /tmp
        // path.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root + "/kept"))
            names.push_back("/tmp/" + entry.path().filename().string());
        return names;
    }
};

// However gnuplot ends, close waits for it, deletes the data files itself and
// reports an exit status other than 0 or a signal in one line naming gnuplot.
// A shell that runs gnuplot as its child reports a signal as 128 + its number.
TEST_F(GnuplotEndingEachWay, CloseReportsTheEndAndDeletesTheDataFiles)
{
    struct Row {
        std::string ending;
        std::set<std::string> messages;
    };
    const std::vector<Row> rows = {
        {"exit 0", {"<no exception>"}},
        {"exit 1", {"gnuplot ended with exit status 1"}},
        {"exit 255", {"gnuplot ended with exit status 255"}},
        {"kill -KILL $$",
         {"gnuplot was killed by signal 9", "gnuplot ended with exit status 137"}},
        {"kill -TERM $$",
         {"gnuplot was killed by signal 15", "gnuplot ended with exit status 143"}},
    };
    const vec<double> x = series({0, 1});
    const unsigned char bytes[] = {1, 2};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ending);
        standIn(row.ending);
        Gnuplot g("lines");
        g.plot_xy(x, x, "a");
        g.plot_image(bytes, 2, 1, "b");
        // The message must be one of the row's accepted texts.
        EXPECT_EQ(row.messages.count(gnuplotError([&g] { g.close(); })), 1u);
        const std::vector<std::string> removed = keptNames();
        EXPECT_EQ(removed.size(), 2u);
        for (const std::string& name : removed)
            EXPECT_FALSE(fs::exists(name)) << name;
        // A second close finds nothing left to do and stays silent.
        EXPECT_EQ(gnuplotError([&g] { g.close(); }), "<no exception>");
        // kept is emptied so the next row's count starts from zero.
        fs::remove_all(root + "/kept");
        fs::create_directories(root + "/kept");
    }
}

// The destructor cleans up as close does, and after a close it removes and
// sends nothing more.
TEST_F(GnuplotEndingEachWay, TheDestructorDeletesTheDataFilesAndNeverThrows)
{
    const vec<double> x = series({0, 1});
    for (const std::string ending : {"exit 0", "exit 1", "kill -KILL $$"}) {
        SCOPED_TRACE(ending);
        standIn(ending);
        // The object's scope ends inside the macro, so the destructor also runs under the no-throw
        // check.
        EXPECT_NO_THROW({
            Gnuplot g("lines");
            g.plot_xy(x, x, "a");
            g.plot_xy(x, x, "b");
        });
        const std::vector<std::string> removed = keptNames();
        EXPECT_EQ(removed.size(), 2u);
        for (const std::string& name : removed)
            EXPECT_FALSE(fs::exists(name)) << name;
        fs::remove_all(root + "/kept");
        fs::create_directories(root + "/kept");
    }
}

// A gnuplot that has ended before the removal commands: the files are still
// deleted, and the failure to send is what close reports.
TEST_F(GnuplotThatEnds, DataFilesOfAGnuplotThatEndedAreDeletedByClose)
{
    auto g = start();
    // A default stream; create_tmpfile opens it on the new file.
    std::ofstream data;
    const std::string name = g->create_tmpfile(data);
    endGnuplot(root, pipe);
    // The removal command cannot be sent to the ended gnuplot, and close reports that send as its
    // failure.
    EXPECT_EQ(gnuplotError([&g] { g->close(); }),
              "gnuplot stopped reading its commands: cannot send \"!rm " + name + "\"");
    // The driver deletes the file itself even though gnuplot never got its removal line.
    EXPECT_FALSE(fs::exists(name));
}

// Gives this process a private mount namespace with an empty tmpfs of the
// given size on /tmp; false where that cannot be done (not root, no
// namespaces in this container).
bool enterPrivateTmp(const std::string& size)
{
    // A new mount namespace comes first, then every mount is made private so the tmpfs does not
    // spread outside it; each step runs only if the one before succeeded.
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/tmp", "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

bool privateTmpPossible()
{
    // The probe runs in a forked child so the test process's own mounts stay unchanged.
    const pid_t child = fork();
    if (child == 0)
        _exit(enterPrivateTmp("8k") ? 0 : 1);
    int status = 1;
    waitpid(child, &status, 0);
    // Success only when the child exited normally with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A data file that cannot be written whole ends the plot with the file's name
// and the system's reason, and is deleted all the same. /tmp is a tiny tmpfs
// here, which hides the scratch directory: the child reaches the stand-in
// through the working directory.
TEST_F(InScratchDir, AFullDiskStopsTheDataFileNamingItAndTheReason)
{
    if (!privateTmpPossible())
        GTEST_SKIP() << "no private mount namespace for a small /tmp";
    fs::create_directories(root + "/quiet");
    // This script reads and throws away all input, so gnuplot never stops the writes itself.
    writeScript(root + "/quiet/gnuplot", "cat > /dev/null\n");
    EXPECT_EXIT(
        {
            if (!enterPrivateTmp("8k") || !Gnuplot::set_GNUPlotPath("../quiet"))
                std::exit(2);
            const vec<double> long_series(20000, 0.5);
            std::string message;
            {
                Gnuplot g("lines");
                message = gnuplotError([&] { g.plot_xy(long_series, long_series, "t"); });
            }
            std::cerr << message << "\nleft in /tmp: "
                      << std::distance(fs::directory_iterator("/tmp"), fs::directory_iterator())
                      << "\n";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^Cannot write temporary file \"/tmp/gnuploti[A-Za-z0-9]{6}\": No space left on device\n"
        "left in /tmp: 0\n$");
}

// Every test of this program once more with bash as /bin/sh, in a private
// mount namespace: bash runs the one command of popen's shell in its own
// place, so gnuplot is then the test process's own child.
TEST(GnuplotTestsWithBashAsSh, PassTheSame)
{
    // Binding bash over /bin/sh needs root, and bash must be there to run.
    if (geteuid() != 0 || access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "bash cannot be put in place of /bin/sh here";
    ScratchDir scratch("korvat-gp-bash-");
    const std::string script = (scratch.path() / "asBash").string();
    const std::string log = (scratch.path() / "log").string();
    // Code 97 means the bind mount failed and 98 means /bin/sh is still not bash. exec then reruns
    // this binary without this test, so it cannot call itself again.
    writeFile(script, "mount --bind /bin/bash /bin/sh || exit 97\n"
                      "/bin/sh -c '[ -n \"$BASH_VERSION\" ]' || exit 98\n"
                      "exec \"$1\" --gtest_filter=-GnuplotTestsWithBashAsSh.*\n");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // unshare -m with private propagation keeps the bind mount inside the child's namespace, and
    // timeout ends a run that hangs.
    const std::string command = "timeout 600 unshare -m --propagation private sh '" + script +
                                "' '" + self + "' > '" + log + "' 2>&1";
    // std::system returns a wait status, read through WIFEXITED and WEXITSTATUS.
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 97)
        GTEST_SKIP() << "no private mount namespace";
    // Only the failures: ctest takes a skip marker anywhere in the output for
    // a skipped test.
    std::string failures;
    for (const std::string& line : readLines(log))
        if (line.find("Failure") != std::string::npos || line.find("FAILED") != std::string::npos)
            failures += line + "\n";
    EXPECT_EQ(status, 0) << failures;
}

// The installed gnuplot, found along the unchanged PATH.
class RealGnuplot : public InScratchDir
{
protected:
    void SetUp() override
    {
        InScratchDir::SetUp();
        // An empty directory makes the search use PATH as the environment gives it.
        Gnuplot::set_GNUPlotPath("");
    }

    static bool isPostScript(const std::string& path)
    {
        // A figure counts when it exists, is not empty and starts with the PostScript magic
        // "%!PS-Adobe".
        return fs::exists(path) && fs::file_size(path) > 0 &&
               readFile(path).rfind("%!PS-Adobe", 0) == 0;
    }
};

TEST_F(RealGnuplot, SaveWritesAPostScriptFigureAndDataFilesAreRemoved)
{
    const vec<double> x = series({0, 0.5, 1});
    {
        Gnuplot g("lines");
        g.savetops(root + "/scratch");
        g.plot_xy(x, series({1, 2, 4}), "agent 0");
        g.plot_xy(x, series({3, 2, 1}), "agent 1");
        g.cmd("set title \"Consumption Policy\"");
        g.set_xlabel("s_0").set_ylabel("Consumption");
        g.save(root + "/figure");
    }
    // Checked after the block, when destruction has closed gnuplot and given the figure its final
    // name.
    EXPECT_TRUE(isPostScript(root + "/figure.ps"));
    // The log records each removal line sent, which gives the names of the data files to check.
    const Lines files = removedFiles(readLines(root + "/work/logs/gnuplot.log"));
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& name : files)
        EXPECT_FALSE(fs::exists(name)) << name;
}

// Closing one pipe must end that gnuplot even while another one is alive.
TEST_F(RealGnuplot, WindowsAliveTogetherEachFinishTheirFigure)
{
    const vec<double> x = series({0, 1});
    auto first = std::make_unique<Gnuplot>("lines");
    auto second = std::make_unique<Gnuplot>("lines");
    first->savetops(root + "/scratch1");
    second->savetops(root + "/scratch2");
    first->plot_xy(x, series({0, 1}), "first");
    second->plot_xy(x, series({1, 0}), "second");
    first->save(root + "/first");
    second->save(root + "/second");
    // first is destroyed while second still lives, so its figure must be complete before second
    // closes.
    first.reset();
    EXPECT_TRUE(isPostScript(root + "/first.ps"));
    second.reset();
    EXPECT_TRUE(isPostScript(root + "/second.ps"));
}

}  // namespace
