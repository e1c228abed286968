// Feeds arbitrary text to the parameter-file line readers, taking its lines
// in turn as integer, real and text lines, as the parameter file mixes them.
// The readers have no fatal path: every line yields a value.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "initialisation.h"

// The progress log belongs to the program's entry unit, which is not linked
// here; the line readers never log.
log4cpp::Category* p_main_logger = nullptr;

namespace {

void expectTrimmed(const std::string& value)
{
    if (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                           std::isspace(static_cast<unsigned char>(value.back()))))
        std::abort();
}

void readAllLines(std::ifstream& in)
{
    for (int k = 0; in; ++k) {
        if (k % 3 == 0)
            nextValueInt(in);
        else if (k % 3 == 1)
            nextValueDouble(in);
        else
            expectTrimmed(nextValueString(in));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The readers take a file stream; pointing its stream buffer at the
    // input's text spares a file per run.
    std::stringbuf text(std::string(reinterpret_cast<const char*>(data), size), std::ios::in);
    std::ifstream in;
    in.std::ios::rdbuf(&text);
    readAllLines(in);
    return 0;
}
