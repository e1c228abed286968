#include "fatalError.h"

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

}  // namespace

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
    std::cout << withSources(message) << std::endl;
    std::abort();
}

#endif
