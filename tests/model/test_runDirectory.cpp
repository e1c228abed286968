#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/scratchDir.h"
#include "scratchRun.h"

// A run owns its working directory: one run at a time, the earlier run's
// results kept until the new input is accepted, every path checked.

namespace {

namespace fs = std::filesystem;

// Every entry under dir but the run's standard output and error: a
// directory, a link and its target, or a file and its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (name == "korvat.stdout" || name == "korvat.stderr")
            continue;
        if (entry.is_symlink())
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else
            entries[name] = entry.is_directory() ? "directory" : "file: " + readFile(entry.path());
    }
    return entries;
}

// A run directory holding the parameter file of a quick run and the results
// of an earlier one.
class EarlierRunDir : public RunDir {
public:
    EarlierRunDir() : RunDir("korvat_rundir_")
    {
        writeParameters(quickEconomy().parameterFile());
        for (const char* dir : {"output/tmp", "output/pol", "output/logs", "logs/kept"})
            fs::create_directories(path() / dir);
        for (const char* file : {"output/simulation.out", "output/pol/C_0_0.pol",
                                 "output/logs/korvat_main.log", "logs/gnuplot.log", "logs/.hidden",
                                 "logs/kept/file"})
            writeFile(path() / file, std::string("earlier ") + file + "\n");
        fs::create_symlink("/nowhere", path() / "logs" / "link");
    }

    // Runs korvat through the shell here: "exec korvat" and then tail, its
    // arguments and redirections; returns the wait status.
    int runThroughShell(const std::string& tail) const
    {
        return std::system(
            ("cd '" + path().string() + "' && exec '" KORVAT_BINARY "' " + tail).c_str());
    }

    // A stand-in script that kills the run that started it.
    void killRunFrom(const std::string& script) const
    {
        standIn(script,
                "p=$PPID\n"
                "while [ \"$(cat /proc/$p/comm)\" != korvat ]; do\n"
                "  [ $p -gt 1 ] || exit 1\n"
                "  p=$(cut -d' ' -f4 /proc/$p/stat)\n"
                "done\n"
                "kill -9 $p");
    }
};

// A quick run with the clean-up on, and an earlier run before it.
class CleanUpRunDir : public EarlierRunDir {
public:
    CleanUpRunDir()
    {
        linkScripts();
        Economy economy = quickEconomy();
        economy.cleanUp = true;
        writeParameters(economy.parameterFile());
    }
};

// dir made read-only for this test process and the runs it starts, in a
// mount namespace of their own: a read-only bind mount of dir on itself.
bool mountReadOnly(const fs::path& dir)
{
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool waitFor(const fs::path& file)
{
    for (int i = 0; i < 1200 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(file);
}

}  // namespace

TEST(RunDirectory, ASecondRunInTheSameDirectoryIsRefusedTouchingNothing)
{
    EarlierRunDir work;
    work.linkScript("lucasOneAgent.py");
    // The first run waits in its chain script until it is let go (or for 30
    // seconds, should a second run wait there too).
    work.standIn("genMarkov.py",
                 "touch started\n"
                 "i=0; while [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                 "exit 1");
    int firstStatus = 0;
    std::thread first([&] { firstStatus = work.run(bounded()); });
    ASSERT_TRUE(waitFor(work.path() / "started"));
    const auto during = snapshot(work.path());

    const ScratchDir outside("korvat_rundir_second_");
    const int status = work.runThroughShell("> '" + (outside.path() / "out").string() + "' 2>&1");

    const std::string second = readFile(outside.path() / "out");
    EXPECT_EQ(snapshot(work.path()), during);
    writeFile(work.path() / "go", "");
    first.join();
    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    EXPECT_TRUE(std::regex_match(
        second, std::regex("another run \\(process [0-9]+\\) is using this working directory\n")))
        << second;
    EXPECT_EQ(work.out(), std::string(genMarkovFailed) + "\n");
}

// The scripts do not inherit the lock: what a script leaves running does not
// keep the next run out.
TEST(RunDirectory, TheLockEndsWithTheRun)
{
    EarlierRunDir work;
    work.standIn("genMarkov.py", "sleep 30 >/dev/null 2>&1 &\necho $! > sleeper\nexit 1");
    work.run(bounded());
    const std::string sleeper = readFile(work.path() / "sleeper");
    work.standIn("genMarkov.py", "exit 1");

    work.run(bounded());

    if (!sleeper.empty())
        kill(std::stoi(sleeper), SIGKILL);
    EXPECT_EQ(work.out(), std::string(genMarkovFailed) + "\n");
}

// Whoever refuses the input, and whenever, the earlier output/ and logs/
// stay byte for byte as they were.
TEST(RunDirectory, ARefusedInputKeepsTheEarlierRunByteForByte)
{
    struct Row {
        const char* what;
        std::function<void(const EarlierRunDir&)> spoil;
        std::string last;  // pattern of the last line on standard output
    };
    const auto parameters = [](const std::function<void(Economy&)>& change) {
        return [change](const EarlierRunDir& work) {
            Economy economy = quickEconomy();
            change(economy);
            work.writeParameters(economy.parameterFile());
        };
    };
    const std::vector<Row> rows = {
        {"korvat, reading the parameter file", parameters([](Economy& e) { e.tol = 0; }),
         "input/parameters\\.in, line 4: .*"},
        {"a script", parameters([](Economy& e) { e.aggregateTransition = "0.8 0.19 0.2 0.8"; }),
         "\\./genMarkov\\.py failed --- aborting"},
        {"korvat, reading a stored policy after the scripts ran",
         [](const EarlierRunDir& work) {
             std::string text = quickEconomy().parameterFile();
             text.replace(text.find("initialPolicyMode | 1"), 21, "initialPolicyMode | 0");
             work.writeParameters(text);
             fs::create_directories(work.path() / "input" / "pol");
             writeFile(work.path() / "input" / "pol" / "C_0_0.pol", "garbage\n");
         },
         "input/pol/C_0_0\\.pol.*"},
        {"korvat, reading a guess file as it builds the initial policies",
         [](const EarlierRunDir& work) {
             work.standIn("lucasOneAgent.py", std::string(KORVAT_SOURCE_DIR)
                                                  + "/scripts/lucasOneAgent.py \"$@\" || exit 1\n"
                                                  + "echo '-2 -2' > output/lucasOneAgent_qS.in");
         },
         "output/lucasOneAgent_qS\\.in, shock state 0: .*"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EarlierRunDir work;
        work.linkScripts();
        row.spoil(work);
        const auto before = snapshot(work.path());

        const int status = work.run(bounded());

        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        const std::vector<std::string> lines = splitLines(work.out());
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex(row.last))) << lines.back();
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

// A run killed before its input was accepted leaves the earlier run aside;
// the next run puts it back before anything else, even when it refuses its
// own input at once.
TEST(RunDirectory, ALeftoverOfAKilledRunIsPutBack)
{
    EarlierRunDir work;
    work.linkScript("lucasOneAgent.py");
    const auto before = snapshot(work.path());
    work.killRunFrom("genMarkov.py");
    const int killed = work.run(bounded());
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << "wait status " << killed;
    ASSERT_NE(snapshot(work.path()), before);
    work.standIn("genMarkov.py", "exit 1");
    Economy economy = quickEconomy();
    economy.tol = 0;
    work.writeParameters(economy.parameterFile());
    const auto killedScripts = snapshot(work.path());

    const int status = work.run(bounded());

    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    auto expected = before;
    for (const char* script : {"genMarkov.py", "input/parameters.in"})
        expected[script] = killedScripts.at(script);
    EXPECT_EQ(snapshot(work.path()), expected);
}

TEST(RunDirectory, TheCleanUpLeavesOnlyTheMomentsAndTheUsersOwnFiles)
{
    const CleanUpRunDir work;
    writeFile(work.path() / "simulation.out", "the user's own\n");

    const int status = work.run(bounded());

    ASSERT_TRUE(exitedCleanly(status)) << work.out();
    EXPECT_EQ(readFile(work.path() / "simulation.out"), "the user's own\n");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(work.path() / "output"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"simulation.out"});
    EXPECT_NE(readFile(work.path() / "output/simulation.out").find("AC_gC_agent0(year):  "),
              std::string::npos);
}

TEST(RunDirectory, AFailedCleanUpIsReported)
{
    const CleanUpRunDir work;
    // The one-agent script leaves in output/ a folder mounted read-only,
    // which the clean-up cannot remove.
    work.standIn("lucasOneAgent.py",
                 std::string(KORVAT_SOURCE_DIR) +
                     "/scripts/lucasOneAgent.py \"$@\" || exit 1\n"
                     "mkdir output/held && touch output/held/file && "
                     "mount --bind -r output/held output/held || exit 1");
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace";

    const int status = work.run(bounded());

    umount2((work.path() / "output/held").c_str(), MNT_DETACH);
    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    EXPECT_EQ(splitLines(work.out()).back(),
              "cannot remove output/held: Read-only file system");
}

// A directory that cannot be written ends the run with one line naming the
// path and the reason, nothing on standard error, and the earlier run kept.
TEST(RunDirectory, AReadOnlyDirectoryIsNamedInOneLine)
{
    struct Row {
        bool earlierRun;
        std::string message;
    };
    const std::vector<Row> rows = {
        {true, "cannot move output to .korvat-earlier-output: Read-only file system"},
        {false, "output: Read-only file system. Cannot write to directory, aborting."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.earlierRun ? "an earlier run" : "a fresh directory");
        ScratchDir outside("korvat_rundir_outside_");
        EarlierRunDir work;
        work.linkScripts();
        if (!row.earlierRun) {
            fs::remove_all(work.path() / "output");
            fs::remove_all(work.path() / "logs");
        }
        const auto before = snapshot(work.path());
        if (!mountReadOnly(work.path()))
            GTEST_SKIP() << "cannot bind a read-only mount in a private mount namespace";

        const int status = work.runThroughShell("> '" + (outside.path() / "out").string() +
                                                "' 2> '" + (outside.path() / "err").string() + "'");

        umount2(work.path().c_str(), MNT_DETACH);
        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        EXPECT_EQ(readFile(outside.path() / "out"), row.message + "\n");
        EXPECT_EQ(readFile(outside.path() / "err"), "");
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

// A run whose standard output fails ends with a status that says so, and the
// message goes to standard error.
TEST(RunDirectory, AFailingStandardOutputEndsTheRun)
{
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full";
    const std::vector<std::string> ways = {
        "'" KORVAT_BINARY "' > /dev/full 2> ../err; echo $? > ../status",
        "{ '" KORVAT_BINARY "' 2> ../err; echo $? > ../status; } | :"};
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        ScratchDir outside("korvat_rundir_stdout_");
        fs::create_directories(outside.path() / "work" / "input");
        const fs::path dir = outside.path() / "work";
        writeFile(dir / "input" / "parameters.in", quickEconomy().parameterFile());
        for (const char* script : {"genMarkov.py", "lucasOneAgent.py"})
            fs::create_symlink(fs::path(KORVAT_SOURCE_DIR) / "scripts" / script, dir / script);

        std::system(("cd '" + dir.string() + "' && (" + way + ")").c_str());

        EXPECT_EQ(readFile(outside.path() / "status"), "134\n");
        // gnuplot may warn about a flat figure on standard error as well.
        const std::vector<std::string> err = readLines(outside.path() / "err");
        EXPECT_EQ(std::count(err.begin(), err.end(), "cannot write standard output"), 1)
            << readFile(outside.path() / "err");
    }
}

TEST(RunDirectory, ArgumentsAreRefusedTouchingNothing)
{
    for (const std::string arguments : {"--help", "input/parameters.in", "''"}) {
        SCOPED_TRACE(arguments);
        EarlierRunDir work;
        work.linkScripts();
        const auto before = snapshot(work.path());
        const ScratchDir outside("korvat_rundir_usage_");

        const int status = work.runThroughShell(arguments + " > '" + (outside.path() / "out").string() +
                                                "' 2> '" + (outside.path() / "err").string() + "'");

        const std::string out = readFile(outside.path() / "out");
        const std::string err = readFile(outside.path() / "err");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 64) << "wait status " << status;
        EXPECT_EQ(out, "");
        EXPECT_EQ(err,
                  "usage: korvat (no arguments; it reads input/parameters.in in the working "
                  "directory)\n");
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

// Ctrl-C while a script runs ends the run as interrupted, the way a shell
// expects, and keeps the earlier run.
TEST(RunDirectory, AnInterruptedScriptInterruptsTheRun)
{
    struct Row {
        const char* script;
        const char* body;
        int signal;
    };
    const std::vector<Row> rows = {
        {"genMarkov.py", "kill -INT $$", SIGINT},
        {"genMarkov.py", "exit 130", SIGINT},
        {"lucasOneAgent.py", "kill -TERM $$", SIGTERM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.script) + ": " + row.body);
        EarlierRunDir work;
        work.linkScripts();
        work.standIn(row.script, row.body);
        const auto before = snapshot(work.path());

        const int status = work.run(bounded());

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "wait status " << status;
        EXPECT_EQ(work.out(), std::string("./") + row.script + " was interrupted by signal " +
                                  std::to_string(row.signal) + "\n");
        EXPECT_EQ(snapshot(work.path()), before);
    }
}
