#ifndef INTERRUPTION_H
#define INTERRUPTION_H

#include <signal.h>

// The signals that interrupt a run: Ctrl-C, a hang-up, a quit and a batch
// system's time limit.
sigset_t interruptionSignals();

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
