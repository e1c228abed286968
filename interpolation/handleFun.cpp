#include "handleFun.h"

#include "fatalError.h"

namespace
{
const double compareTolerance = 1e-14;
}

int compareEntries(vec<double> const& a, vec<double> const& b)
{
    for (int i = 0; i < static_cast<int>(a.size()); ++i)
    {
        if (a(i) > b(i) + compareTolerance)
            return 1;
        if (b(i) > a(i) + compareTolerance)
            return -1;
    }
    return 0;
}

HandleFun::HandleFun() : f(nullptr), dim(0) {}

HandleFun::HandleFun(PointFun f, int dim) : f(f), dim(dim) {}

double HandleFun::operator()(vec<double> const& x)
{
    std::list<vec<double> >::iterator it = entries.begin();
    for (; it != entries.end(); ++it)
    {
        int c = compareEntries(x, *it);
        if (c == 0)
            return (*it)(dim);
        if (c < 0)
            break;
    }
    double value = evaluate(x);
    entries.insert(it, makeEntry(x, value));
    return value;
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
