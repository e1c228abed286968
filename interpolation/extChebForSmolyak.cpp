/*
 * Builds one Smolyak term from a node count per dimension: construct keeps the dimensions with
 * more than one node, in ascending order in nonZeroPos, and interpolates through an ExtendFun that
 * holds every other dimension at its box midpoint; with none active it keeps the midpoint value as
 * a constant. operator() picks the active coordinates of a full point and evaluates the reduced
 * interpolant. memoPositions and setFunctionValues let new values be loaded by memo position
 * without evaluating the function again.
 */
#include "extChebForSmolyak.h"

#include "extendFun.h"

ExtChebForSmolyak::ExtChebForSmolyak()
    : nActive(0), useMemo(false), f(nullptr), memo(nullptr), constant(0.0)
{
}

ExtChebForSmolyak::ExtChebForSmolyak(HandleFun& memo, const vec<int>& m, const vmat<double>& bounds)
    : nActive(0), useMemo(true), f(nullptr), memo(&memo), constant(0.0)
{
    construct(m, bounds);
}

ExtChebForSmolyak::ExtChebForSmolyak(PointFun f, const vec<int>& m, const vmat<double>& bounds)
    : nActive(0), useMemo(false), f(f), memo(nullptr), constant(0.0)
{
    construct(m, bounds);
}

void ExtChebForSmolyak::construct(const vec<int>& m, const vmat<double>& bounds)
{
    const int D = m.size();
    vec<int> mask(D, 0);
    nActive = 0;
    for (int k = 0; k < D; ++k)
    {
        // A dimension with one node is inactive; e.g. m = (1, 3, 5) gives mask (0, 1, 1), nActive
        // 2 and nonZeroPos (1, 2).
        if (m(k) > 1)
        {
            mask(k) = 1;
            ++nActive;
        }
    }
    nonZeroPos.resize(nActive);
    if (nActive < 1)
    {
        // With no active dimension the term is the value at the box midpoint and no Chebyshev
        // interpolant is built.
        constant = evaluateMidpoint(bounds, D);
        return;
    }
    vec<int> reducedCounts(nActive);
    vmat<double> reducedBounds(nActive, 2, 0.0);
    for (int k = 0, j = 0; k < D; ++k)
    {
        if (mask(k) == 0)
            continue;
        reducedCounts(j) = m(k);
        reducedBounds[j] = bounds[k];
        nonZeroPos(j) = k;
        ++j;
    }
    // The lift keeps the full bounds and mask, so the reduced nodes become points of D coordinates
    // before evaluation.
    ExtendFun lift = useMemo ? ExtendFun(*memo, mask, bounds, nActive, D) : ExtendFun(f, mask, bounds, nActive, D);
    chebyshev = Chebyshev(lift, reducedCounts, nActive, reducedBounds);
}

double ExtChebForSmolyak::evaluateMidpoint(const vmat<double>& bounds, int D)
{
    vec<double> y(D);
    for (int k = 0; k < D; ++k)
        y(k) = (bounds(k, 0) + bounds(k, 1)) * 0.5;
    return useMemo ? (*memo)(y) : f(y, nullptr);
}

void ExtChebForSmolyak::fillTmatSub(const vmat<double>* Tmat)
{
    TmatSub.resize(nActive);
    for (int a = 0; a < nActive; ++a)
        TmatSub(a) = &(*Tmat)(nonZeroPos(a), 0);
}

double ExtChebForSmolyak::operator()(const vec<double>& x) const
{
    if (nActive < 1)
        return constant;
    vec<double> y(nActive);
    for (int a = 0; a < nActive; ++a)
        y(a) = x(nonZeroPos(a));
    return chebyshev(y);
}

vec<int> ExtChebForSmolyak::memoPositions(const HandleFun& memo, const vmat<double>& bounds) const
{
    const int D = bounds.getNRows();
    vec<int> mask(D, 0);
    for (int a = 0; a < nActive; ++a)
        mask(nonZeroPos(a)) = 1;
    // Only lifts the points, never evaluates them.
    const ExtendFun full(f, mask, bounds, nActive, D);
    vec<double> y(D);
    if (nActive < 1)
    {
        full.lift(vec<double>(), y);
        return vec<int>(1, memo.position(y));
    }
    const vmat<double> points = chebyshev.getInterpolationPoints();
    vec<int> positions(points.getNRows());
    for (int p = 0; p < points.getNRows(); ++p)
    {
        full.lift(vec<double>(points[p]), y);
        positions(p) = memo.position(y);
    }
    return positions;
}

void ExtChebForSmolyak::setFunctionValues(const vec<double>& values, const vec<int>& positions)
{
    if (nActive < 1)
    {
        // Here positions holds the single midpoint position that memoPositions returns.
        constant = values(positions(0));
        return;
    }
    vec<double> tensorValues(static_cast<int>(positions.size()));
    for (int p = 0; p < static_cast<int>(positions.size()); ++p)
        tensorValues(p) = values(positions(p));
    chebyshev.setFunctionValues(tensorValues);
}

std::ostream& operator<<(std::ostream& os, const ExtChebForSmolyak& s)
{
    os << "nonZeroPos: " << s.nonZeroPos << std::endl << s.chebyshev << std::endl;
    return os;
}
