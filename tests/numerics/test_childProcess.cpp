#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "childProcess.h"
#include "numerics/scratchDir.h"

// The processes a run starts: how one that cannot be run ends, and what it
// starts with.

namespace {

namespace fs = std::filesystem;

// Runs argv as a child and waits for it; its wait status. What it writes on
// standard error goes to the file err.
int runChild(const std::vector<std::string>& argv, const fs::path& err)
{
    const int saved = dup(STDERR_FILENO);
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDERR_FILENO);
    close(file);
    const pid_t pid = startChild(argv, "child");
    dup2(saved, STDERR_FILENO);
    close(saved);
    return pid < 0 ? -1 : waitChild(pid);
}

// As a shell reports a command it cannot run: 127 for one that is not
// there, 126 for one that is there but cannot be run, with the reason on
// standard error.
TEST(ChildProcess, AProgramThatCannotBeRunEndsAsAShellReportsIt)
{
    const ScratchDir dir("korvat_child_");
    const fs::path notExecutable = dir.path() / "notExecutable";
    writeFile(notExecutable, "#!/bin/sh\n");
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    // Scripts that are there and may be executed, whose interpreter cannot be run.
    const fs::path noInterpreter = dir.path() / "noInterpreter.py";
    writeScript(noInterpreter, "");
    writeFile(noInterpreter, "#! /usr/bin/korvat-test-python9 -u\nprint(1)\n");
    const fs::path plainInterpreter = dir.path() / "plainInterpreter";
    writeScript(plainInterpreter, "");
    writeFile(plainInterpreter, "#!" + notExecutable.string() + "\n");
    struct Row {
        std::string program;
        int status;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {(dir.path() / "missing").string(), 127, "No such file or directory"},
        {"korvat-test-no-such-program", 127, "No such file or directory"},
        {notExecutable.string(), 126, "Permission denied"},
        {dir.path().string(), 126, "Permission denied"},
        {noInterpreter.string(), 127,
         "its interpreter /usr/bin/korvat-test-python9 cannot be run: No such file or directory"},
        {plainInterpreter.string(), 126,
         "its interpreter " + notExecutable.string() + " cannot be run: Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        const int status = runChild({row.program}, dir.path() / "err");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.status) << "status " << status;
        EXPECT_EQ(readFile(dir.path() / "err"), row.program + ": " + row.reason + "\n");
    }
}

// The signal's bit in the mask of a SigIgn line of /proc/<pid>/status.
bool ignoredIn(const std::string& line, int signal)
{
    const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

// korvat ignores SIGPIPE for itself; a child gets its default action. A
// signal that korvat was started to ignore stays ignored. The terminal's
// SIGTTIN and SIGTTOU are ignored, since the child is never the terminal's
// foreground: it leads a process group of its own.
TEST(ChildProcess, AChildLeadsAGroupOfItsOwnWithTheSignalsKorvatInherited)
{
    const ScratchDir dir("korvat_child_");
    const fs::path noted = dir.path() / "ignored";
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    const pid_t pid = startChild(
        {"/bin/sh", "-c", "grep ^SigIgn: /proc/$$/status > '" + noted.string() + "'"}, "child");
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(getpgid(pid), pid);
    const int status = waitChild(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string line = readFile(noted);
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    EXPECT_FALSE(ignoredIn(line, SIGPIPE));
    EXPECT_FALSE(ignoredIn(line, SIGTERM));
    EXPECT_TRUE(ignoredIn(line, SIGHUP));
    EXPECT_TRUE(ignoredIn(line, SIGTTIN));
    EXPECT_TRUE(ignoredIn(line, SIGTTOU));
}

}  // namespace
