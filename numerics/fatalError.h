#ifndef FATALERROR_H
#define FATALERROR_H

#include <stdexcept>
#include <string>

// Ends the program the way every detected failure does: the message as one
// line on standard output (flushed, so it survives the abort), then abort().
// Built with KORVAT_FATAL_THROWS (only the fuzz and corpus-replay targets
// are), it throws FatalErrorException carrying the message instead, so one
// process can go on to the next input.
[[noreturn]] void fatalError(const std::string& message);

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
