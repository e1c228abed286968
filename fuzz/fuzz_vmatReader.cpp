// Feeds arbitrary text to the matrix text block reader. Malformed blocks must
// end in a fatal error; a matrix that is read must survive a write and a
// second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fatalError.h"
#include "vmat.h"

namespace {

void expectRoundTrip(const vmat<double>& m)
{
    std::ostringstream written;
    written.precision(17);
    written << m;
    std::istringstream again(written.str());
    vmat<double> back;
    again >> back;
    if (back.getNRows() != m.getNRows() || back.getNCols() != m.getNCols())
        std::abort();
    for (int i = 0; i < m.getNRows(); ++i)
        for (int j = 0; j < m.getNCols(); ++j)
            if (back(i, j) != m(i, j))
                std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    vmat<double> m;
    try {
        in >> m;
    } catch (const FatalErrorException&) {
        return 0;
    }
    if (m.getNRows() < 1 || m.getNCols() < 1)
        std::abort();
    expectRoundTrip(m);
    return 0;
}
