#include "interruption.h"

#include <sys/resource.h>
#include <sys/time.h>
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

// Every child's process group that has not ended within this time of the
// signal gets SIGKILL; one deadline for all of them.
const time_t endDeadlineSeconds = 5;
const long pollNanoseconds = 10000000L;

timespec now()
{
    timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

bool isBefore(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The one deadline of a run's end, set when the interruption comes, or when
// the fatal end begins.
volatile sig_atomic_t deadlineSet = 0;
timespec deadline;

const timespec& endDeadline()
{
    if (deadlineSet == 0) {
        deadline = now();
        deadline.tv_sec += endDeadlineSeconds;
        deadlineSet = 1;
    }
    return deadline;
}

// The time left until the deadline, at least a millisecond.
timeval timeLeft()
{
    const timespec end = endDeadline();
    const timespec current = now();
    const long long left =
        (end.tv_sec - current.tv_sec) * 1000000LL + (end.tv_nsec - current.tv_nsec) / 1000;
    const long long micros = left < 1000 ? 1000 : left;
    return {static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
}

void wakeUp(int) {}

// Reaps what of the group is korvat's own (the leader, and what korvat
// inherits as init) and tells whether any process of it is left. Asked only
// while the group is known to exist, so its id cannot have been reused.
bool groupLeft(pid_t group)
{
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    return kill(-group, 0) == 0;
}

// Waits for what of the group is korvat's own; the rest dies by SIGKILL
// without being waited for.
void killGroup(pid_t group)
{
    kill(-group, SIGKILL);
    pid_t ended = 0;
    do
        ended = waitpid(-group, nullptr, 0);
    while (ended > 0 || (ended < 0 && errno == EINTR));
}

void killChildGroups()
{
    for (ChildSlot& child : children)
        if (child.pid > 0) {
            killGroup(child.pid);
            child.pid = 0;
        }
}

// Forgets every child whose group has ended; whether one is left.
bool anyGroupLeft()
{
    bool left = false;
    for (ChildSlot& child : children)
        if (child.pid > 0) {
            if (groupLeft(child.pid))
                left = true;
            else
                child.pid = 0;
        }
    return left;
}

// SIGTERM to every child's group, then SIGKILL to the groups left at the
// one deadline.
void endChildGroups()
{
    for (const ChildSlot& child : children)
        if (child.pid > 0)
            kill(-child.pid, SIGTERM);
    const timespec step = {0, pollNanoseconds};
    while (anyGroupLeft() && isBefore(now(), endDeadline()))
        nanosleep(&step, nullptr);
    killChildGroups();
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
    const WriteDeadline writing;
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
    endDeadline();
    for (const ChildSlot& child : children)
        if (child.pid > 0) {
            interrupted = child.name;
            break;
        }
    endChildGroups();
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

void endWhatTheRunStarted()
{
    endDeadline();
    killChildGroups();
    removeTemporaryFiles();
}

void preventCoreFile()
{
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

void endBySignal(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    // A quit would leave a core file in the working directory.
    preventCoreFile();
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

WriteDeadline::WriteDeadline()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = wakeUp;
    sigaction(SIGALRM, &action, &previousAction);
    // Once the deadline is past, every 10 ms, so that a write that blocks
    // just after one alarm is still cut short.
    const itimerval alarms = {{0, pollNanoseconds / 1000}, timeLeft()};
    setitimer(ITIMER_REAL, &alarms, &previousTimer);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm, &previousMask);
}

WriteDeadline::~WriteDeadline()
{
    setitimer(ITIMER_REAL, &previousTimer, nullptr);
    sigaction(SIGALRM, &previousAction, nullptr);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
}

InterruptionHold::InterruptionHold()
{
    const sigset_t held = interruptionSignals();
    sigprocmask(SIG_BLOCK, &held, &previous);
}

InterruptionHold::~InterruptionHold() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
