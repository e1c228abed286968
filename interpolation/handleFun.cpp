/*
 * Keeps point values in a list sorted by compareEntries: find walks from the front to the matching
 * entry or the place to insert, operator() returns a stored value or evaluates and inserts there,
 * and position reports the index of a stored point. setEntries and setValues replace entries or
 * values directly, without sorting.
 */
#include "handleFun.h"

#include "fatalError.h"

namespace
{
// Coordinates closer than this count as equal, so points a rounding apart share one entry.
const double compareTolerance = 1e-14;
}

int compareEntries(vec<double> const& a, vec<double> const& b)
{
    for (int i = 0; i < static_cast<int>(a.size()); ++i)
    {
        // The first coordinate that differs beyond the tolerance decides; e.g. (0.5, 2) against
        // (0.5, 1) gives 1 at i = 1.
        if (a(i) > b(i) + compareTolerance)
            return 1;
        if (b(i) > a(i) + compareTolerance)
            return -1;
    }
    return 0;
}

HandleFun::HandleFun() : f(nullptr), dim(0) {}

HandleFun::HandleFun(PointFun f, int dim) : f(f), dim(dim) {}

// The walk from the front to the first entry that x does not exceed;
// comparison is compareEntries(x, entry), 1 past the last entry.
HandleFun::Found HandleFun::find(vec<double> const& x) const
{
    Found found = {entries.begin(), 0, 1};
    for (; found.entry != entries.end(); ++found.entry, ++found.position)
    {
        found.comparison = compareEntries(x, *found.entry);
        if (found.comparison <= 0)
            return found;
    }
    return found;
}

double HandleFun::operator()(vec<double> const& x)
{
    const Found found = find(x);
    if (found.comparison == 0)
        return (*found.entry)(dim);
    double value = evaluate(x);
    // Inserting before the first entry not smaller than x keeps the list sorted.
    entries.insert(found.entry, makeEntry(x, value));
    return value;
}

int HandleFun::position(vec<double> const& x) const
{
    const Found found = find(x);
    return found.comparison == 0 ? found.position : -1;
}

double HandleFun::evaluate(vec<double> const& x) const
{
    if (f == nullptr)
        fatalError("Error: HandleFun: no function to evaluate a point that is not stored.");
    return f(x, nullptr);
}

vec<double> HandleFun::makeEntry(vec<double> const& x, double value) const
{
    vec<double> entry(dim + 1);
    for (int i = 0; i < dim; ++i)
        entry(i) = x(i);
    entry(dim) = value;
    return entry;
}

std::ostream& HandleFun::showEntries(std::ostream& os) const
{
    for (std::list<vec<double> >::const_iterator it = entries.begin(); it != entries.end(); ++it)
        os << *it << std::endl;
    os << std::endl;
    return os;
}

std::list<vec<double> > const& HandleFun::getEntries() const
{
    return entries;
}

void HandleFun::setEntries(std::list<vec<double> > const& newEntries)
{
    entries = newEntries;
}

void HandleFun::setValues(vec<double> const& values)
{
    // Values go to entries in list order, so values needs at least as many elements as there are
    // entries.
    int r = 0;
    for (vec<double>& entry : entries)
        entry(dim) = values(r++);
}
