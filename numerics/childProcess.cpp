#include "childProcess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "interruption.h"

namespace {

void writeError(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

// Leaves the child its standard input, output and error (the pipe from
// korvat, if any, already on standard input) and nothing else, however a
// file was opened.
void closeInheritedFiles()
{
    if (close_range(3, ~0U, 0) == 0)
        return;
    rlimit files;
    rlim_t last = 1024;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        last = files.rlim_cur;
    for (rlim_t fd = 3; fd < last; ++fd)
        close(static_cast<int>(fd));
}

// A script that is there and may be executed but still cannot be run has an
// interpreter that cannot: "its interpreter /usr/bin/python9 cannot be run: "
// goes before the reason, which is the interpreter's. Only system calls,
// for the child between fork and exec.
void writeInterpreterProblem(const char* path, int reason)
{
    char line[256];
    const bool interpreterReason = reason == ENOENT || reason == EACCES || reason == ENOEXEC;
    const int fd = interpreterReason && std::strchr(path, '/') && access(path, X_OK) == 0
                       ? open(path, O_RDONLY | O_CLOEXEC)
                       : -1;
    if (fd < 0)
        return;
    const ssize_t size = read(fd, line, sizeof line - 1);
    close(fd);
    if (size < 2 || line[0] != '#' || line[1] != '!')
        return;
    line[size] = '\0';
    char* interpreter = line + 2 + std::strspn(line + 2, " \t");
    interpreter[std::strcspn(interpreter, " \t\r\n")] = '\0';
    writeError("its interpreter ");
    writeError(interpreter);
    writeError(" cannot be run: ");
}

// Between fork and exec: only system calls, nothing that allocates.
[[noreturn]] void becomeChild(char* const* argv, int input, pid_t parent)
{
    // A group of its own, which an interruption ends with all the child
    // starts in turn.
    if (setpgid(0, 0) != 0)
        _exit(126);
    if (input >= 0 && dup2(input, STDIN_FILENO) < 0)
        _exit(126);
    closeInheritedFiles();
    // Ends the child with korvat, also when korvat is killed outright;
    // SIGKILL, since a signal that korvat inherited ignored stays ignored.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(126);
    // korvat's handlers would end with exec, but a signal may come before.
    for (int signal : interruptingSignals)
        if (!isIgnored(signal))
            std::signal(signal, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    // In a group of its own the child is never the terminal's foreground:
    // reading the terminal, or writing to it under "stty tostop", would stop
    // it for good. The read fails instead, and the write goes through.
    std::signal(SIGTTIN, SIG_IGN);
    std::signal(SIGTTOU, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv);
    const int reason = errno;
    writeError(argv[0]);
    writeError(": ");
    writeInterpreterProblem(argv[0], reason);
    writeError(std::strerror(reason));
    writeError("\n");
    _exit(reason == ENOENT ? 127 : 126);
}

// Whether the child has ended and is not yet reaped, which keeps its
// process group's id taken.
bool endedUnreaped(pid_t pid)
{
    siginfo_t info;
    info.si_pid = 0;
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

pid_t startChild(const std::vector<std::string>& argv, const char* name, int* stdinWrite)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int ends[2] = {-1, -1};
    if (stdinWrite != nullptr && pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = getpid();
    pid_t pid = -1;
    {
        // An interruption between fork and exec would run korvat's handler
        // in the child; in korvat it must find the child noted.
        const InterruptionHold hold;
        pid = fork();
        if (pid == 0)
            becomeChild(args.data(), ends[0], parent);
        // As the child does, so that the group exists before either goes on.
        if (pid > 0) {
            setpgid(pid, pid);
            noteChildStarted(pid, name);
        }
    }
    if (stdinWrite != nullptr) {
        close(ends[0]);
        if (pid > 0)
            *stdinWrite = ends[1];
        else
            close(ends[1]);
    }
    return pid;
}

int waitChild(pid_t pid)
{
    siginfo_t info;
    while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    // The interruption handler, which may have reaped the child already,
    // must not find it noted once it is reaped.
    const InterruptionHold hold;
    int status = -1;
    if (endedUnreaped(pid)) {
        // Whatever the child left running in its group ends with it.
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    noteChildEnded(pid);
    return status;
}
