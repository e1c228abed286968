#ifndef FATALERROR_H
#define FATALERROR_H

#include <stdexcept>
#include <string>

// Ends the program the way every detected failure does: what the run
// started is ended (its children and gnuplot's data files), the message goes
// to standard output (flushed, so it survives the abort; on standard error
// when standard output cannot take it), then the registered clean-up, then
// the end of the line, then abort() without a core file.
// Built with KORVAT_FATAL_THROWS (only the fuzz and corpus-replay targets
// are), it throws FatalErrorException carrying the message instead, so one
// process can go on to the next input.
[[noreturn]] void fatalError(const std::string& message);

// Ends the program like fatalError, but by signal with its default action,
// the way a shell expects an interrupted program to end (Ctrl-C: 130). The
// message says what was interrupted, wherever it was, so it is shown
// without the sources of FatalErrorSource.
[[noreturn]] void fatalSignal(const std::string& message, int signal);

// Registers what a fatal error does before abort() (null for nothing): a run
// puts back the earlier run's results while its own input is not yet
// accepted. The clean-up runs at most once. A fatal error inside it does not
// end the program on its own: its message ends the one line, after "; the
// earlier run could not be put back: ".
void setFatalCleanup(void (*cleanup)());

// Whether a clean-up is registered; safe inside a signal handler.
bool hasFatalCleanup();

// While one lives, every fatal message starts with its source and ": ", so a
// fault found deep inside a reader still names the file being read. Nested
// sources join with ", " (outermost first).
class FatalErrorSource {
public:
    explicit FatalErrorSource(const std::string& source);
    ~FatalErrorSource();
    FatalErrorSource(const FatalErrorSource&) = delete;
    FatalErrorSource& operator=(const FatalErrorSource&) = delete;
};

class FatalErrorException : public std::runtime_error {
public:
    explicit FatalErrorException(const std::string& message) : std::runtime_error(message) {}
};

#endif
