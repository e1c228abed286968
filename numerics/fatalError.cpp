#include "fatalError.h"

#include <cstdlib>
#include <iostream>

#ifdef KORVAT_FATAL_THROWS

void fatalError(const std::string& message)
{
    throw FatalErrorException(message);
}

#else

void fatalError(const std::string& message)
{
    std::cout << message << std::endl;
    std::abort();
}

#endif
