#include "interruption.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "fatalError.h"

namespace {

// Everything the handler reads lives in fixed tables, since a signal
// handler may not allocate.
struct ChildSlot {
    volatile pid_t pid;
    const char* volatile name;
};
const int maxChildren = 64;
ChildSlot children[maxChildren];

// A slot is in use while its first byte is not 0; that byte is written last.
const int maxTemporaryFiles = 1024;
const int maxPathLength = 64;
char temporaryFiles[maxTemporaryFiles][maxPathLength];

volatile sig_atomic_t caught = 0;
const char* volatile interrupted = "korvat";
const char* const interruptedBy = " was interrupted by signal ";

// A child that has not ended within this time of SIGTERM gets SIGKILL.
const int termWaitSteps = 500;
const long termWaitStepNanoseconds = 10000000L;

void endChildren()
{
    for (const ChildSlot& child : children)
        if (child.pid > 0)
            kill(child.pid, SIGTERM);
}

void reap(pid_t pid)
{
    const timespec step = {0, termWaitStepNanoseconds};
    for (int i = 0; i < termWaitSteps; ++i) {
        const pid_t ended = waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return;
        nanosleep(&step, nullptr);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void waitForChildren()
{
    for (ChildSlot& child : children) {
        const pid_t pid = child.pid;
        if (pid <= 0)
            continue;
        reap(pid);
        child.pid = 0;
    }
}

void removeTemporaryFiles()
{
    for (char* path : temporaryFiles)
        if (path[0] != '\0')
            unlink(path);
}

// "<what> was interrupted by signal <n>" and a line end, built without
// allocating; when standard output cannot take it, standard error gets it.
void writeInterruptionLine(int signal)
{
    char line[160];
    std::size_t length = 0;
    const auto append = [&](const char* text) {
        for (; *text != '\0' && length < sizeof line - 1; ++text)
            line[length++] = *text;
    };
    char digits[12];
    int n = 0;
    for (int value = signal; value > 0 || n == 0; value /= 10)
        digits[n++] = static_cast<char>('0' + value % 10);
    append(interrupted);
    append(interruptedBy);
    while (n > 0 && length < sizeof line - 1)
        line[length++] = digits[--n];
    line[length++] = '\n';
    if (write(STDOUT_FILENO, line, length) != static_cast<ssize_t>(length))
        (void)!write(STDERR_FILENO, line, length);
}

// Inside the handler only what a signal handler may do: ending and waiting
// for processes, deleting files and writing the line. The children are
// waited for here in either case, so that one that does not end on SIGTERM
// is killed and no wait of the run's own hangs on it.
void onInterruption(int signal)
{
    if (caught != 0)
        return;
    caught = signal;
    for (const ChildSlot& child : children)
        if (child.pid > 0) {
            interrupted = child.name;
            break;
        }
    endChildren();
    waitForChildren();
    removeTemporaryFiles();
    if (hasFatalCleanup())
        return;
    writeInterruptionLine(signal);
    endBySignal(signal);
}

}  // namespace

sigset_t interruptionSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : interruptingSignals)
        sigaddset(&set, signal);
    return set;
}

bool isIgnored(int signal)
{
    struct sigaction current;
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void installInterruptionHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterruption;
    action.sa_mask = interruptionSignals();
    action.sa_flags = SA_RESTART;
    for (int signal : interruptingSignals)
        if (!isIgnored(signal))
            sigaction(signal, &action, nullptr);
}

int interruptingSignal() { return caught; }

std::string interruptionLine(const std::string& what, int signal)
{
    return what + interruptedBy + std::to_string(signal);
}

std::string interruptionLine() { return interruptionLine(interrupted, caught); }

void stopIfInterrupted()
{
    if (caught != 0)
        fatalSignal(interruptionLine(), caught);
}

void endBySignal(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    // A quit would leave a core file in the working directory.
    if (signal == SIGQUIT) {
        const rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), signal);
    _exit(128 + signal);
}

void noteChildStarted(pid_t pid, const char* name)
{
    for (ChildSlot& child : children)
        if (child.pid <= 0) {
            child.name = name;
            child.pid = pid;
            return;
        }
}

void noteChildEnded(pid_t pid)
{
    for (ChildSlot& child : children)
        if (child.pid == pid)
            child.pid = 0;
}

void noteTemporaryFile(const char* path)
{
    if (path[0] == '\0' || std::strlen(path) >= static_cast<std::size_t>(maxPathLength))
        return;
    for (char* slot : temporaryFiles)
        if (slot[0] == '\0') {
            std::strcpy(slot + 1, path + 1);
            slot[0] = path[0];
            return;
        }
}

void forgetTemporaryFile(const char* path)
{
    for (char* slot : temporaryFiles)
        if (slot[0] != '\0' && std::strcmp(slot, path) == 0)
            slot[0] = '\0';
}

InterruptionHold::InterruptionHold()
{
    const sigset_t held = interruptionSignals();
    sigprocmask(SIG_BLOCK, &held, &previous);
}

InterruptionHold::~InterruptionHold() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
