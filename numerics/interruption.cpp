#include "interruption.h"

#include <initializer_list>

sigset_t interruptionSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, signal);
    return set;
}

InterruptionHold::InterruptionHold()
{
    const sigset_t held = interruptionSignals();
    sigprocmask(SIG_BLOCK, &held, &previous);
}

InterruptionHold::~InterruptionHold() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
