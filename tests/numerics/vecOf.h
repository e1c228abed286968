#ifndef VECOF_H
#define VECOF_H

#include <cstddef>
#include <vector>

#include "vec.h"
#include "vmat.h"

// Vectors written out element by element, and back; matrices row by row.

inline vec<int> ints(const std::vector<int>& values)
{
    return vec<int>(values.data(), static_cast<int>(values.size()));
}

inline vec<double> doubles(const std::vector<double>& values)
{
    return vec<double>(values.data(), static_cast<int>(values.size()));
}

// The elements in storage order, whatever the start index.
template <class T>
std::vector<T> elements(const vec<T>& v)
{
    std::vector<T> out;
    for (std::size_t k = 0; k < v.size(); ++k)
        out.push_back(v(v.getStartIndex() + static_cast<int>(k)));
    return out;
}

// A matrix written out row by row.
inline vmat<double> matrix(const std::vector<std::vector<double> >& rows)
{
    vmat<double> m(rows.size(), rows[0].size(), 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            m(i, j) = rows[i][j];
    return m;
}

#endif
