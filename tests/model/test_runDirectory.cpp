#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "earlierRunDir.h"
#include "numerics/scratchDir.h"
#include "scratchRun.h"

// A run owns its working directory: one run at a time, the earlier run's
// results kept until the new input is accepted, every path checked.

namespace {

namespace fs = std::filesystem;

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

// A chain script that says in dir that it started and waits there until it
// is let go (or for 30 seconds, should a second run wait there too), then
// fails.
void standInWaiting(const EarlierRunDir& work, const std::string& dir)
{
    work.standIn("genMarkov.py", "touch " + dir + "/started\n" +
                                     "i=0; while [ ! -e " + dir +
                                     "/go ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                                     "exit 1");
}

// The flags with which process pid holds file open, as /proc shows them;
// -1 when it does not hold it open.
long openFlags(pid_t pid, const fs::path& file)
{
    const fs::path process = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator(process / "fd", error)) {
        if (fs::read_symlink(fd.path(), error) != file)
            continue;
        std::istringstream info(readFile(process / "fdinfo" / fd.path().filename()));
        long flags = -1;
        for (std::string word; info >> word;)
            if (word == "flags:")
                info >> std::oct >> flags;
        return flags;
    }
    return -1;
}

// Makes every F_SETLK of fcntl in this process and those it starts fail with
// error, as a file system without locks answers, or one where another
// machine holds the lock; but those on descriptor granted, when it is given.
bool answerLocksWith(int error, int granted = -1)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETLK, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(granted), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The exit status of a run in work from a child process that prepare has
// made ready (128 + the signal the run died of); -1 where it could not.
int runPrepared(const RunDir& work, const std::function<bool()>& prepare)
{
    const int cannotPrepare = 255;
    const pid_t pid = fork();
    if (pid == 0) {
        if (!prepare())
            _exit(cannotPrepare);
        const int status = work.run(bounded());
        _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WEXITSTATUS(status) == cannotPrepare ? -1 : WEXITSTATUS(status);
}

// The exit status of a run in work whose locks fcntl answers with error;
// -1 where locks cannot be answered so.
int runAnsweringLocksWith(const EarlierRunDir& work, int error)
{
    return runPrepared(work, [error] { return answerLocksWith(error); });
}

// Root becomes another user, nobody, who can still run korvat; any other
// user stays who it is.
bool becomeAnotherUserIfRoot()
{
    const uid_t nobody = 65534;
    return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 &&
                              setuid(nobody) == 0 && access(KORVAT_BINARY, X_OK) == 0);
}

// A lock file left by another user in a working directory that this user
// may run in but not write: the lock file and the directory read-only to
// this user (as root, to nobody), output/ and logs/ writable.
void leaveAnotherUsersLock(const EarlierRunDir& work)
{
    for (const char* file : {".korvat-lock", "korvat.stdout", "korvat.stderr"})
        writeFile(work.path() / file, "");
    const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms enterable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(work.path() / ".korvat-lock", readable);
    for (const char* file : {"korvat.stdout", "korvat.stderr", "output", "logs"})
        fs::permissions(work.path() / file, fs::perms::all);
    fs::permissions(work.path(), readable | enterable);
}

}  // namespace

// The lock holds between the machines of a cluster that share the working
// directory over NFS or CIFS: a write lock of fcntl on the whole of a regular
// file, open for reading and writing and kept from the scripts, which names
// the process that holds it.
TEST(RunDirectory, TheLockIsAWriteLockOnARegularFileOpenForWriting)
{
    EarlierRunDir work;
    work.linkScript("lucasOneAgent.py");
    standInWaiting(work, ".");
    std::thread first([&] { work.run(bounded()); });
    const bool started = waitFor(work.path() / "started");
    const fs::path lockFile = work.path() / ".korvat-lock";
    const std::string holder = readFile(lockFile);
    struct flock held = {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    const int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    const bool asked = fcntl(fd, F_GETLK, &held) == 0;
    close(fd);
    const std::string command = readFile("/proc/" + std::to_string(held.l_pid) + "/comm");
    const long flags = openFlags(held.l_pid, lockFile);
    writeFile(work.path() / "go", "");
    first.join();

    ASSERT_TRUE(started && asked);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lockFile)));
    EXPECT_EQ(held.l_type, F_WRLCK);
    EXPECT_EQ(held.l_start, 0);
    EXPECT_EQ(held.l_len, 0) << "not the whole file";
    EXPECT_EQ(command, "korvat\n");
    EXPECT_EQ(holder, std::to_string(held.l_pid) + "\n");
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR) << std::oct << flags;
    EXPECT_NE(flags & O_CLOEXEC, 0) << std::oct << flags;
}

// Where the file system has no locks the run goes on, and says once that a
// second run would not be kept out; a lock held elsewhere keeps it out even
// where the holder's process id cannot be read.
TEST(RunDirectory, WhereLocksAreMissingTheRunGoesOnWithAWarning)
{
    struct Row {
        int error;
        std::string line;
        bool goesOn;
    };
    const std::string unguarded = "; concurrent runs in this directory are not detected";
    const std::string held = "another run is using this working directory";
    const std::vector<Row> rows = {
        {ENOLCK, "cannot lock .korvat-lock: No locks available" + unguarded, true},
        {EOPNOTSUPP, "cannot lock .korvat-lock: Operation not supported" + unguarded, true},
        {ENOSYS, "cannot lock .korvat-lock: Function not implemented" + unguarded, true},
        {EINVAL, "cannot lock .korvat-lock: Invalid argument" + unguarded, true},
        {EAGAIN, held, false},
        {EACCES, held, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EarlierRunDir work;
        work.linkScript("lucasOneAgent.py");
        work.standIn("genMarkov.py", "exit 1");
        const auto before = snapshot(work.path());

        const int status = runAnsweringLocksWith(work, row.error);

        if (status < 0)
            GTEST_SKIP() << "cannot filter system calls";
        EXPECT_EQ(status, 128 + SIGABRT);
        EXPECT_EQ(work.out(), row.line + "\n" + (row.goesOn ? std::string(genMarkovFailed) + "\n" : ""));
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

// The refusal names the process that holds the lock as the lock itself
// tells, never the process id left in the file, which may be that of a run
// that has ended.
TEST(RunDirectory, ALockRefusalNamesTheHolderOfTheLock)
{
    EarlierRunDir work;
    work.linkScripts();
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    waitpid(ended, nullptr, 0);
    writeFile(work.path() / ".korvat-lock", std::to_string(ended) + "\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open((work.path() / ".korvat-lock").c_str(), O_RDWR);
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &whole) != 0)
            _exit(1);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool locked = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    const auto before = snapshot(work.path());

    const int status = locked ? work.run(bounded()) : -1;

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(locked);
    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    EXPECT_EQ(work.out(), "another run (process " + std::to_string(holder) +
                              ") is using this working directory\n");
    EXPECT_EQ(snapshot(work.path()), before);
}

// An output/ that the run made is its own only once it holds output/'s lock:
// refused the lock (here every lock but that of the working directory, the
// first descriptor the run opens), it leaves output/ to the run that holds it.
TEST(RunDirectory, AnOutputMadeButNotLockedIsNotRemoved)
{
    RunDir work("korvat_rundir_unlocked_");
    work.linkScripts();
    work.writeParameters(quickEconomy().parameterFile());

    const int status = runPrepared(work, [] {
        return close_range(3, ~0U, 0) == 0 && answerLocksWith(EAGAIN, 3);
    });

    if (status < 0)
        GTEST_SKIP() << "cannot filter system calls";
    EXPECT_EQ(status, 128 + SIGABRT);
    EXPECT_EQ(work.out(), "another run is using output/\n");
    EXPECT_TRUE(fs::is_directory(work.path() / "output"));
}

// A read-only working directory whose output/ is a writable mount, as a
// container's volume: the lock is taken in output/, and a second run is
// still kept out.
TEST(RunDirectory, AReadOnlyWorkingDirectoryIsLockedInItsMountedOutput)
{
    EarlierRunDir work;
    work.linkScript("lucasOneAgent.py");
    standInWaiting(work, "output");
    fs::remove_all(work.path() / "logs");
    const ScratchDir volume("korvat_rundir_volume_");
    moveOutputTo(work, volume.path());
    const auto before = snapshot(volume.path());
    const ScratchDir outside("korvat_rundir_outside_");
    if (!mountReadOnly(work.path()) ||
        mount(volume.path().c_str(), (work.path() / "output").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind mounts in a private mount namespace";
    const std::string firstOut = (outside.path() / "first").string();
    std::thread first([&] { work.runThroughShell("> '" + firstOut + "' 2>&1"); });
    const bool started = waitFor(volume.path() / "started");

    const int status = work.runThroughShell("> '" + (outside.path() / "second").string() + "' 2>&1");

    writeFile(volume.path() / "go", "");
    first.join();
    umount2((work.path() / "output").c_str(), MNT_DETACH);
    umount2(work.path().c_str(), MNT_DETACH);
    ASSERT_TRUE(started);
    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    const std::string second = readFile(outside.path() / "second");
    EXPECT_TRUE(std::regex_match(
        second, std::regex("another run \\(process [0-9]+\\) is using this working directory\n")))
        << second;
    EXPECT_EQ(readFile(firstOut), std::string(genMarkovFailed) + "\n");
    EXPECT_TRUE(fs::is_regular_file(volume.path() / ".korvat-lock"));
    EXPECT_EQ(snapshot(volume.path()), before);
}

// A lock file that cannot be opened is a run that must not be passed, or
// the user's own: the run stops naming it, touching nothing, and never takes
// another lock instead. A link there is not followed.
TEST(RunDirectory, ALockFileThatCannotBeOpenedIsRefusedTouchingNothing)
{
    struct Row {
        const char* what;
        std::function<void(const EarlierRunDir&)> spoil;
        bool anotherUser;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"another user's, in a directory this user cannot write", leaveAnotherUsersLock, true,
         "cannot open .korvat-lock: Permission denied"},
        {"a folder",
         [](const EarlierRunDir& work) { fs::create_directory(work.path() / ".korvat-lock"); },
         false, "cannot open .korvat-lock: Is a directory"},
        {"a link to a file of the user's",
         [](const EarlierRunDir& work) {
             writeFile(work.path() / "notes", "the user's own\n");
             fs::create_symlink("notes", work.path() / ".korvat-lock");
         },
         false, "cannot open .korvat-lock: Too many levels of symbolic links"},
        {"a fifo",
         [](const EarlierRunDir& work) { mkfifo((work.path() / ".korvat-lock").c_str(), 0666); },
         false, ".korvat-lock is not a regular file"},
        {"a folder in output/",
         [](const EarlierRunDir& work) {
             fs::create_directory(work.path() / "output/.korvat-lock");
         },
         false, "cannot open output/.korvat-lock: Is a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EarlierRunDir work;
        work.linkScripts();
        row.spoil(work);
        const auto before = snapshot(work.path());

        const auto asIs = [] { return true; };
        const int status = runPrepared(work, row.anotherUser ? becomeAnotherUserIfRoot : asIs);

        fs::permissions(work.path(), fs::perms::owner_all);
        if (status < 0)
            GTEST_SKIP() << "cannot run as another user";
        EXPECT_EQ(status, 128 + SIGABRT);
        EXPECT_EQ(work.out(), row.line + "\n");
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

// Two working directories whose output/ is one folder, through links, run
// one at a time: the second is refused, touching nothing, whether output/
// held an earlier run or the first run made it.
TEST(RunDirectory, ASecondRunIntoTheSameOutputIsRefusedTouchingNothing)
{
    for (bool made : {false, true}) {
        SCOPED_TRACE(made ? "output/ made by the first run" : "output/ of an earlier run");
        const ScratchDir signals("korvat_rundir_signals_");
        const ScratchDir shared("korvat_rundir_shared_");
        EarlierRunDir first;
        first.linkScript("lucasOneAgent.py");
        standInWaiting(first, signals.path().string());
        moveOutputTo(first, shared.path());
        fs::remove_all(first.path() / "output");
        if (!made)
            fs::create_directory_symlink(shared.path(), first.path() / "output");
        const fs::path output = made ? first.path() / "output" : shared.path();
        EarlierRunDir second;
        second.linkScripts();
        fs::remove_all(second.path() / "output");
        std::thread firstRun([&] { first.run(bounded()); });
        const bool started = waitFor(signals.path() / "started");
        fs::create_directory_symlink(output, second.path() / "output");
        const auto during = snapshot(output);
        const auto secondBefore = snapshot(second.path());

        const int status = second.run(bounded());

        const auto after = snapshot(output);
        writeFile(signals.path() / "go", "");
        firstRun.join();
        ASSERT_TRUE(started);
        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        const std::regex refusal("another run \\(process [0-9]+\\) is using output/\n");
        EXPECT_TRUE(std::regex_match(second.out(), refusal)) << second.out();
        EXPECT_EQ(after, during);
        EXPECT_EQ(snapshot(second.path()), secondBefore);
        EXPECT_EQ(first.out(), std::string(genMarkovFailed) + "\n");
    }
}

// What a run needs from its surroundings is checked before the earlier run
// is touched; a fault is one line that names the path.
TEST(RunDirectory, SurroundingsThatCannotServeTheRunAreRefusedTouchingNothing)
{
    struct Row {
        const char* what;
        std::string readOnly;  // a folder mounted read-only for the run, or ""
        std::function<void(const EarlierRunDir&)> spoil;
        std::string line;
    };
    const auto nothing = [](const EarlierRunDir&) {};
    std::vector<Row> rows = {
        {"a file named output", "",
         [](const EarlierRunDir& work) {
             fs::remove_all(work.path() / "output");
             writeFile(work.path() / "output", "the user's own\n");
         },
         "output: Not a directory. Cannot write to directory, aborting."},
        {"a read-only output/", "output", nothing,
         "output: Read-only file system. Cannot write to directory, aborting."},
        {"a read-only logs/", "logs", nothing,
         "logs: Read-only file system. Cannot write to directory, aborting."},
        {"a folder in place of the plotting log", "",
         [](const EarlierRunDir& work) {
             fs::remove(work.path() / "logs/gnuplot.log");
             fs::create_directory(work.path() / "logs/gnuplot.log");
         },
         "cannot write logs/gnuplot.log: Is a directory"},
        {"no gnuplot", "",
         [](const EarlierRunDir&) { setenv("PATH", "/nonexistent-korvat-dir", 1); },
         "Can't find gnuplot neither in PATH nor in \"/usr/local/bin/\""},
    };
    // A gnuplot there is found before PATH is read: no last row here.
    if (access("/usr/local/bin/gnuplot", X_OK) == 0)
        rows.pop_back();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const SavedPath path;
        EarlierRunDir work;
        work.linkScripts();
        row.spoil(work);
        const auto before = snapshot(work.path());
        if (!row.readOnly.empty() && !mountReadOnly(work.path() / row.readOnly))
            GTEST_SKIP() << "cannot bind a read-only mount in a private mount namespace";

        const int status = work.run(bounded());

        if (!row.readOnly.empty())
            umount2((work.path() / row.readOnly).c_str(), MNT_DETACH);
        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        EXPECT_EQ(work.out(), row.line + "\n");
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

TEST(RunDirectory, ASecondRunInTheSameDirectoryIsRefusedTouchingNothing)
{
    EarlierRunDir work;
    work.linkScript("lucasOneAgent.py");
    standInWaiting(work, ".");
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

// The lock file of output/ stays: removed while the run holds it, it would
// let a second run in.
TEST(RunDirectory, TheCleanUpLeavesOnlyTheMomentsTheLockAndTheUsersOwnFiles)
{
    const CleanUpRunDir work;
    writeFile(work.path() / "simulation.out", "the user's own\n");

    const int status = work.run(bounded());

    ASSERT_TRUE(exitedCleanly(status)) << work.out();
    EXPECT_EQ(readFile(work.path() / "simulation.out"), "the user's own\n");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(work.path() / "output"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".korvat-lock", "simulation.out"}));
    EXPECT_NE(readFile(work.path() / "output/simulation.out").find("AC_gC_agent0(year):  "),
              std::string::npos);
}

// A run whose iterations ran out (status 2) is no solution: the clean-up
// does not run, and output/pol/, to continue from, stays with the rest.
TEST(RunDirectory, TheCleanUpFollowsOnlyARunThatConverged)
{
    const CleanUpRunDir work;
    Economy economy = quickEconomy();
    economy.cleanUp = true;
    economy.maxIter = 1;
    work.writeParameters(economy.parameterFile());

    const int status = work.run(bounded());

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "wait status " << status;
    for (const char* kept : {"output/pol/C_0_0.pol", "output/pol/QA_1.pol", "output/convergence.out",
                             "output/FinalPolicy.out", "output/logs/korvat_main.log"})
        EXPECT_TRUE(fs::exists(work.path() / kept)) << kept;
}

// The file that holds korvat's own standard output or error, wherever a job
// puts it (a batch system's -o logs/%j.out), is never set aside or removed
// with the earlier run, nor by the clean-up: it keeps the whole record of
// the run, and what the job writes after it. Refused, the run puts the
// earlier run back around it.
TEST(RunDirectory, TheFileOfItsOwnOutputIsKeptWhereverItLies)
{
    struct Row {
        std::string job;  // "korvat" stands for the program
        std::vector<std::string> files;
        std::string accepted;  // the last line of the run in the first file
        std::string refused;
    };
    const std::string ended = "main ended";
    const std::vector<Row> rows = {
        {"exec > logs/run.log 2>&1; korvat", {"logs/run.log"}, ended, genMarkovFailed},
        {"exec > output/run.log 2> logs/run.err; korvat", {"output/run.log", "logs/run.err"}, ended,
         genMarkovFailed},
        {"exec > output/logs/run.log 2>&1; korvat", {"output/logs/run.log"}, ended, genMarkovFailed},
        {"exec > logs/job.out 2>&1; korvat; echo status $?", {"logs/job.out"}, "status 0",
         "status 134"},
    };
    // Accepted, accepted with the clean-up, refused.
    const std::vector<std::pair<bool, bool>> endings = {{true, false}, {true, true}, {false, false}};
    for (const Row& row : rows)
        for (const auto& [accepted, cleanUp] : endings) {
                SCOPED_TRACE(row.job + (accepted ? ", accepted" : ", refused") +
                             (cleanUp ? ", clean-up" : ""));
                EarlierRunDir work;
                work.linkScripts();
                Economy economy = quickEconomy();
                economy.cleanUp = cleanUp;
                work.writeParameters(economy.parameterFile());
                if (!accepted)
                    work.standIn("genMarkov.py", "exit 1");
                const auto before = snapshot(work.path());
                std::string job = row.job;
                job.replace(job.find("korvat"), 6, "'" KORVAT_BINARY "'");

                std::system(("cd '" + work.path().string() + "' && " + job).c_str());

                // The shell may add its own line on the abort.
                const std::vector<std::string> lines = readLines(work.path() / row.files[0]);
                const std::string last = accepted ? row.accepted : row.refused;
                EXPECT_NE(std::find(lines.begin(), lines.end(), last), lines.end()) << last;
                auto after = snapshot(work.path());
                for (const std::string& file : row.files)
                    EXPECT_EQ(after.erase(file), 1u) << file;
                if (!accepted)
                    EXPECT_EQ(after, before);
                else
                    EXPECT_NE(after.at("output/simulation.out"), before.at("output/simulation.out"));
            }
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
    if (!privateMounts())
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
    for (bool earlierRun : {true, false}) {
        SCOPED_TRACE(earlierRun ? "an earlier run" : "a fresh directory");
        ScratchDir outside("korvat_rundir_outside_");
        EarlierRunDir work;
        work.linkScripts();
        if (!earlierRun) {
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
        EXPECT_EQ(readFile(outside.path() / "out"),
                  "output: Read-only file system. Cannot write to directory, aborting.\n");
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
