#include "fatalError.h"

#include "interruption.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& sources()
{
    static std::vector<std::string> stack;
    return stack;
}

std::string withSources(const std::string& message)
{
    std::string text;
    for (const std::string& source : sources())
        text += (text.empty() ? "" : ", ") + source;
    return text.empty() ? message : text + ": " + message;
}

void (*volatile registeredCleanup)() = nullptr;

// Set while the registered clean-up runs: a fault inside it does not end the
// program on its own but joins the line of the fault that started it.
bool cleaningUp = false;

struct CleanUpFault {
    std::string message;
};

// Runs the registered clean-up at most once (cleared first); returns what it
// could not do, as the end of the fatal line, or "".
std::string cleanUp()
{
    void (*cleanup)() = registeredCleanup;
    registeredCleanup = nullptr;
    if (!cleanup)
        return "";
    cleaningUp = true;
    try {
        cleanup();
    } catch (const CleanUpFault& fault) {
        return "; the earlier run could not be put back: " + fault.message;
    }
    return "";
}

// Ends what the run started first, so that nothing of it writes into the
// working directory that the clean-up puts back. Then the clean-up, so that
// the earlier run is back before anything can hold the run: the line that
// follows, with what the clean-up could not do at its end, goes to standard
// output, or to standard error when standard output cannot take it, under
// the one deadline, so that a full pipe cannot keep the run from ending. The
// caller holds back interruptions until the process has ended, so that none
// cuts the clean-up short or adds a line of its own.
void endTheRun(const std::string& line)
{
    endWhatTheRunStarted();
    const std::string whole = line + cleanUp() + "\n";
    const WriteDeadline writing;
    if (!(std::cout << whole << std::flush))
        std::cerr << whole << std::flush;
}

}  // namespace

void setFatalCleanup(void (*cleanup)()) { registeredCleanup = cleanup; }

bool hasFatalCleanup() { return registeredCleanup != nullptr; }

FatalErrorSource::FatalErrorSource(const std::string& source) { sources().push_back(source); }

FatalErrorSource::~FatalErrorSource() { sources().pop_back(); }

#ifdef KORVAT_FATAL_THROWS

void fatalError(const std::string& message)
{
    throw FatalErrorException(withSources(message));
}

#else

void fatalError(const std::string& message)
{
    if (cleaningUp)
        throw CleanUpFault{message};
    const InterruptionHold hold;
    endTheRun(withSources(message));
    // A refusal is no crash: it leaves no core file in the working directory.
    preventCoreFile();
    std::abort();
}

#endif

void fatalSignal(const std::string& message, int signal)
{
    const InterruptionHold hold;
    endTheRun(message);
    endBySignal(signal);
}
