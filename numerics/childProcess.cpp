#include "childProcess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "interruption.h"

namespace {

void writeError(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

// Between fork and exec: only system calls, nothing that allocates.
[[noreturn]] void becomeChild(char* const* argv, int input, pid_t parent)
{
    if (input >= 0 && dup2(input, STDIN_FILENO) < 0)
        _exit(126);
    // Ends the child with korvat, also when korvat is killed outright.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(126);
    // korvat's handlers would end with exec, but a signal may come before.
    for (int signal : interruptingSignals)
        if (!isIgnored(signal))
            std::signal(signal, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv);
    const int reason = errno;
    writeError(argv[0]);
    writeError(": ");
    writeError(std::strerror(reason));
    writeError("\n");
    _exit(reason == ENOENT ? 127 : 126);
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
        if (pid > 0)
            noteChildStarted(pid, name);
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
    int status = 0;
    pid_t ended = -1;
    while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    noteChildEnded(pid);
    return ended == pid ? status : -1;
}
