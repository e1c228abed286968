#ifndef NARRAY_H
#define NARRAY_H

#include <iosfwd>
#include <string>
#include <valarray>

#include "vec.h"

// Dense n-dimensional array of doubles, row-major with the last index
// fastest, addressed by an index tuple. Element access is unchecked.
class NArray
{
public:
    NArray();
    NArray(const vec<int>& dims, double v);
    NArray(const int* dims, int nDim, double v);
    NArray(const NArray& other) = default;
    NArray& operator=(const NArray& other) = default;
    ~NArray() = default;

    int getPos(const vec<int>& idx) const;
    double& operator()(const vec<int>& idx) { return data[getPos(idx)]; }
    double operator()(const vec<int>& idx) const { return data[getPos(idx)]; }
    // The elements in storage order, for loops that walk them all.
    const double* begin() const { return std::begin(data); }

    void initializeNArray(double v);
    void resize(vec<int> dims);

    NArray operator-(const NArray& b) const;
    double norm(std::string kind) const;

    vec<double> getOneDim(const vec<int>& selector) const;
    void setOneDim(const vec<int>& selector, const vec<double>& v);

    void print();
    void checkIndices(const vec<int>& idx) const;

    friend std::ostream& operator<<(std::ostream& os, const NArray& a);
    friend std::istream& operator>>(std::istream& is, NArray& a);

private:
    int freeDimension(const vec<int>& selector) const;

    int nDim;
    vec<int> dims;
    int nElem;
    std::valarray<double> data;
};

// pos = i_{d-1} + sum_{j<d-1} i_j * prod_{k>j} dims(k), in Horner form
inline int NArray::getPos(const vec<int>& idx) const
{
    int pos = 0;
    for (int k = 0; k < nDim; ++k)
        pos = pos * dims(k) + idx(k);
    return pos;
}

// Accumulation steps of NArray::norm.
double norm1(double acc, double x);
double norm2(double acc, double x);
double norminf(double acc, double x);

#endif
