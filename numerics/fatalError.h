#ifndef FATALERROR_H
#define FATALERROR_H

#include <string>

// Ends the program the way every detected failure does: the message as one
// line on standard output (flushed, so it survives the abort), then abort().
[[noreturn]] void fatalError(const std::string& message);

#endif
