/*
 * Adapts a point function or memo of D variables to the reduced points of an interpolant over the
 * active dimensions, lifting each point before evaluation.
 */
#include "extendFun.h"

ExtendFun::ExtendFun() : nActive(0), D(0), useMemo(false), f(nullptr), memo(nullptr) {}

ExtendFun::ExtendFun(HandleFun& memo, vec<int> const& mask, vmat<double> const& bounds, int nActive, int D)
    : nActive(nActive), D(D), mask(mask), useMemo(true), f(nullptr), memo(&memo), bounds(bounds)
{
}

ExtendFun::ExtendFun(PointFun f, vec<int> const& mask, vmat<double> const& bounds, int nActive, int D)
    : nActive(nActive), D(D), mask(mask), useMemo(false), f(f), memo(nullptr), bounds(bounds)
{
}

double ExtendFun::operator()(vec<double> const& x) const
{
    vec<double> y(D);
    lift(x, y);
    return useMemo ? (*memo)(y) : f(y, nullptr);
}

void ExtendFun::lift(vec<double> const& x, vec<double>& y) const
{
    // j walks x in step with the active dimensions; e.g. mask (0, 1, 1) and x = (a, b) give y =
    // (midpoint of dimension 0, a, b).
    int j = 0;
    for (int k = 0; k < D; ++k)
    {
        if (mask(k) == 0)
            y(k) = (bounds(k, 0) + bounds(k, 1)) * 0.5;
        else
            y(k) = x(j++);
    }
}
