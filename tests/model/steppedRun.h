#ifndef STEPPEDRUN_H
#define STEPPEDRUN_H

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "scratchRun.h"

// Runs of the program that a tracer stops at one step on the folders where
// the earlier run is set aside and discarded: a system call that makes,
// moves or removes an entry whose path runs through .korvat-earlier or
// .korvat-discarded.

// The path arguments of a system call that makes, moves or removes an
// entry: the index of its directory argument (-1 for the working directory)
// and of its path argument.
struct PathArgument {
    int dir;
    int path;
};

// The path argument of an open that may create its file, or none.
inline std::vector<PathArgument> ifCreating(unsigned long long flags, PathArgument argument)
{
    if ((flags & O_CREAT) == 0)
        return {};
    return {argument};
}

inline std::vector<PathArgument> changedPaths(const __ptrace_syscall_info& call)
{
    const auto& args = call.entry.args;
    switch (call.entry.nr) {
#ifdef SYS_rename
    case SYS_rename:
        return {{-1, 0}, {-1, 1}};
    case SYS_unlink:
    case SYS_rmdir:
    case SYS_mkdir:
    case SYS_creat:
        return {{-1, 0}};
    case SYS_open:
        return ifCreating(args[1], {-1, 0});
#endif
    case SYS_renameat:
    case SYS_renameat2:
        return {{0, 1}, {2, 3}};
    case SYS_unlinkat:
    case SYS_mkdirat:
        return {{0, 1}};
    case SYS_openat:
        return ifCreating(args[2], {0, 1});
    default:
        return {};
    }
}

// The text at address in the memory of the traced process pid.
inline std::string tracedString(pid_t pid, unsigned long long address)
{
    std::string text;
    for (;; address += sizeof(long)) {
        errno = 0;
        const long word = ptrace(PTRACE_PEEKDATA, pid, address, nullptr);
        if (errno != 0)
            return text;
        const char* bytes = reinterpret_cast<const char*>(&word);
        for (std::size_t i = 0; i < sizeof word; ++i) {
            if (bytes[i] == '\0')
                return text;
            text += bytes[i];
        }
    }
}

// The whole path that argument names in the system call of pid.
inline std::string tracedPath(pid_t pid, const __ptrace_syscall_info& call, PathArgument argument)
{
    const std::string path = tracedString(pid, call.entry.args[argument.path]);
    const int dir = argument.dir < 0 ? AT_FDCWD : static_cast<int>(call.entry.args[argument.dir]);
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code error;
    const std::filesystem::path base = std::filesystem::read_symlink(
        dir == AT_FDCWD ? process + "/cwd" : process + "/fd/" + std::to_string(dir), error);
    return path.rfind('/', 0) == 0 ? path : (base / path).string();
}

inline bool isStepOnKorvatsFolders(pid_t pid, const __ptrace_syscall_info& call)
{
    for (const PathArgument& argument : changedPaths(call)) {
        const std::string path = tracedPath(pid, call, argument);
        if (path.find("/.korvat-earlier") != std::string::npos ||
            path.find("/.korvat-discarded") != std::string::npos)
            return true;
    }
    return false;
}

// How a stepped run ended: its wait status, and the number of steps it
// entered; -1 steps where it could not be traced.
struct SteppedRun {
    int status;
    int steps;
};

// Sends signal to traced process pid as it enters step number `at` (from 0),
// leaves it to go on untraced and waits for its end.
inline SteppedRun signalAt(pid_t pid, int at, int signal)
{
    kill(pid, signal);
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    int status = 0;
    waitpid(pid, &status, 0);
    return {status, at + 1};
}

// Runs the program in work and sends it signal as it enters its step number
// `at`, before that step is made; a run with fewer steps runs to its end.
inline SteppedRun runStoppedAt(const RunDir& work, int at, int signal)
{
    const pid_t pid = work.start(bounded(), true);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status))
        return {status, -1};
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    int steps = 0;
    for (int pass = 0; ptrace(PTRACE_SYSCALL, pid, nullptr, pass) == 0 &&
                       waitpid(pid, &status, 0) == pid && WIFSTOPPED(status);) {
        const int stop = WSTOPSIG(status);
        pass = stop == SIGTRAP || stop == (SIGTRAP | 0x80) ? 0 : stop;
        __ptrace_syscall_info call = {};
        if (stop != (SIGTRAP | 0x80) ||
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0 ||
            call.op != PTRACE_SYSCALL_INFO_ENTRY || !isStepOnKorvatsFolders(pid, call))
            continue;
        if (steps == at)
            return signalAt(pid, at, signal);
        ++steps;
    }
    if (WIFSTOPPED(status))
        waitpid(pid, &status, 0);
    return {status, steps};
}

#endif
