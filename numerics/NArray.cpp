/*
 * Implements the array whose storage is one valarray sized from its extents: the constructors and
 * resize set nDim and dims, then initializeNArray derives nElem and fills every element. getOneDim
 * and setOneDim walk the single dimension marked -1 in a selector through getPos. norm folds one
 * of three accumulation steps over the storage. The stream operators write the extents, then the
 * data, and read them back in that order, resizing before the values are stored.
 */
#include "NArray.h"

#include <climits>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "fatalError.h"
#include "supportFunctions.h"
#include "vmat.h"

NArray::NArray() : nDim(0), dims(), nElem(0), data() {}

NArray::NArray(const vec<int>& dims, double v) : nDim(dims.size()), dims(dims), nElem(0), data()
{
    initializeNArray(v);
}

NArray::NArray(const int* dims, int nDim, double v) : nDim(nDim), dims(dims, nDim), nElem(0), data()
{
    initializeNArray(v);
}

// nElem = product of the extents; an extent below 0 or a product beyond the
// int range is refused rather than left to overflow.
static int elementCount(const vec<int>& dims)
{
    // The product is kept in long long so that the INT_MAX check comes before it can wrap; for
    // example, extents (50000, 50000) reach 2.5e9 and are refused, and an extent of 0 gives 0
    // elements.
    long long count = 1;
    for (size_t k = 0; k < dims.size(); ++k) {
        if (dims(k) < 0)
            fatalError("NArray: negative extent");
        count *= dims(k);
        if (count > INT_MAX)
            fatalError("NArray: number of elements exceeds the int range");
    }
    return static_cast<int>(count);
}

void NArray::initializeNArray(double v)
{
    // With no extents there are no elements.
    nElem = nDim < 1 ? 0 : elementCount(dims);
    // Assigning a scalar to a valarray keeps its size, so the storage is resized first; it is left
    // alone when the count already matches.
    if (data.size() != static_cast<size_t>(nElem))
        data.resize(nElem);
    data = v;
}

void NArray::resize(vec<int> newDims)
{
    nDim = newDims.size();
    dims = newDims;
    // The old contents are not kept; every element is 0 afterwards.
    initializeNArray(0.0);
}

NArray NArray::operator-(const NArray& b) const
{
    // The shape comes from *this alone; b is read position by position, so it needs at least nElem
    // elements.
    NArray result;
    result.nDim = nDim;
    result.dims = dims;
    result.nElem = nElem;
    result.data.resize(nElem);
    for (int p = 0; p < nElem; ++p)
        result.data[p] = data[p] - b.data[p];
    return result;
}

double NArray::norm(std::string kind) const
{
    // "1" sums absolute values, "2" sums squares and takes no square root, and "inf" keeps the
    // largest absolute value; for data (3, -4) these give 7, 25 and 4.
    double (*step)(double, double) = nullptr;
    if (kind == "1")
        step = norm1;
    else if (kind == "2")
        step = norm2;
    else if (kind == "inf")
        step = norminf;
    else
        fatalError("Warning: invalid input to vmat::norm");
    double acc = 0.0;
    for (int p = 0; p < nElem; ++p)
        acc = step(acc, data[p]);
    return acc;
}

int NArray::freeDimension(const vec<int>& selector) const
{
    // Only the first -1 counts; -1 is returned when the selector has none.
    for (int k = 0; k < nDim; ++k)
        if (selector(k) == -1)
            return k;
    return -1;
}

vec<double> NArray::getOneDim(const vec<int>& selector) const
{
    int f = freeDimension(selector);
    // Without a free dimension nothing is read, and an empty vector comes back.
    if (f < 0)
        return vec<double>();
    vec<double> values(dims(f));
    vec<int> idx(selector);
    // For example, dims (2, 3) with selector (1, -1) reads positions 3, 4 and 5, which is the
    // second row.
    for (int j = 0; j < dims(f); ++j) {
        idx(f) = j;
        values(j) = data[getPos(idx)];
    }
    return values;
}

void NArray::setOneDim(const vec<int>& selector, const vec<double>& v)
{
    int f = freeDimension(selector);
    // Without a free dimension nothing is written; otherwise v needs at least dims(f) values.
    if (f < 0)
        return;
    vec<int> idx(selector);
    for (int j = 0; j < dims(f); ++j) {
        idx(f) = j;
        data[getPos(idx)] = v(j);
    }
}

void NArray::print()
{
    if (nDim == 0) {
        std::cout << "Empty Array" << std::endl;
        return;
    }
    vmat<int> tuples;
    generateNestedLoop(dims, tuples);
    for (int p = 0; p < tuples.getNRows(); ++p) {
        std::cout.precision(3);
        std::cout << tuples[p];
        std::cout.precision(5);
        std::cout << std::setw(10) << data[p] << std::endl;
    }
}

void NArray::checkIndices(const vec<int>& idx) const
{
    if (static_cast<int>(idx.size()) != nDim)
        fatalError("NArray: Error index vector has wrong length");
    for (int k = 0; k < nDim; ++k) {
        if (idx(k) >= dims(k)) {
            std::cout << "Error: Tried to access NArray out of range" << std::endl;
            std::cout << "Indices   " << idx << std::endl;
            std::ostringstream extents;
            // copyfmt gives the extents line the same formatting as the lines already written to
            // cout.
            extents.copyfmt(std::cout);
            extents << "Dimension " << dims;
            fatalError(extents.str());
        }
    }
}

double norm1(double acc, double x)
{
    return acc + (x > 0 ? x : -x);
}

double norm2(double acc, double x)
{
    return acc + x * x;
}

double norminf(double acc, double x)
{
    double absX = x > 0 ? x : -x;
    return acc > absX ? acc : absX;
}

std::ostream& operator<<(std::ostream& os, const NArray& a)
{
    if (a.nDim == 0)
        return os << "Empty Array" << std::endl;
    os << "Dim:" << std::endl << a.dims << std::endl << "Data:" << std::endl;
    vec<double> values;
    convertValarrayVec(a.data, values);
    return os << values << std::endl;
}

std::istream& operator>>(std::istream& is, NArray& a)
{
    std::string heading;
    std::getline(is, heading);
    // The first line is a heading and is skipped; the next holds the extents, and resize zeroes
    // every element before the values are stored.
    a.resize(readVecLine<int>(is));
    std::getline(is, heading);
    vec<double> values = readVecLine<double>(is);
    if (static_cast<int>(values.size()) > a.nElem)
        fatalError("NArray: more values than elements");
    convertValarrayVec(values, a.data);
    return is;
}
