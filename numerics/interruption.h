#ifndef INTERRUPTION_H
#define INTERRUPTION_H

#include <signal.h>
#include <sys/time.h>
#include <sys/types.h>

#include <string>

// A run ends the same way on SIGINT, SIGTERM, SIGHUP or SIGQUIT, whether it
// was computing, waiting for a generator script or drawing with gnuplot: the
// process group of every child it started is ended, with whatever the child
// started in turn, the earlier run is put back while the input is not yet
// accepted, one line says what was interrupted ("./genMarkov.py was
// interrupted by signal 15"), and the process ends by the signal, which a
// shell reports as 128 + the signal.

// The signals that interrupt a run: Ctrl-C, a batch system's time limit, a
// hang-up and a quit.
inline const int interruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
sigset_t interruptionSignals();

// Whether the signal is ignored, as nohup has a hang-up ignored and a shell
// Ctrl-C for a command started in the background.
bool isIgnored(int signal);

// Installs the handler of the interrupting signals that are not ignored:
// one ignored when korvat starts stays ignored, for its children too. While
// a fatal clean-up is registered (setFatalCleanup), the handler ends the
// children and leaves the rest to the next stopIfInterrupted, since putting
// the earlier run back cannot be done inside a signal handler; otherwise it
// ends the run at once.
void installInterruptionHandler();

// Ends the run as interrupted, with the registered fatal clean-up, when an
// interrupting signal has come; called between the steps of a run and while
// waiting for a child.
void stopIfInterrupted();

// The signal that has come, or 0.
int interruptingSignal();

// "<what> was interrupted by signal <n>".
std::string interruptionLine(const std::string& what, int signal);

// What the run ends with once interrupted: the line that names the child
// that was running, or korvat.
std::string interruptionLine();

// Ends what the run started, at once: every child's process group gets
// SIGKILL and the child is waited for, and the data files handed to gnuplot
// are deleted; the one deadline of the end starts. For a run that ends on a
// fault. Safe inside a signal handler.
void endWhatTheRunStarted();

// Sets the core-file limit to 0: a deliberate end leaves no core file in
// the working directory. Safe inside a signal handler.
void preventCoreFile();

// Ends the process by signal with its default action, the way a shell
// expects an interrupted program to end (Ctrl-C: 130), without a core file.
// Safe inside a signal handler.
[[noreturn]] void endBySignal(int signal);

// The children of a run, each the leader of a process group of its own. An
// interruption sends SIGTERM to every group, and SIGKILL to the groups left
// five seconds after the signal, one deadline for all; it waits for every
// child. name is what the interruption line calls the child; it must live
// as long as the child.
void noteChildStarted(pid_t pid, const char* name);
void noteChildEnded(pid_t pid);

// The data files handed to gnuplot, which an interruption and a fatal end
// delete. A path must be shorter than 64 bytes to be noted.
void noteTemporaryFile(const char* path);
void forgetTemporaryFile(const char* path);

// While one lives, a write that a full pipe or a stopped terminal holds is
// cut short (it fails with EINTR) once the one deadline of the run's end is
// past: five seconds after the interruption, or after the fatal end began.
// So the last line of a run can never keep it from ending. The real-time
// timer and SIGALRM are korvat's meanwhile, and given back after. Safe
// inside a signal handler.
class WriteDeadline {
public:
    WriteDeadline();
    ~WriteDeadline();
    WriteDeadline(const WriteDeadline&) = delete;
    WriteDeadline& operator=(const WriteDeadline&) = delete;

private:
    struct sigaction previousAction;
    sigset_t previousMask;
    itimerval previousTimer;
};

// While one lives, the interrupting signals wait, so that a step on the
// working directory that must not stop half-way (moving the earlier run
// aside or back) is finished first; they arrive when the hold ends.
class InterruptionHold {
public:
    InterruptionHold();
    ~InterruptionHold();
    InterruptionHold(const InterruptionHold&) = delete;
    InterruptionHold& operator=(const InterruptionHold&) = delete;

private:
    sigset_t previous;
};

#endif
