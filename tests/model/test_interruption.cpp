#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "earlierRunDir.h"
#include "numerics/scratchDir.h"
#include "scratchRun.h"

// A run interrupted at any moment ends the same way: the child it waits for
// ended and waited for, the earlier run back while the input was not yet
// accepted, one line naming what was interrupted, and the end by the signal.

namespace {

namespace fs = std::filesystem;

// The processes whose working directory is dir, a zombie being none.
std::vector<pid_t> processesIn(const fs::path& dir)
{
    std::vector<pid_t> pids;
    struct stat wanted;
    struct stat cwd;
    std::error_code error;
    if (stat(dir.c_str(), &wanted) != 0)
        return pids;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            stat((entry.path() / "cwd").c_str(), &cwd) == 0 && cwd.st_dev == wanted.st_dev &&
            cwd.st_ino == wanted.st_ino)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// Kills every process that works in dir and waits until none is left, for
// at most five seconds.
void endProcessesIn(const fs::path& dir)
{
    for (int i = 0; i < 500; ++i) {
        const std::vector<pid_t> pids = processesIn(dir);
        if (pids.empty())
            return;
        for (pid_t pid : pids)
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// While a script runs the input is not yet accepted; while the policies are
// iterated or drawn it is.
enum class Moment { script, iterations, plotting };

// How a test names the moment, and what the interruption line names.
struct MomentText {
    const char* name;
    const char* interrupted;
};

MomentText textOf(Moment moment)
{
    switch (moment) {
    case Moment::script:
        return {"while a script runs", "./genMarkov.py"};
    case Moment::iterations:
        return {"while the policies are iterated", "korvat"};
    case Moment::plotting:
        return {"while gnuplot draws", "gnuplot"};
    }
    return {"", ""};
}

// The line that an interrupted run ends with.
std::string interruptedLine(const std::string& what, int signal)
{
    return what + " was interrupted by signal " + std::to_string(signal);
}

// A stand-in child notes its process id in "children", says it has started
// and waits, never ending of itself.
const std::string standInWaits = "echo $$ >> children\ntouch started\nexec sleep 1000";

// The results of a run: everything in output/ and logs/.
using Results = std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>>;

Results results(const fs::path& dir) { return {snapshot(dir / "output"), snapshot(dir / "logs")}; }

// The data files that the stand-in gnuplots were told to plot.
std::vector<std::string> plottedFiles(const fs::path& dir)
{
    static const std::regex plotLine("^(re)?plot \"(/tmp/gnuplot[^\"]+)\".*");
    std::vector<std::string> files;
    std::smatch match;
    for (const std::string& line : readLines(dir / "commands"))
        if (std::regex_match(line, match, plotLine))
            files.push_back(match[2]);
    return files;
}

// The files of output/figures with the extension.
int figures(const fs::path& dir, const char* extension)
{
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "output" / "figures"))
        count += entry.path().extension() == extension;
    return count;
}

// A working directory with the results of an earlier run, set up so that a
// new run reaches the moment and stays there until a signal comes. The run
// is a process group of its own, so that the group can be signalled as a
// terminal or a batch system does, without this test.
class InterruptedRun : public RunDir {
public:
    explicit InterruptedRun(Moment moment) : RunDir("korvat_interrupt_"), moment(moment)
    {
        linkScripts();
        writeParameters(quickEconomy().parameterFile());
        fs::create_directories(path() / "logs");
        earlierStatus = run(bounded());
        // This run's iterations must not be taken for the earlier run's.
        if (moment == Moment::iterations)
            fs::remove(path() / "output" / "deviation.out");
        earlier = results(path());
        fs::create_directories(path() / "bin");
        if (moment == Moment::script)
            standIn("genMarkov.py", standInWaits);
        if (moment == Moment::iterations)
            writeParameters(endlessEconomy().parameterFile());
        if (moment == Moment::plotting)
            gnuplotStandIn("");
    }

    // A gnuplot that runs first, then notes its commands and writes the
    // figure it is told to save without its trailer, as one stopped half-way
    // does, and waits.
    void gnuplotStandIn(const std::string& first) const
    {
        writeScript(path() / "bin" / "gnuplot",
                    first +
                        "while IFS= read -r line; do echo \"$line\" >> commands; case \"$line\" in\n"
                    "  'set output \"output/figures/'*) f=${line#set output \\\"} ;;\n"
                    "  replot) echo %!PS > \"${f%\\\"}\"; " + standInWaits + " ;;\n"
                    "esac; done\n");
    }

    // Whatever a failing test leaves running ends here, and so does what a
    // run killed outright leaves dying in the working directory (a child's
    // own child, which no parent-death signal reaches): the directory is
    // removed only once nothing can write into it.
    ~InterruptedRun()
    {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (pid_t child : children())
            if (!hasEnded(child))
                kill(child, SIGKILL);
        endProcessesIn(path());
        if (unread >= 0)
            close(unread);
    }

    // Starts the run, with core files on and with the signal ignored when
    // one is given, as nohup has a hang-up ignored. Its standard output goes
    // to korvat.stdout, or to the file given, or with fullPipe to a pipe
    // that is full from the start and that nobody reads. With privateTmp the
    // run has a /tmp of its own, which ends with it: where it is killed
    // outright, the data files it hands gnuplot there go too; false where
    // none can be had.
    bool start(int ignored = 0, std::string outFile = "", bool fullPipe = false,
               bool privateTmp = false)
    {
        // The earlier run's lines must not be taken for this run's.
        fs::remove(path() / "korvat.stdout");
        if (outFile.empty())
            outFile = (path() / "korvat.stdout").string();
        const std::string errFile = (path() / "korvat.stderr").string();
        const std::string searchPath = (path() / "bin").string() + ":" + std::getenv("PATH");
        int ends[2] = {-1, -1};
        if (fullPipe && !fillPipe(ends))
            return false;
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            const int out = fullPipe ? ends[1] : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(path().c_str()) != 0)
                _exit(127);
            if (privateTmp && !ownTmp(path()))
                _exit(126);
            (void)!write(ready[1], "x", 1);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            enableCoreFiles();
            setenv("PATH", searchPath.c_str(), 1);
            if (ignored != 0)
                signal(ignored, SIG_IGN);
            execl(KORVAT_BINARY, KORVAT_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid, pid);
        close(ready[1]);
        close(ends[1]);
        unread = ends[0];
        char byte = 0;
        const bool started = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        return started;
    }

    // Whether the run reached the moment within a minute: its first
    // iteration begun, or a stand-in started.
    bool reachedMoment() const
    {
        const fs::path deviation = path() / "output" / "deviation.out";
        for (int i = 0; i < 6000; ++i) {
            if (moment == Moment::iterations
                    ? readFile(deviation).find("Iteration: ") != std::string::npos
                    : fs::exists(path() / "started"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The wait status of the run, which must end within the seconds given.
    int end(int seconds = 60)
    {
        int status = 0;
        for (int i = 0; i < seconds * 100; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the run did not end";
        return -1;
    }

    std::vector<pid_t> children() const
    {
        std::vector<pid_t> pids;
        std::ifstream in(path() / "children");
        for (pid_t child = 0; in >> child;)
            pids.push_back(child);
        return pids;
    }

    pid_t pid = -1;
    Moment moment;
    int earlierStatus = -1;
    Results earlier;

private:
    // A pipe whose reading end stays open, unread, and whose writing end is
    // full: a write there blocks.
    static bool fillPipe(int ends[2])
    {
        if (pipe2(ends, O_CLOEXEC) != 0 || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0)
            return false;
        const std::string block(4096, 'x');
        while (write(ends[1], block.data(), block.size()) > 0) {
        }
        return errno == EAGAIN && fcntl(ends[1], F_SETFL, 0) == 0;
    }

    // In a child about to exec: a mount namespace of its own whose /tmp is
    // an empty tmpfs, with the folders of /tmp that the run needs (its
    // working directory, the program, the scripts) bound at their own paths
    // in it, so that every path of the test still leads where it did.
    static bool ownTmp(const fs::path& dir)
    {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        // The /tmp of the new namespace, from which its folders are bound.
        const int oldTmp = open("/tmp", O_PATH | O_DIRECTORY);
        if (oldTmp < 0 || mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0)
            return false;
        for (const fs::path& needed : {dir, fs::path(KORVAT_BINARY), fs::path(KORVAT_SOURCE_DIR)}) {
            const fs::path inTmp = needed.lexically_relative("/tmp");
            if (inTmp.empty() || *inTmp.begin() == "..")
                continue;
            const fs::path top = *inTmp.begin();
            const std::string from = "/proc/self/fd/" + std::to_string(oldTmp) + "/" + top.string();
            const fs::path to = "/tmp" / top;
            if ((mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) ||
                mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return false;
        }
        return true;
    }

    int unread = -1;

    // An economy that iterates for minutes: a fine grid, and a tolerance that
    // only an iteration that changes nothing at all meets.
    static Economy endlessEconomy()
    {
        Economy economy = quickEconomy();
        economy.level = 4;
        economy.maxIter = 2000000000;
        economy.tol = 1e-300;
        return economy;
    }
};

struct Row {
    Moment moment;
    int signal;
    bool group;
};

std::string rowName(const Row& row)
{
    return std::string(textOf(row.moment).name) + ", signal " + std::to_string(row.signal) +
           (row.group ? " to the process group" : " to korvat alone");
}

// Every interrupting signal, to korvat alone and to its process group.
std::vector<Row> signalsAt(Moment moment)
{
    std::vector<Row> rows;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        for (bool group : {false, true})
            rows.push_back({moment, signal, group});
    return rows;
}

void expectEveryInterruptionEndsTheRunTheSameWay(Moment moment)
{
    for (const Row& row : signalsAt(moment)) {
        SCOPED_TRACE(rowName(row));
        InterruptedRun work(row.moment);
        ASSERT_TRUE(exitedCleanly(work.earlierStatus)) << work.out();
        work.start();
        ASSERT_TRUE(work.reachedMoment());
        ASSERT_EQ(row.group ? kill(-work.pid, row.signal) : kill(work.pid, row.signal), 0);

        const int status = work.end();

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "status " << status;
        if (whyCoreFilesAreNotSeen().empty()) {
            EXPECT_FALSE(coreDumped(status));
        }
        const std::vector<std::string> out = splitLines(work.out());
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), interruptedLine(textOf(row.moment).interrupted, row.signal));
        EXPECT_EQ(work.out().find("main ended"), std::string::npos);
        EXPECT_EQ(work.children().empty(), row.moment == Moment::iterations);
        for (pid_t child : work.children())
            EXPECT_TRUE(hasEnded(child)) << "child " << child << " outlived the run";
        if (row.moment == Moment::script) {
            EXPECT_EQ(results(work.path()), work.earlier);
        } else {
            EXPECT_FALSE(fs::exists(work.path() / "output" / "simulation.out"));
            EXPECT_EQ(figures(work.path(), ".ps"), 0);
        }
        if (row.moment == Moment::plotting) {
            EXPECT_GT(figures(work.path(), ".part"), 0);
            EXPECT_FALSE(plottedFiles(work.path()).empty());
            for (const std::string& file : plottedFiles(work.path()))
                EXPECT_FALSE(fs::exists(file)) << file << " outlived the run";
        }
    }
}

TEST(Interruption, WhileAScriptRunsTheEarlierRunIsPutBack)
{
    expectEveryInterruptionEndsTheRunTheSameWay(Moment::script);
}

TEST(Interruption, WhileThePoliciesAreIteratedTheRunEndsAtOnce)
{
    expectEveryInterruptionEndsTheRunTheSameWay(Moment::iterations);
}

TEST(Interruption, WhileGnuplotDrawsItIsEndedAndNoFigureLooksWhole)
{
    expectEveryInterruptionEndsTheRunTheSameWay(Moment::plotting);
}

// A script that ignores SIGTERM is killed, and the run still ends as
// interrupted with the earlier run back.
TEST(Interruption, AChildThatIgnoresTheEndIsKilled)
{
    InterruptedRun work(Moment::script);
    work.standIn("genMarkov.py", "trap '' TERM\n" + standInWaits);
    work.start();
    ASSERT_TRUE(work.reachedMoment());
    ASSERT_EQ(kill(work.pid, SIGINT), 0);
    const int status = work.end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(work.out(), "./genMarkov.py was interrupted by signal 2\n");
    for (pid_t child : work.children())
        EXPECT_TRUE(hasEnded(child)) << "child " << child << " outlived the run";
    EXPECT_EQ(results(work.path()), work.earlier);
}

// A hang-up that korvat was started to ignore, as by nohup, is ignored by
// korvat and by the child it waits for: the run goes on.
TEST(Interruption, AnIgnoredSignalStaysIgnored)
{
    for (Moment moment : {Moment::script, Moment::iterations}) {
        SCOPED_TRACE(textOf(moment).name);
        InterruptedRun work(moment);
        work.start(SIGHUP);
        ASSERT_TRUE(work.reachedMoment());
        ASSERT_EQ(kill(-work.pid, SIGHUP), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(waitpid(work.pid, nullptr, WNOHANG), 0) << "the hang-up ended the run";
        for (pid_t child : work.children())
            EXPECT_EQ(kill(child, 0), 0) << "the hang-up ended child " << child;
        ASSERT_EQ(kill(work.pid, SIGTERM), 0);
        const int status = work.end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    }
}

// Killed outright, korvat can do nothing; the kernel ends its children,
// also when they inherited SIGTERM or SIGINT ignored (korvat & from a
// script). The data files it handed gnuplot, which it cannot delete, stay
// in a /tmp of the run's own.
TEST(Interruption, NoChildOutlivesARunKilledOutright)
{
    for (Moment moment : {Moment::script, Moment::plotting})
        for (int ignored : {0, SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(textOf(moment).name) + ", ignored " + std::to_string(ignored));
            InterruptedRun work(moment);
            if (!work.start(ignored, "", false, moment == Moment::plotting))
                GTEST_SKIP() << "no /tmp of a run's own (a private mount namespace)";
            ASSERT_TRUE(work.reachedMoment());
            ASSERT_EQ(kill(work.pid, SIGKILL), 0);
            const int status = work.end();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            for (pid_t child : work.children())
                EXPECT_TRUE(hasEnded(child)) << "child " << child << " outlived the run";
        }
}

// A script that starts a child of its own, which starts one in turn and
// would write into output/ and leave the file "late" after a delay: an
// interruption of korvat alone ends them all at once, and nothing is
// written. Started with SIGTERM ignored, korvat and its children keep it
// ignored, so the children end by SIGKILL at the deadline.
TEST(Interruption, WhatAScriptStartedEndsWithTheRun)
{
    struct Row {
        int signal;
        int ignored;
        int delay;  // seconds until the script's child would write
    };
    const Row rows[] = {{SIGTERM, 0, 1}, {SIGINT, 0, 1}, {SIGHUP, 0, 1}, {SIGINT, SIGTERM, 30}};
    for (const Row& row : rows) {
        SCOPED_TRACE("signal " + std::to_string(row.signal) +
                     (row.ignored ? ", SIGTERM ignored" : ""));
        InterruptedRun work(Moment::script);
        work.standIn("genMarkov.py",
                     "echo $$ >> children\n"
                     "( sleep " + std::to_string(row.delay) + " & echo $! >> children; wait\n"
                     "  echo late > output/shockMatrix.in; touch late ) &\n"
                     "echo $! >> children\ntouch started\nwait");
        work.start(row.ignored);
        ASSERT_TRUE(work.reachedMoment());
        const auto signalled = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(work.pid, row.signal), 0);

        const int status = work.end();

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "status " << status;
        EXPECT_EQ(work.out(), interruptedLine("./genMarkov.py", row.signal) + "\n");
        EXPECT_GE(work.children().size(), 2u);
        for (pid_t child : work.children())
            EXPECT_TRUE(hasEnded(child)) << "child " << child << " outlived the run";
        std::this_thread::sleep_until(signalled + std::chrono::milliseconds(1500));
        EXPECT_EQ(results(work.path()), work.earlier);
        EXPECT_FALSE(fs::exists(work.path() / "late"));
    }
}

// A script that ends on SIGTERM but has started a child that ignores it:
// the script's process group outlives the script, and is killed at the
// deadline.
TEST(Interruption, AScriptsChildThatIgnoresTheEndIsKilledAtTheDeadline)
{
    InterruptedRun work(Moment::script);
    work.standIn("genMarkov.py", "echo $$ >> children\n"
                                 "( trap '' TERM; exec sleep 1000 ) &\necho $! >> children\n"
                                 "touch started\nwait");
    work.start();
    ASSERT_TRUE(work.reachedMoment());
    ASSERT_EQ(kill(work.pid, SIGTERM), 0);

    const int status = work.end();

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(work.out(), interruptedLine("./genMarkov.py", SIGTERM) + "\n");
    ASSERT_EQ(work.children().size(), 2u);
    for (pid_t child : work.children())
        EXPECT_TRUE(hasEnded(child)) << "child " << child << " outlived the run";
    EXPECT_EQ(results(work.path()), work.earlier);
}

// Standard output a pipe that is full and that nobody reads: an interrupted
// run, or one whose script failed, still ends within the one deadline, with
// the earlier run back first where the input was not yet accepted, and the
// line on standard error when the pipe cannot take it.
TEST(Interruption, AFullOutputPipeCannotHoldTheEnd)
{
    struct Row {
        Moment moment;
        std::string script;  // the chain script's body; "" for the real one
        int signal;          // sent to korvat; 0 for none
        std::string line;
        int endsBy;
    };
    const std::vector<Row> rows = {
        {Moment::script, standInWaits, SIGTERM, interruptedLine("./genMarkov.py", SIGTERM), SIGTERM},
        {Moment::script, "touch started\nexit 1", 0, genMarkovFailed, SIGABRT},
        {Moment::iterations, "", SIGINT, interruptedLine("korvat", SIGINT), SIGINT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(textOf(row.moment).name) + ": " + row.line);
        InterruptedRun work(row.moment);
        if (!row.script.empty())
            work.standIn("genMarkov.py", row.script);
        ASSERT_TRUE(work.start(0, "", true));
        ASSERT_TRUE(work.reachedMoment());
        if (row.signal != 0) {
            ASSERT_EQ(kill(work.pid, row.signal), 0);
        }

        // Well within the deadline and the test's own time limit.
        const int status = work.end(20);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.endsBy) << "status " << status;
        EXPECT_EQ(work.err(), row.line + "\n");
        if (row.moment == Moment::script) {
            EXPECT_EQ(results(work.path()), work.earlier);
        }
    }
}

// Four gnuplots that ignore SIGTERM, one for each window of a figure set,
// are killed together at the one deadline, five seconds after the signal.
TEST(Interruption, GnuplotsThatIgnoreTheEndShareOneDeadline)
{
    InterruptedRun work(Moment::plotting);
    work.gnuplotStandIn("trap '' TERM\n");
    work.start();
    ASSERT_TRUE(work.reachedMoment());
    for (int i = 0; i < 6000 && work.children().size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(work.children().size(), 4u);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(work.pid, SIGINT), 0);

    const int status = work.end();

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(splitLines(work.out()).back(), "gnuplot was interrupted by signal 2");
    EXPECT_GE(seconds, 4.5);
    EXPECT_LT(seconds, 10.0);
    for (pid_t child : work.children())
        EXPECT_TRUE(hasEnded(child)) << "child " << child << " outlived the run";
}

// Where standard output cannot take the interruption line, standard error
// gets it, whether the handler writes it or the run's own clean-up does.
TEST(Interruption, TheLineGoesToStandardErrorWhenStandardOutputFails)
{
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full";
    for (Moment moment : {Moment::script, Moment::iterations}) {
        SCOPED_TRACE(textOf(moment).name);
        InterruptedRun work(moment);
        work.start(0, "/dev/full");
        ASSERT_TRUE(work.reachedMoment());
        ASSERT_EQ(kill(work.pid, SIGTERM), 0);
        const int status = work.end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        const std::vector<std::string> err = splitLines(work.err());
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), interruptedLine(textOf(moment).interrupted, SIGTERM));
    }
}

}  // namespace
