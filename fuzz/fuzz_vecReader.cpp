// Feeds arbitrary text to the vector reader. Input without a number must end
// in the reader's fatal error; anything read must survive a write and a
// second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fatalError.h"
#include "vec.h"

namespace {

void expectRoundTrip(const vec<double>& v)
{
    std::ostringstream written;
    written.precision(17);
    written << v;
    std::istringstream again(written.str());
    vec<double> back;
    again >> back;
    if (back.size() != v.size())
        std::abort();
    for (size_t k = 0; k < v.size(); ++k)
        if (back(static_cast<int>(k)) != v(static_cast<int>(k)))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    vec<double> v;
    try {
        in >> v;
    } catch (const FatalErrorException&) {
        return 0;
    }
    if (v.size() == 0 || !in.fail())
        std::abort();
    expectRoundTrip(v);
    return 0;
}
