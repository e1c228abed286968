#ifndef GRIDHELPERS_H
#define GRIDHELPERS_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "numerics/vecOf.h"
#include "vec.h"
#include "vmat.h"

// Arguments and sample functions of the interpolation tests and benchmarks.

inline std::vector<double> coordinates(vec<double> const& x)
{
    std::vector<double> copy;
    for (std::size_t i = 0; i < x.size(); ++i)
        copy.push_back(x(i));
    return copy;
}

// One row of lower and upper bound per dimension.
inline vmat<double> box(std::vector<std::vector<double> > const& rows)
{
    vmat<double> bounds(static_cast<int>(rows.size()), 2, 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        bounds(static_cast<int>(i), 0) = rows[i][0];
        bounds(static_cast<int>(i), 1) = rows[i][1];
    }
    return bounds;
}

// exp(-sum (i + 1) x_i^2): smooth in every dimension.
inline double bump(vec<double> const& x, void*)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += (i + 1.0) * x(i) * x(i);
    return std::exp(-sum);
}

#endif
