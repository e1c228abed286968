#include "fatalError.h"

#include <cstdlib>
#include <iostream>

void fatalError(const std::string& message)
{
    std::cout << message << std::endl;
    std::abort();
}
