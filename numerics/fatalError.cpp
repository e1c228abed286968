#include "fatalError.h"

#include "interruption.h"

#include <cstdlib>
#include <iostream>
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

// The line on standard output, or on standard error when standard output
// cannot take it; then the registered clean-up, at most once (cleared first:
// a clean-up that fails ends in fatalError itself). The caller holds back
// interruptions until the process has ended, so that none cuts the clean-up
// short or adds a line of its own.
void tellAndCleanUp(const std::string& line)
{
    if (!(std::cout << line << std::endl))
        std::cerr << line << std::endl;
    void (*cleanup)() = registeredCleanup;
    registeredCleanup = nullptr;
    if (cleanup)
        cleanup();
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
    const InterruptionHold hold;
    tellAndCleanUp(withSources(message));
    std::abort();
}

#endif

void fatalSignal(const std::string& message, int signal)
{
    const InterruptionHold hold;
    tellAndCleanUp(message);
    endBySignal(signal);
}
