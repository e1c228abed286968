#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A small economy (two shock states, level 1) so that a whole run stays quick.
const char* const parameters =
    "korvat test run |\n"
    "level | 1\n"
    "maxIter | 2\n"
    "tol | 1e-6\n"
    "initialPolicyMode | 1\n"
    "nPeriods | 100\n"
    "policyType | C\n"
    "cleanUp | 0\n"
    "periodsPerYear | 4\n"
    "gammaFromFile | 0\n"
    "gamma | 5\n"
    "psi | 1.5\n"
    "betaAnnual | 0.96\n"
    "cbar | 0\n"
    "nAgents | 2\n"
    "wealthLower | -1\n"
    "wealthUpper | 1\n"
    "a_supply | 0\n"
    "iBarWeight | 1\n"
    "growth | 0.99 1.01\n"
    "aggregate transition | 0.8 0.2 0.2 0.8\n"
    "idiosyncratic shocks | 0 0\n"
    "idiosyncratic transition | 1\n";

const char* const genMarkovFailed = "./genMarkov.py failed --- aborting";
const char* const lucasFailed = "./lucasOneAgent.py failed --- aborting";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// A scratch working directory holding input/parameters.in, removed at the end.
class WorkDir {
public:
    WorkDir()
    {
        char name[] = "/tmp/korvat-main-XXXXXX";
        dir_ = mkdtemp(name);
        fs::create_directory(dir_ / "input");
        writeFile(dir_ / "input" / "parameters.in", parameters);
    }
    ~WorkDir() { fs::remove_all(dir_); }

    const fs::path& path() const { return dir_; }

    // A stand-in for a generator script: records its arguments, then runs body.
    void fakeScript(const std::string& name, const std::string& body) const
    {
        writeFile(dir_ / name, "#!/bin/sh\necho \"$@\" > " + name + ".args\n" + body + "\n");
        fs::permissions(dir_ / name, fs::perms::owner_all);
    }

    void linkRealScript(const std::string& name) const
    {
        fs::create_symlink(fs::path(KORVAT_SOURCE_DIR) / "scripts" / name, dir_ / name);
    }

    // Runs korvat here; returns its wait status, its standard output in out.
    int runKorvat(std::string& out) const
    {
        const fs::path outFile = dir_ / "korvat.stdout";
        pid_t pid = fork();
        if (pid == 0) {
            int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((dir_ / "korvat.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || err < 0 || chdir(dir_.c_str()) != 0)
                _exit(127);
            dup2(fd, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execl(KORVAT_BINARY, KORVAT_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        out = readFile(outFile);
        return status;
    }

    // The messages of the progress log; a line off the layout stays whole so
    // that a comparison shows it.
    std::vector<std::string> logMessages() const
    {
        static const std::regex line(
            R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}: INFO - (.*) )");
        std::ifstream in(dir_ / "output" / "logs" / "korvat_main.log");
        std::vector<std::string> messages;
        std::smatch match;
        for (std::string text; std::getline(in, text);)
            messages.push_back(std::regex_match(text, match, line) ? match[1].str() : text);
        return messages;
    }

private:
    fs::path dir_;
};

bool abortedBySignal(int status)
{
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
}

}  // namespace

TEST(MainKorvat, RunsBothScriptsAndLogsEveryStep)
{
    WorkDir work;
    work.linkRealScript("genMarkov.py");
    work.linkRealScript("lucasOneAgent.py");

    std::string out;
    int status = work.runKorvat(out);

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.substr(out.size() - 11), "main ended\n");
    EXPECT_EQ(work.logMessages(),
              (std::vector<std::string>{"main started", "./genMarkov.py executed successfully",
                                        "./lucasOneAgent.py executed successfully",
                                        "readParameters ended", "setParameters ended",
                                        "Policy Iteration ended", "Simulation ended", "main ended"}));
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

        std::string out;
        int status = work.runKorvat(out);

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

    std::string out;
    work.runKorvat(out);

    EXPECT_EQ(out, std::string(lucasFailed) + "\n");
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

    std::string out;
    work.runKorvat(out);

    EXPECT_FALSE(fs::exists(work.path() / "logs" / "gnuplot.log"));
    EXPECT_FALSE(fs::exists(work.path() / "output" / "stale.out"));
    EXPECT_EQ(work.logMessages(), (std::vector<std::string>{"main started", genMarkovFailed}));
}
