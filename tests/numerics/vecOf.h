#ifndef VECOF_H
#define VECOF_H

#include <cstddef>
#include <vector>

#include "vec.h"

// Vectors written out element by element, and back.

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

#endif
