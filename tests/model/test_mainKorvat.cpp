#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "numerics/scratchDir.h"
#include "scratchRun.h"

namespace fs = std::filesystem;

namespace {

// A run directory holding the parameter file of a quick run.
class WorkDir : public RunDir {
public:
    WorkDir() : RunDir("korvat-main-") { writeParameters(quickEconomy().parameterFile()); }

    // A stand-in for a generator script: records its arguments, then runs body.
    void fakeScript(const std::string& name, const std::string& body) const
    {
        standIn(name, "echo \"$@\" > " + name + ".args\n" + body);
    }
};

}  // namespace

TEST(MainKorvat, RunsBothScriptsAndLogsEveryStep)
{
    WorkDir work;
    work.linkScript("genMarkov.py");
    work.linkScript("lucasOneAgent.py");

    const int status = work.run();
    const std::string out = work.out();

    ASSERT_TRUE(exitedCleanly(status)) << out;
    EXPECT_EQ(out.substr(out.size() - 11), "main ended\n");
    EXPECT_EQ(work.logMessages(), completeRunLog);
    for (const char* dir : {"output/figures", "output/tmp", "output/pol", "output/logs"})
        EXPECT_TRUE(fs::is_directory(work.path() / dir)) << dir;
    for (const char* file : {"shockMatrix.in", "transMatrix.in", "p_a.in", "p_b.in",
                             "lucasOneAgent_qS.in", "lucasOneAgent_qB.in", "lucasOneAgent_V.in"})
        EXPECT_TRUE(fs::is_regular_file(work.path() / "output" / file)) << file;
}

TEST(MainKorvat, AFailingScriptAbortsTheRun)
{
    struct Row {
        const char* genMarkov;  // script body; null for a missing script
        const char* lucas;
        std::vector<std::string> log;
    };
    const std::vector<Row> rows = {
        {"exit 1", "exit 0", {"main started", genMarkovFailed}},
        {"kill -9 $$", "exit 0", {"main started", genMarkovFailed}},
        {nullptr, "exit 0", {"main started", genMarkovFailed}},
        {"exit 0", "exit 3", {"main started", "./genMarkov.py executed successfully", lucasFailed}},
        {"exit 0", nullptr, {"main started", "./genMarkov.py executed successfully", lucasFailed}},
    };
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

        EXPECT_TRUE(abortedBySignal(status)) << "status " << status;
        EXPECT_EQ(out, row.log.back() + "\n");
        EXPECT_EQ(work.logMessages(), row.log);
        if (row.log.back() == genMarkovFailed) {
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
    work.fakeScript("lucasOneAgent.py", "exit 1");

    work.run();

    EXPECT_EQ(work.out(), std::string(lucasFailed) + "\n");
    EXPECT_EQ(readFile(work.path() / "genMarkov.py.args"), "input/parameters.in CRITICAL\n");
    EXPECT_EQ(readFile(work.path() / "lucasOneAgent.py.args"), "input/parameters.in CRITICAL\n");
}

TEST(MainKorvat, ARunClearsAwayTheEarlierOne)
{
    WorkDir work;
    fs::create_directories(work.path() / "logs");
    fs::create_directories(work.path() / "output" / "logs");
    writeFile(work.path() / "logs" / "gnuplot.log", "earlier\n");
    writeFile(work.path() / "output" / "stale.out", "earlier\n");
    writeFile(work.path() / "output" / "logs" / "korvat_main.log", "earlier run\n");
    work.fakeScript("genMarkov.py", "exit 1");

    work.run();

    EXPECT_FALSE(fs::exists(work.path() / "logs" / "gnuplot.log"));
    EXPECT_FALSE(fs::exists(work.path() / "output" / "stale.out"));
    EXPECT_EQ(work.logMessages(), (std::vector<std::string>{"main started", genMarkovFailed}));
}
