#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gnuplot.h"
#include "mainKorvat.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"
#include "policyIteration.h"
#include "solverEconomy.h"
#include "testLogger.h"

namespace {

namespace fs = std::filesystem;

typedef std::vector<std::string> Lines;

const double nan = std::numeric_limits<double>::quiet_NaN();

const std::vector<std::vector<double> > persistent = {{0.8, 0.2}, {0.3, 0.7}};
const std::vector<double> growthRates = {0.98, 1.03};

const char* const figureKinds[] = {"c_t_", "a_t_", "b_t_", "valueFunction_t_", "q_t_"};

std::string figureName(std::string const& kind, int iter, int z, int k) {
  return kind + std::to_string(iter) + "_z_" + std::to_string(z) + "_s_" + std::to_string(k);
}

// The temporary data files that the plot lines of a stream name, in order.
Lines plotFiles(Lines const& stream) {
  const std::regex plotLine("^(re)?plot \"([^\"]+)\" using 1:2 .*");
  Lines names;
  std::smatch match;
  for (std::string const& line : stream) {
    if (std::regex_match(line, match, plotLine)) names.push_back(match[2]);
  }
  return names;
}

// The figure a window saves, or "" for a window that saves none.
std::string savedFigure(Lines const& stream) {
  const std::regex saveLine("^set output \"output/figures/(.+)\\.ps\\.part\"$");
  std::smatch match;
  for (std::string const& line : stream) {
    if (std::regex_match(line, match, saveLine)) return match[1];
  }
  return "";
}

// Runs each test in a fresh working directory holding the directories of a
// run and the one-agent guess files, with a small two-agent economy: agent 0
// is rich in shock state 0, agent 1 in shock state 1, stock prices 1.5 and
// 2.5, bond prices 0.9 and 0.8. The directory name must not contain the word
// that gnuplot's driver counts as a plot command.
class FigureRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"output/pol", "output/figures", "output/tmp", "logs"})
      fs::create_directories(sub);
    par = economy(2, growthRates, persistent, 2.0, -1.0, 0.5);
    par.level = 1;
    par.maxIter = 0;
    setIdiosyncratic(par, 0, 0, 0.05);
    setIdiosyncratic(par, 0, 1, -0.05);
    setIdiosyncratic(par, 1, 0, -0.05);
    setIdiosyncratic(par, 1, 1, 0.05);
    writeFile("output/lucasOneAgent_qS.in", "1.5 2.5\n");
    writeFile("output/lucasOneAgent_qB.in", "0.9 0.8\n");
    writeFile("output/lucasOneAgent_V.in", "1 1\n");
  }

  void TearDown() override { Gnuplot::set_GNUPlotPath(""); }

  // Solves (maxIter iterations) and draws the figures as the program does.
  // What it prints goes to a file of the working directory, which a run
  // that dies here, in a death test, leaves there and not in /tmp.
  void run() {
    PolicyIteration solver(par);
    std::cout.flush();
    const int saved = dup(STDOUT_FILENO);
    const int printed = open("printed", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(printed, STDOUT_FILENO);
    close(printed);
    solver.iteration();
    std::cout.flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }

  SavedPath savedPath;
  ScratchWorkDir work{"korvat_fig_"};
  const fs::path dir = work.path();
  Par_t par;
};

// A curve of a figure by its first, second and last point.
struct CurveCase {
  std::string figure;
  std::size_t index;
  std::string first;
  std::string second;
  std::string last;
};

// What a stand-in writes for each output it is told to set: a page with
// its trailer, as a figure that gnuplot drew whole, one without it, as one
// cut short, nothing, or an empty file.
const char* const drawsFigures = "printf '%%!PS\\n%%%%Trailer\\n%%%%Pages: 1\\n' >";
const char* const drawsFiguresCutShort = "echo %!PS >";
const char* const drawsNothing = ":";
const char* const drawsEmptyFigures = "true >";

// Puts a stand-in for gnuplot first on PATH: every process appends the lines
// it reads to its own file under "streams", keeps a copy of every data file
// it is told to remove under "kept", since the program deletes the data
// files once gnuplot has ended, and writes every figure it is told to.
class FakeGnuplotRun : public FigureRun {
 protected:
  void SetUp() override {
    if (access("/usr/local/bin/gnuplot", F_OK) == 0)
      GTEST_SKIP() << "a gnuplot in /usr/local/bin/ is found before PATH";
    FigureRun::SetUp();
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "streams");
    fs::create_directories(dir / "kept");
    standIn("");
    setenv("PATH", ((dir / "bin").string() + ":" + savedPath.value()).c_str(), 1);
    Gnuplot::set_GNUPlotPath("");
  }

  // The stand-in, which does ending once its input has ended; draw followed
  // by a file name is what it does for each output it is told to set.
  void standIn(std::string const& ending, std::string const& draw = drawsFigures) const {
    writeScript(dir / "bin" / "gnuplot",
                "while IFS= read -r line; do\n  printf '%s\\n' \"$line\" >> '" +
                    (dir / "streams").string() +
                    "/'$$\n  case \"$line\" in '!rm '*) cp \"${line#!rm }\" '" +
                    (dir / "kept").string() +
                    "/' ;;\n    'set output \"'*) f=${line#set output \\\"}; " + draw +
                    " \"${f%\\\"}\" ;; esac\ndone\n" + ending + "\n");
  }

  // The data files that the stand-ins were told to plot.
  Lines plottedFiles() const {
    Lines all;
    for (Lines const& stream : streams()) {
      const Lines files = plotFiles(stream);
      all.insert(all.end(), files.begin(), files.end());
    }
    return all;
  }

  std::vector<Lines> streams() const {
    std::vector<Lines> all;
    for (auto const& entry : fs::directory_iterator(dir / "streams"))
      all.push_back(readLines(entry.path()));
    return all;
  }

  // The command stream of the window that saves the figure.
  Lines window(std::string const& figure) const {
    for (Lines const& stream : streams()) {
      if (savedFigure(stream) == figure) return stream;
    }
    ADD_FAILURE() << "no window saves " << figure;
    return Lines();
  }

  // The data file of one curve of the figure.
  Lines curve(std::string const& figure, std::size_t index) const {
    const Lines files = plotFiles(window(figure));
    if (index >= files.size()) {
      ADD_FAILURE() << figure << " has no curve " << index;
      return Lines();
    }
    return readLines(dir / "kept" / fs::path(files[index]).filename());
  }

  // Each curve has 51 points; its first, second and last are compared.
  template <std::size_t n>
  void expectCurves(const CurveCase (&cases)[n]) const {
    for (CurveCase const& t : cases) {
      SCOPED_TRACE(t.figure + " curve " + std::to_string(t.index));
      const Lines points = curve(t.figure, t.index);
      ASSERT_EQ(points.size(), 51u);
      EXPECT_EQ(points[0], t.first);
      EXPECT_EQ(points[1], t.second);
      EXPECT_EQ(points[50], t.last);
    }
  }

  void forgetStreams() {
    for (const char* sub : {"streams", "kept"}) {
      fs::remove_all(dir / sub);
      fs::create_directories(dir / sub);
    }
  }
};

struct WindowCase {
  std::string figure;
  std::string title;
  std::string ylabel;
  Lines curveTitles;
};

TEST_F(FakeGnuplotRun, EveryWindowReceivesItsCommandsInOrder) {
  run();
  const Lines agents = {"agent 0", "agent 1"};
  const std::string over = "over share of agent 0 in shock 1  after iteration 0";
  const WindowCase cases[] = {
      {"c_t_0_z_1_s_0", "Consumption Policy " + over, "Consumption", agents},
      {"a_t_0_z_1_s_0", "Stock Holdings " + over, "Stock Holdings", agents},
      {"b_t_0_z_1_s_0", "Bond Holdings " + over, "Bond Holdings", agents},
      {"valueFunction_t_0_z_1_s_0", "Value Function " + over, "Value", agents},
      {"q_t_0_z_1_s_0", "Stock and Bond Price " + over, "price", {"stock price", "bond price"}},
  };
  for (WindowCase const& t : cases) {
    SCOPED_TRACE(t.figure);
    const Lines stream = window(t.figure);
    const Lines files = plotFiles(stream);
    ASSERT_EQ(files.size(), t.curveTitles.size());
    Lines expected = {"set output", "set terminal postscript color",
                      "set output \"output/tmp/asdf.ps\""};
    for (std::size_t c = 0; c < files.size(); ++c)
      expected.push_back(std::string(c == 0 ? "plot " : "replot ") + "\"" + files[c] +
                         "\" using 1:2 title \"" + t.curveTitles[c] + "\" with lines");
    expected.insert(expected.end(),
                    {"set title \"" + t.title + "\"", "set xlabel \"s_0\"",
                     "set ylabel \"" + t.ylabel + "\"", "set terminal postscript color",
                     "set output \"output/figures/" + t.figure + ".ps.part\"", "replot"});
    for (std::string const& file : files) expected.push_back("!rm " + file);
    EXPECT_EQ(stream, expected);
  }
}

// Consumption is endowment plus wealth; holdings are 0, values 1 and prices
// the one-agent ones, all flat, so their first points are raised.
TEST_F(FakeGnuplotRun, CurvesRunAlongTheBoxWithFlatSeriesRaised) {
  run();
  const CurveCase cases[] = {
      {"c_t_0_z_0_s_0", 0, "-0.5 0.55", "-0.48 0.57", "0.5 1.55"},
      {"c_t_0_z_0_s_0", 1, "-0.5 1.45", "-0.48 1.43", "0.5 0.45"},
      {"c_t_0_z_1_s_0", 0, "-0.5 0.45", "-0.48 0.47", "0.5 1.45"},
      {"a_t_0_z_1_s_0", 1, "-0.5 1e-05", "-0.48 0", "0.5 0"},
      {"b_t_0_z_0_s_0", 0, "-0.5 1e-05", "-0.48 0", "0.5 0"},
      {"valueFunction_t_0_z_1_s_0", 1, "-0.5 1.00001", "-0.48 1", "0.5 1"},
      {"q_t_0_z_0_s_0", 0, "-0.5 1.50001", "-0.48 1.5", "0.5 1.5"},
      {"q_t_0_z_1_s_0", 0, "-0.5 2.50001", "-0.48 2.5", "0.5 2.5"},
      {"q_t_0_z_1_s_0", 1, "-0.5 0.80001", "-0.48 0.8", "0.5 0.8"},
  };
  expectCurves(cases);
}

// Three agents: a curve along one coordinate holds the other at the middle of
// the box, so agent 0's consumption is flat along coordinate 1 and agent 1's
// along coordinate 0; the last agent's falls with either.
TEST_F(FakeGnuplotRun, CurvesOfThreeAgentsRunAlongTheirOwnCoordinate) {
  par = economy(3, growthRates, persistent, 2.0, -1.0, 0.5);
  par.level = 1;
  par.maxIter = 0;
  setIdiosyncratic(par, 0, 0, 0.1);
  setIdiosyncratic(par, 0, 1, -0.1);
  run();
  const CurveCase cases[] = {
      {"c_t_0_z_0_s_1", 0, "-0.5 1.10001", "-0.48 1.1", "0.5 1.1"},
      {"c_t_0_z_0_s_1", 1, "-0.5 0.4", "-0.48 0.42", "0.5 1.4"},
      {"c_t_0_z_0_s_1", 2, "-0.5 1.5", "-0.48 1.48", "0.5 0.5"},
      {"c_t_0_z_0_s_0", 0, "-0.5 0.6", "-0.48 0.62", "0.5 1.6"},
      {"c_t_0_z_0_s_0", 1, "-0.5 0.90001", "-0.48 0.9", "0.5 0.9"},
      {"c_t_0_z_1_s_1", 1, "-0.5 0.5", "-0.48 0.52", "0.5 1.5"},
  };
  expectCurves(cases);
}

struct ValueCase {
  double psi;
  double endowment;
  std::string first;
};

// With psi > 0 the initial value is the endowment.
TEST_F(FakeGnuplotRun, OnlyPositiveFlatValuesAreRaisedByAHundredThousandth) {
  const ValueCase cases[] = {
      {-1.0, 1.0, "-0.5 1.00001"},
      {0.5, 2.0, "-0.5 2.00002"},
      {0.5, 0.0, "-0.5 0"},
      {0.5, -3.0, "-0.5 -3"},
  };
  for (ValueCase const& t : cases) {
    SCOPED_TRACE("psi " + std::to_string(t.psi) + " endowment " + std::to_string(t.endowment));
    par.econ.psi = t.psi;
    for (int s = 0; s < 2; ++s) par.sspa.y(s, 0) = t.endowment;
    run();
    const Lines points = curve("valueFunction_t_0_z_0_s_0", 0);
    ASSERT_EQ(points.size(), 51u);
    EXPECT_EQ(points[0], t.first);
    forgetStreams();
  }
}

TEST_F(FakeGnuplotRun, NanConsumptionEndsTheProgram) {
  par.sspa.y(1, 1) = nan;
  EXPECT_FATAL(run(), "plot contains NAN");
}

// No window of the figure set with the NaN is opened, so no data file of it
// can be left behind.
TEST_F(FakeGnuplotRun, NanConsumptionOpensNoWindowOfItsFigureSet) {
  par.sspa.y(1, 1) = nan;
  EXPECT_FATAL(run(), "plot contains NAN");
  std::set<std::string> figures;
  for (Lines const& stream : streams()) figures.insert(savedFigure(stream));
  std::set<std::string> expected;
  for (int f = 0; f < 4; ++f) expected.insert(figureName(figureKinds[f], 0, 0, 0));
  EXPECT_EQ(figures, expected);
}

TEST_F(FakeGnuplotRun, EveryDataFileIsDeletedWhenTheDrawingEnds) {
  run();
  const Lines files = plottedFiles();
  EXPECT_EQ(files.size(), 20u);
  for (std::string const& file : files) EXPECT_FALSE(fs::exists(file)) << file;
}

// A gnuplot that fails ends the drawing with one line naming gnuplot, after
// every window has been closed and its data files deleted.
TEST_F(FakeGnuplotRun, AGnuplotThatFailsEndsTheDrawingWithOneLine) {
  struct Row {
    std::string ending;
    Lines messages;
  };
  const Row rows[] = {
      {"exit 1", {"gnuplot ended with exit status 1"}},
      {"exit 3", {"gnuplot ended with exit status 3"}},
      {"kill -INT $$", {"gnuplot was killed by signal 2"}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.ending);
    standIn(row.ending);
    std::string pattern;
    for (std::string const& message : row.messages)
      pattern += (pattern.empty() ? "" : "|") + literalPattern(message);
    EXPECT_DEATH_SAYING(run(), "^(" + pattern + ")\n$");
    const Lines files = plottedFiles();
    EXPECT_EQ(files.size(), 8u);
    for (std::string const& file : files) EXPECT_FALSE(fs::exists(file)) << file;
    forgetStreams();
  }
}

// Once a window's gnuplot has ended, every figure it was told to save is
// there and whole, or the run ends naming the figure, which keeps its
// temporary name. The windows of a figure set close in reverse order, the
// value function's first.
TEST_F(FakeGnuplotRun, AFigureGnuplotDidNotWriteEndsTheRun) {
  const std::string figure = "\"output/figures/valueFunction_t_0_z_0_s_0.ps\"";
  struct Row {
    const char* draw;
    std::string message;
  };
  const Row rows[] = {
      {drawsNothing, "figure " + figure + " was not written: No such file or directory"},
      {drawsEmptyFigures, "figure " + figure + " is empty"},
      {drawsFiguresCutShort,
       "figure " + figure + " is cut short: it ends before its PostScript trailer"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.draw);
    standIn("", row.draw);
    EXPECT_FATAL(run(), row.message);
  }
}

TEST_F(FakeGnuplotRun, NanHoldingsAreDrawnAsTheyAre) {
  par.econ.a_supply = nan;
  run();
  const Lines points = curve("a_t_0_z_1_s_0", 0);
  ASSERT_EQ(points.size(), 51u);
  EXPECT_EQ(points[0], "-0.5 nan");
  EXPECT_EQ(window("q_t_0_z_1_s_0").back().compare(0, 4, "!rm "), 0);
}

TEST_F(FakeGnuplotRun, NamesAndTitlesCarryTheIterationCount) {
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < 2; ++i) setIdiosyncratic(par, s, i, 0.0);
  }
  par.maxIter = 2;
  par.tol = -1.0;
  run();
  std::set<std::string> figures;
  for (Lines const& stream : streams()) {
    if (!savedFigure(stream).empty()) figures.insert(savedFigure(stream));
  }
  std::set<std::string> expected;
  for (const char* kind : figureKinds) {
    for (int z = 0; z < 2; ++z) expected.insert(figureName(kind, 2, z, 0));
  }
  EXPECT_EQ(figures, expected);
  const Lines value = window("valueFunction_t_2_z_0_s_0");
  ASSERT_GT(value.size(), 6u);
  EXPECT_EQ(value[5],
            "set title \"Value Function over share of agent 0 in shock 0  after iteration 2\"");
}

// One shock state: the four windows of a figure set are alive together and
// each logs its construction and destruction, as do the windows that draw
// nothing after each drawing operation. The price window and the last idle
// one live alone; each finds the log closed when its gnuplot starts, so its
// first "set output" is not logged.
TEST_F(FakeGnuplotRun, WindowsLiveAndLogInTheirOrder) {
  par = economy(2, {1.0}, {{1.0}}, 2.0, -1.0, 0.5);
  par.level = 1;
  par.maxIter = 0;
  // One guess per shock state.
  writeFile("output/lucasOneAgent_qS.in", "1.5\n");
  writeFile("output/lucasOneAgent_qB.in", "0.9\n");
  writeFile("output/lucasOneAgent_V.in", "1\n");
  run();
  const std::vector<Lines> all = streams();
  ASSERT_EQ(all.size(), 10u);
  int idle = 0;
  for (Lines const& stream : all) idle += stream == Lines{"set output"};
  EXPECT_EQ(idle, 5);

  const Lines files = plotFiles(window("q_t_0_z_0_s_0"));
  ASSERT_EQ(files.size(), 2u);
  const std::string title =
      "Stock and Bond Price over share of agent 0 in shock 0  after iteration 0";
  const Lines tail = {
      "Constructed new instance of Gnuplot",
      "  set terminal postscript color",
      "  set output \"output/tmp/asdf.ps\"",
      "fun: create_tmpfile",
      "  Number tmpfiles: 1",
      "  plot \"" + files[0] + "\" using 1:2 title \"stock price\" with lines",
      "fun: create_tmpfile",
      "  Number tmpfiles: 2",
      "  replot \"" + files[1] + "\" using 1:2 title \"bond price\" with lines",
      "  set title \"" + title + "\"",
      "  set xlabel \"s_0\"",
      "  set ylabel \"price\"",
      "  set terminal postscript color",
      "  set output \"output/figures/q_t_0_z_0_s_0.ps.part\"",
      "  replot",
      "fun: remove_tmpfile",
      "  (tmpfile_list).size(): 2",
      "  !rm " + files[0],
      "  !rm " + files[1],
      "  Number tmpfiles: 0",
      "Deconstructed Instance",
      "",
      "",
      "Constructed new instance of Gnuplot",
      "fun: remove_tmpfile",
      "  (tmpfile_list).size(): 0",
      "  Number tmpfiles: 0",
      "fun: remove_tmpfile",
      "  (tmpfile_list).size(): 0",
      "  Number tmpfiles: 0",
      "Deconstructed Instance",
      "",
      "",
  };
  const Lines log = readLines("logs/gnuplot.log");
  std::string records;
  for (std::string const& line : log) {
    if (line.rfind("Constructed", 0) == 0 || line.rfind("Deconstructed", 0) == 0)
      records += line.substr(0, 1);
  }
  EXPECT_EQ(records, "CCCCDDDDCCCCDDDDCDCD");
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(Lines(log.end() - tail.size(), log.end()), tail);
}

class RealGnuplotRun : public FigureRun {
 protected:
  void SetUp() override {
    if (std::system("command -v gnuplot > /dev/null") != 0) GTEST_SKIP() << "no gnuplot on PATH";
    FigureRun::SetUp();
    Gnuplot::set_GNUPlotPath("");
  }
};

// Three agents in two shock states: five figures for every shock state and
// each of the two state coordinates, each a complete PostScript file.
TEST_F(RealGnuplotRun, EveryShockStateAndCoordinateGetsFiveFigures) {
  par = economy(3, growthRates, persistent, 2.0, -1.0, 0.5);
  par.level = 1;
  par.maxIter = 0;
  run();
  std::set<std::string> expected;
  for (const char* kind : figureKinds) {
    for (int z = 0; z < 2; ++z) {
      for (int k = 0; k < 2; ++k) expected.insert(figureName(kind, 0, z, k) + ".ps");
    }
  }
  std::set<std::string> written;
  for (auto const& entry : fs::directory_iterator("output/figures")) {
    const std::string name = entry.path().filename().string();
    written.insert(name);
    SCOPED_TRACE(name);
    const std::string text = readFile(entry.path());
    EXPECT_EQ(text.compare(0, 10, "%!PS-Adobe"), 0);
    EXPECT_NE(text.find("\n%%Title: output/figures/" + name + "\n"), std::string::npos);
    EXPECT_NE(text.find("/Title (output/figures/" + name + ")"), std::string::npos);
    EXPECT_NE(text.find("%%Trailer"), std::string::npos);
  }
  EXPECT_EQ(written, expected);
}

}  // namespace
