// Feeds arbitrary text to the policy-text reader of Smolyak. Malformed texts
// must end in a fatal error; an interpolant that is read must evaluate, and
// must survive a write and a second read with the same grid and values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <sstream>
#include <string>

#include "fatalError.h"
#include "smolyak.h"
#include "vec.h"

namespace {

// Grids beyond the program's size budget go to the reader, which must refuse
// them before building anything. Within the budget a grid may still take
// minutes to build (the coefficients cost the square of a sub-grid's
// points); past these smaller sizes the fuzzer would only time out.
const double fuzzGridPoints = 4097;
const double fuzzIndexWalkTuples = 1e6;

bool gridTooSlowToFuzz(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    int d = 0;
    int mu = 0;
    std::getline(in, line);
    std::istringstream dLine(line);
    std::getline(in, line);
    std::istringstream muLine(line);
    if (!(dLine >> d) || !(muLine >> mu))
        return false;
    // The points are counted only for a walk within the budget, which keeps
    // the count cheap.
    const double tuples = Smolyak::indexWalkTupleCount(d, mu);
    if (tuples > Smolyak::maxIndexWalkTuples)
        return false;
    const double points = Smolyak::gridPointCount(d, mu);
    return points <= Smolyak::maxGridPoints && (points > fuzzGridPoints || tuples > fuzzIndexWalkTuples);
}

void expectSameInterpolant(const Smolyak& a, const Smolyak& b)
{
    if (a.getD() != b.getD() || a.getMu() != b.getMu() || a.getExtrapolationMode() != b.getExtrapolationMode())
        std::abort();
    for (int i = 0; i < a.getD(); ++i)
        if (a.getBounds()(i, 0) != b.getBounds()(i, 0) || a.getBounds()(i, 1) != b.getBounds()(i, 1))
            std::abort();
    const std::list<vec<double> >& pa = a.getMemo().getEntries();
    const std::list<vec<double> >& pb = b.getMemo().getEntries();
    if (pa.size() != pb.size())
        std::abort();
    for (auto ia = pa.begin(), ib = pb.begin(); ia != pa.end(); ++ia, ++ib)
        if ((*ia)(a.getD()) != (*ib)(a.getD()))
            std::abort();
}

void expectRoundTrip(const Smolyak& s)
{
    std::ostringstream written;
    written.precision(17);
    written << s;
    std::istringstream again(written.str());
    Smolyak back;
    again >> back;
    expectSameInterpolant(s, back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (gridTooSlowToFuzz(text))
        return 0;
    std::istringstream in(text);
    Smolyak s;
    try {
        in >> s;
    } catch (const FatalErrorException&) {
        return 0;
    }
    vec<double> corner(s.getD());
    for (int i = 0; i < s.getD(); ++i)
        corner(i) = s.getBounds()(i, 0);
    s(corner);
    expectRoundTrip(s);
    return 0;
}
