#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "numerics/scratchDir.h"
#include "scratchRun.h"

namespace fs = std::filesystem;

namespace {

// A run directory holding the parameter file of a quick run.
class WorkDir : public RunDir {
public:
    // Every WorkDir is a new directory, so the rows of a table test never see each other's
    // scripts, args files or output.
    WorkDir() : RunDir("korvat-main-") { writeParameters(quickEconomy().parameterFile()); }

    // A stand-in for a generator script: records its arguments, then runs body.
    void fakeScript(const std::string& name, const std::string& body) const
    {
        // The echo comes before the body, so the args file shows that the script was started even
        // when its body exits with an error or kills its own shell.
        standIn(name, "echo \"$@\" > " + name + ".args\n" + body);
    }
};

}  // namespace

TEST(MainKorvat, RunsBothScriptsAndLogsEveryStep)
{
    WorkDir work;
    work.linkScript("genMarkov.py");
    work.linkScript("lucasOneAgent.py");

    // run gives a raw wait status, so exitedCleanly and abortedBySignal decode it; out is what
    // main printed on stdout.
    const int status = work.run();
    const std::string out = work.out();

    ASSERT_TRUE(exitedCleanly(status)) << out;
    // 11 is the length of "main ended\n", so this checks that stdout ends with that line.
    EXPECT_EQ(out.substr(out.size() - 11), "main ended\n");
    // gnuplot may warn about a flat figure; the shell has nothing to say.
    EXPECT_EQ(work.err().find("rm: "), std::string::npos) << work.err();
    // completeRunLog is the full list of messages of a successful run, so a skipped or reordered
    // step changes the comparison.
    EXPECT_EQ(work.logMessages(), completeRunLog);
    for (const char* dir : {"output/figures", "output/tmp", "output/pol", "output/logs"})
        EXPECT_TRUE(fs::is_directory(work.path() / dir)) << dir;
    // These are the files the real linked scripts leave in output/; they show that both scripts
    // ran to the end.
    for (const char* file : {"shockMatrix.in", "transMatrix.in", "p_a.in", "p_b.in",
                             "lucasOneAgent_qS.in", "lucasOneAgent_qB.in", "lucasOneAgent_V.in"})
        EXPECT_TRUE(fs::is_regular_file(work.path() / "output" / file)) << file;
}

// A failing script refuses the input: the run's own output/ goes with it.
TEST(MainKorvat, AFailingScriptAbortsTheRun)
{
    // A null body places no script in the directory, so starting it fails in the same way as a
    // script that exits with an error.
    struct Row {
        const char* genMarkov;  // script body; null for a missing script
        const char* lucas;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"exit 1", "exit 0", genMarkovFailed},
        {"kill -9 $$", "exit 0", genMarkovFailed + std::string(": killed by signal 9 (Killed)")},
        {"kill -SEGV $$", "exit 0", genMarkovFailed + std::string(": killed by signal 11 (Segmentation fault)")},
        {nullptr, "exit 0", genMarkovFailed},
        {"exit 0", "exit 3", lucasFailed},
        {"exit 0", nullptr, lucasFailed},
    };
    // Each row starts from a fresh WorkDir and a trace naming both bodies, so a failing row is
    // easy to tell apart.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("genMarkov: ") + (row.genMarkov ? row.genMarkov : "missing") +
                     ", lucasOneAgent: " + (row.lucas ? row.lucas : "missing"));
        WorkDir work;
        if (row.genMarkov)
            work.fakeScript("genMarkov.py", row.genMarkov);
        if (row.lucas)
            work.fakeScript("lucasOneAgent.py", row.lucas);

        const int status = work.run();
        const std::string out = work.out();

        // Even a plain "exit 1" from a script must make main end by signal, not by an ordinary
        // exit code.
        EXPECT_TRUE(abortedBySignal(status)) << "status " << status;
        EXPECT_EQ(out, row.message + "\n");
        // A failed script takes all of output/ with it, including the directories main made before
        // the scripts ran.
        EXPECT_FALSE(fs::exists(work.path() / "output"));
        if (row.message.rfind(genMarkovFailed, 0) == 0) {
            EXPECT_FALSE(fs::exists(work.path() / "lucasOneAgent.py.args"));
        }
    }
}

TEST(MainKorvat, ScriptsRunWithTheParameterFileOnceTheDirectoriesExist)
{
    WorkDir work;
    const std::string checkDirs =
        "for d in output/figures output/tmp output/pol output/logs; do\n"
        "  [ -d $d ] || exit 1\n"
        "done\n";
    work.fakeScript("genMarkov.py", checkDirs + "exit 0");
    // lucasOneAgent fails on purpose, so stdout holds exactly lucasFailed; that proves genMarkov
    // passed its directory check.
    work.fakeScript("lucasOneAgent.py", "exit 1");

    work.run();

    EXPECT_EQ(work.out(), std::string(lucasFailed) + "\n");
    // echo "$@" joins the arguments with single spaces, so each script was given exactly the
    // parameter file path and CRITICAL.
    EXPECT_EQ(readFile(work.path() / "genMarkov.py.args"), "input/parameters.in CRITICAL\n");
    EXPECT_EQ(readFile(work.path() / "lucasOneAgent.py.args"), "input/parameters.in CRITICAL\n");
}

// An accepted input clears the earlier run away: all of output/, and of logs/
// what "rm logs/*" removes.
TEST(MainKorvat, ARunClearsAwayTheEarlierOne)
{
    WorkDir work;
    work.linkScripts();
    // logs/ gets a subdirectory and a dot-file alongside two ordinary files, and output/ holds a
    // file from an earlier run in a nested logs/ directory.
    fs::create_directories(work.path() / "logs" / "kept");
    fs::create_directories(work.path() / "output" / "logs");
    writeFile(work.path() / "logs" / "gnuplot.log", "earlier\n");
    writeFile(work.path() / "logs" / "notes", "earlier\n");
    writeFile(work.path() / "logs" / ".hidden", "kept\n");
    writeFile(work.path() / "logs" / "kept" / "file", "kept\n");
    writeFile(work.path() / "output" / "stale.out", "earlier\n");
    writeFile(work.path() / "output" / "logs" / "korvat_main.log", "earlier run\n");

    const int status = work.run();

    ASSERT_TRUE(exitedCleanly(status)) << work.out();
    // gnuplot.log exists again after the run, because readFile must read it, but none of its
    // earlier content is left.
    EXPECT_EQ(readFile(work.path() / "logs" / "gnuplot.log").find("earlier"), std::string::npos);
    EXPECT_FALSE(fs::exists(work.path() / "logs" / "notes"));
    EXPECT_FALSE(fs::exists(work.path() / "output" / "stale.out"));
    EXPECT_EQ(readFile(work.path() / "logs" / ".hidden"), "kept\n");
    EXPECT_EQ(readFile(work.path() / "logs" / "kept" / "file"), "kept\n");
    EXPECT_EQ(work.logMessages(), completeRunLog);
    EXPECT_EQ(work.err().find("rm: "), std::string::npos) << work.err();
}

// Nothing to clear away is no fault: rm is not asked to remove what is not there.
TEST(MainKorvat, AFreshDirectoryGivesNoShellError)
{
    // The three setups are no logs/ at all, an empty logs/, and a logs/ whose only entry is a
    // dot-file that a shell * does not match.
    const std::vector<std::string> setups = {"", "logs", "logs/.hidden"};
    for (const std::string& setup : setups) {
        SCOPED_TRACE("there before the run: " + (setup.empty() ? std::string("nothing") : setup));
        WorkDir work;
        if (setup == "logs")
            fs::create_directories(work.path() / "logs");
        if (setup == "logs/.hidden") {
            fs::create_directories(work.path() / "logs");
            writeFile(work.path() / "logs" / ".hidden", "kept\n");
        }
        // genMarkov fails, so the run stops right after clearing. stderr must then be empty as a
        // whole, not just free of rm lines.
        work.fakeScript("genMarkov.py", "exit 1");

        work.run();

        EXPECT_EQ(work.err(), "");
        EXPECT_EQ(work.out(), std::string(genMarkovFailed) + "\n");
        if (setup == "logs/.hidden") {
            EXPECT_EQ(readFile(work.path() / "logs" / ".hidden"), "kept\n");
        }
    }
}

// A typo in an input must not cost the results of the run before: the
// parameter file and input/gamma.in are refused before output/ is removed.
TEST(MainKorvat, ARefusedInputKeepsTheEarlierRun)
{
    struct Row {
        const char* what;
        std::function<void(const WorkDir&)> spoil;
        std::string message;
    };
    // lineOf(n, text) returns a spoiler that replaces line n (counted from 1) of the parameter
    // file. lines.at throws if the file has fewer lines.
    const auto lineOf = [](int n, const std::string& text) {
        return [n, text](const WorkDir& work) {
            std::vector<std::string> lines = readLines(work.parameterFile());
            lines.at(n - 1) = text;
            writeLines(work.parameterFile(), lines);
        };
    };
    const auto gammaFile = [lineOf](const std::string& text) {
        return [lineOf, text](const WorkDir& work) {
            lineOf(10, "gammaFromFile | 1")(work);
            writeFile(work.path() / "input" / "gamma.in", text);
        };
    };
    // In "5 -5" the -5 is the second number, which the message calls agent 1, so agents are
    // counted from 0. "5" holds one number where the two agents need two.
    const std::vector<Row> rows = {
        {"a tolerance of 0", lineOf(4, "tol | 0"), "input/parameters.in, line 4: tol must be above 0, is 0"},
        {"a line without its bar", lineOf(3, "maxIter 2"),
         "input/parameters.in, line 3: no \"|\" before the value"},
        {"a negative risk aversion in input/gamma.in", gammaFile("5 -5\n"),
         "input/gamma.in: the risk aversion of agent 1 must be above 0, is -5"},
        {"too few risk aversions in input/gamma.in", gammaFile("5\n"),
         "input/gamma.in: holds 1 number, needs 2 (one per agent)"},
    };
    // These files stand for a finished earlier run, spread over output/, its subdirectories and
    // logs/.
    const std::vector<std::string> earlier = {"output/simulation.out", "output/pol/C_0_0.pol",
                                              "output/logs/korvat_main.log", "logs/gnuplot.log"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        WorkDir work;
        for (const std::string& file : earlier) {
            fs::create_directories((work.path() / file).parent_path());
            writeFile(work.path() / file, "earlier run\n");
        }
        work.fakeScript("genMarkov.py", "exit 0");
        work.fakeScript("lucasOneAgent.py", "exit 0");
        row.spoil(work);

        const int status = work.run();

        EXPECT_TRUE(abortedBySignal(status)) << "status " << status;
        EXPECT_EQ(work.out(), row.message + "\n");
        // No genMarkov args file means the refusal came before any script was started, and the
        // loop below shows that nothing earlier was cleared either.
        EXPECT_FALSE(fs::exists(work.path() / "genMarkov.py.args"));
        for (const std::string& file : earlier)
            EXPECT_EQ(readFile(work.path() / file), "earlier run\n") << file;
    }
}
