/*
 * One-dimensional numeric vectors. dynArray holds the start index and builds the reductions, norms
 * and writer on virtual element access. vec stores its elements in a valarray and maps a logical
 * index i to storage position i - startIndex, so a vector may be indexed from any base. Operators
 * + and - and getSubVec return vectors indexed from 0. Doubles are read through readNumbers, and
 * conversions copy to and from GSL vectors and valarrays.
 */
#ifndef VEC_H
#define VEC_H

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <valarray>
#include <vector>

#include <gsl/gsl_vector.h>

#include "fatalError.h"
#include "numberWord.h"

template <class T> class arr;
template <class T> class vmat;

// Base of the one-dimensional containers. Element access is virtual so that
// the reductions, the norms and the writer serve owning vectors and row views
// with one implementation. Never destroyed through a base pointer, hence the
// protected, non-virtual destructor.
template <class T>
class dynArray
{
public:
    virtual T& operator()(int i) = 0;
    virtual const T& operator()(int i) const = 0;
    virtual size_t size() const = 0;

    T max() const;
    T min() const;
    T sum() const;
    double mean() const;
    T norm(std::string kind) const;

protected:
    dynArray() = default;
    dynArray(const dynArray&) = default;
    dynArray& operator=(const dynArray&) = default;
    ~dynArray() = default;

    // The k-th element in storage order, whatever the start index.
    const T& element(size_t k) const { return (*this)(startIndex + static_cast<int>(k)); }

    // Logical index of the first element; copied with the elements by copy construction and by vec
    // assignment.
    int startIndex = 0;

    template <class U>
    friend std::ostream& operator<<(std::ostream& os, const dynArray<U>& a);
};

// Owning vector; the element with index i sits at storage position
// i - startIndex.
template <class T>
class vec final : public dynArray<T>
{
public:
    vec() = default;
    explicit vec(int count);
    vec(int count, T value);
    vec(const T* first, int count);
    vec(const T* first, const T* last);
    vec(const arr<T>& row);
    vec(const vec& other);
    ~vec() = default;

    // i must lie from the start index to start index + size() - 1; valarray indexing does not
    // check.
    T& operator()(int i) override { return data[i - this->startIndex]; }
    const T& operator()(int i) const override { return data[i - this->startIndex]; }
    T& operator[](int i) { return (*this)(i); }
    const T& operator[](int i) const { return (*this)(i); }
    // n follows data.size() through every constructor and mutator.
    size_t size() const override { return n; }

    // Moves no data: a vector of 3 with start 1 is read as (1), (2), (3).
    void setStartIndex(int s) { this->startIndex = s; }
    int getStartIndex() const { return this->startIndex; }

    vec& operator=(const vec& other);
    vec& operator=(const arr<T>& row);
    void resize(size_t m);
    void resize(size_t m, T value);
    vec getSubVec(int first, int last) const;
    void setSubVec(int first, vec v);
    vec& append(const vec& other);
    void push_back(const T& value);
    void assign(T* first, T* last);
    void initialise(T value);
    T* begin();
    T* end();

    vec operator+(const vec& other) const;
    vec operator-(const vec& other) const;
    double operator*(const vec& other) const;

    void print() const;
    void testSpeed(int count);

private:
    static void reportTime(const char* label, std::clock_t start);

    std::valarray<T> data;
    size_t n = 0;
};

template <class T> vec<T> operator*(T const& s, vec<T>& v);
template <class T> vec<T> operator*(vec<T>& v, T const& s);
template <class T> vec<T> operator/(vec<T>& v, T const& s);

template <class T> std::ostream& operator<<(std::ostream& os, const dynArray<T>& a);
template <class T> std::istream& operator>>(std::istream& is, vec<T>& v);
template <class T> vec<T> readVecLine(std::istream& is);

vec<double> linspace(double a, double b, int count);
vec<double> log(const vec<double>& v);
vec<double> eleDiv(const vec<double>& a, const vec<double>& b);
vec<double> eleMult(const vec<double>& a, const vec<double>& b);

template <class T> void convertGslVec(const vec<T>& v, gsl_vector* g);
template <class T> void convertGslVec(const gsl_vector* g, vec<T>& v);
template <class T> void convertValarrayVec(const vec<T>& v, std::valarray<T>& va);
template <class T> void convertValarrayVec(const std::valarray<T>& va, vec<T>& v);

// ---------------------------------------------------------------- dynArray

template <class T>
T dynArray<T>::max() const
{
    // Ends the run on an empty array. An element replaces m only when strictly greater, so a NaN
    // in first place stays and later NaNs are passed over; min works alike.
    if (size() == 0)
        fatalError("Error: dynArray:max - dynArraytor has zero length");
    T m = element(0);
    for (size_t k = 1; k < size(); ++k)
        if (element(k) > m)
            m = element(k);
    return m;
}

template <class T>
T dynArray<T>::min() const
{
    if (size() == 0)
        fatalError("Error: dynArray:min - dynArraytor has zero length");
    T m = element(0);
    for (size_t k = 1; k < size(); ++k)
        if (element(k) < m)
            m = element(k);
    return m;
}

template <class T>
T dynArray<T>::sum() const
{
    // An empty array sums to 0.
    T s = 0;
    for (size_t k = 0; k < size(); ++k)
        s += element(k);
    return s;
}

template <class T>
double dynArray<T>::mean() const
{
    // For an empty array this is 0 / 0.0, NaN, for int as well, as the division is in double.
    return sum() / static_cast<double>(size());
}

// "inf" keeps a running value that a NaN element poisons only until the next
// element that is not NaN; callers that must notice NaN test for it apart.
template <class T>
T dynArray<T>::norm(std::string kind) const
{
    // "1" sums absolute values, "2" sums squares and returns them without a square root, "inf"
    // keeps the largest; other kinds end the run, and an empty array gives 0.
    const bool one = kind == "1";
    const bool two = !one && kind == "2";
    if (!one && !two && kind != "inf")
        fatalError("Warning: invalid input to vmat::norm");
    T a = 0;
    for (size_t k = 0; k < size(); ++k) {
        const T x = element(k);
        const T absX = x > 0 ? x : -x;
        if (one)
            a = a + absX;
        else if (two)
            a = x * x + a;
        else if (!(a > absX))
            a = absX;
    }
    return a;
}

// --------------------------------------------------------------------- vec

template <class T>
vec<T>::vec(int count)
    : data(static_cast<size_t>(count)), n(static_cast<size_t>(count))
{
}

// std::valarray takes the value first and the count second.
template <class T>
vec<T>::vec(int count, T value)
    : data(value, static_cast<size_t>(count)), n(static_cast<size_t>(count))
{
}

template <class T>
vec<T>::vec(const T* first, int count)
    : data(first, static_cast<size_t>(count)), n(static_cast<size_t>(count))
{
}

template <class T>
vec<T>::vec(const T* first, const T* last)
    : data(first, static_cast<size_t>(last - first)), n(static_cast<size_t>(last - first))
{
}

// Copies row.n values from row.data; the start index stays 0.
template <class T>
vec<T>::vec(const arr<T>& row)
    : data(row.data, row.n), n(row.n)
{
}

template <class T>
vec<T>::vec(const vec& other)
    : dynArray<T>(other), data(other.data), n(other.n)
{
}

template <class T>
vec<T>& vec<T>::operator=(const vec& other)
{
    if (this != &other) {
        data = other.data;
        n = other.n;
        this->startIndex = other.startIndex;
    }
    return *this;
}

template <class T>
vec<T>& vec<T>::operator=(const arr<T>& row)
{
    // Same size reuses the storage in place; either way the start index resets to 0, unlike vec
    // assignment, which copies it.
    if (data.size() == row.n)
        std::copy(row.data, row.data + row.n, std::begin(data));
    else
        data = std::valarray<T>(row.data, row.n);
    n = row.n;
    this->startIndex = 0;
    return *this;
}

template <class T>
void vec<T>::resize(size_t m)
{
    // std::valarray::resize sets every element to T(), so the old contents are lost even when
    // growing; the start index is kept.
    data.resize(m);
    n = m;
}

template <class T>
void vec<T>::resize(size_t m, T value)
{
    data.resize(m, value);
    n = m;
}

template <class T>
vec<T> vec<T>::getSubVec(int first, int last) const
{
    // first and last are logical indices, both included, and must lie within the vector. For (a,
    // b, c, d) from 0, getSubVec(1, 2) gives (b, c), indexed from 0.
    vec<T> sub(last - first + 1);
    for (size_t k = 0; k < sub.n; ++k)
        sub.data[k] = data[first - this->startIndex + static_cast<int>(k)];
    return sub;
}

template <class T>
void vec<T>::setSubVec(int first, vec v)
{
    // v arrives as a copy; its v.size() elements overwrite from logical index first on, and must
    // fit.
    for (size_t k = 0; k < v.n; ++k)
        data[first - this->startIndex + static_cast<int>(k)] = v.data[k];
}

template <class T>
vec<T>& vec<T>::append(const vec& other)
{
    // Copies both into fresh storage, as valarray::resize would discard the contents; the start
    // index is kept.
    const size_t total = n + other.n;
    std::valarray<T> joined(total);
    for (size_t k = 0; k < n; ++k)
        joined[k] = data[k];
    for (size_t k = n; k < total; ++k)
        joined[k] = other.data[k - n];
    data.swap(joined);
    n = total;
    return *this;
}

template <class T>
void vec<T>::push_back(const T& value)
{
    // Copies all n elements each call, so n pushes cost time quadratic in n.
    std::valarray<T> grown(n + 1);
    for (size_t k = 0; k < n; ++k)
        grown[k] = data[k];
    grown[n] = value;
    data.swap(grown);
    ++n;
}

template <class T>
void vec<T>::assign(T* first, T* last)
{
    std::valarray<T> fresh(first, static_cast<size_t>(last - first));
    data.swap(fresh);
    n = data.size();
}

template <class T>
void vec<T>::initialise(T value)
{
    // Scalar assignment to a valarray sets every element and keeps the size.
    data = value;
}

template <class T>
T* vec<T>::begin()
{
    // nullptr when empty, since &data[0] is not valid on an empty valarray.
    return n == 0 ? nullptr : &data[0];
}

template <class T>
T* vec<T>::end()
{
    return n == 0 ? nullptr : &data[0] + (n - 1);
}

template <class T>
vec<T> vec<T>::operator+(const vec& other) const
{
    // Pairs elements by storage position, ignoring both start indices; the result is indexed from
    // 0.
    if (n != other.n)
        fatalError("vec:operator+: addition only defined vor vectors of same length");
    vec<T> result(static_cast<int>(n));
    for (size_t k = 0; k < n; ++k)
        result.data[k] = data[k] + other.data[k];
    return result;
}

template <class T>
vec<T> vec<T>::operator-(const vec& other) const
{
    if (n != other.n)
        fatalError("vec:operator-: subtraction only defined for vectors of same length");
    vec<T> result(static_cast<int>(n));
    for (size_t k = 0; k < n; ++k)
        result.data[k] = data[k] - other.data[k];
    return result;
}

template <class T>
double vec<T>::operator*(const vec& other) const
{
    if (n != other.n)
        fatalError("vec:operator*: vector multiplication only defined vor vectors of same length");
    double dot = 0;
    // Products are formed in T and summed in double, so the result is double even for int.
    for (size_t k = 0; k < n; ++k)
        dot += static_cast<double>(data[k] * other.data[k]);
    return dot;
}

template <class T>
void vec<T>::print() const
{
    std::cout << *this << std::endl;
}

template <class T>
void vec<T>::reportTime(const char* label, std::clock_t start)
{
    const double seconds = static_cast<double>(std::clock() - start) / 1000000;
    std::cout << label << seconds << " seconds" << std::endl << std::endl << std::endl;
}

// Diagnostic: the cost of allocation, of virtual element reads and of a bare
// loop, for comparison.
template <class T>
void vec<T>::testSpeed(int count)
{
    std::clock_t start = std::clock();
    resize(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
    }
    reportTime("Time assignment: ", start);

    start = std::clock();
    // Through the base reference each of the count * 10 reads goes through the virtual operator().
    const dynArray<T>& base = *this;
    T last = T();
    for (int pass = 0; pass < 10; ++pass)
        for (int k = 0; k < count; ++k)
            last = base(this->startIndex + k);
    static_cast<void>(last);
    reportTime("Time read*10: ", start);

    start = std::clock();
    for (long k = 0; k < 100000000L; ++k) {
    }
    reportTime("Time direct access*10: ", start);
}

// ---------------------------------------------------------- free operators

template <class T>
vec<T> operator*(T const& s, vec<T>& v)
{
    // Scales a copy through its raw storage, so v keeps its values and the result keeps v's start
    // index.
    vec<T> result(v);
    T* p = result.begin();
    for (size_t k = 0; k < result.size(); ++k)
        p[k] = s * p[k];
    return result;
}

template <class T>
vec<T> operator*(vec<T>& v, T const& s)
{
    return s * v;
}

template <class T>
vec<T> operator/(vec<T>& v, T const& s)
{
    // For int, integer division truncates: 7 / 2 gives 3.
    vec<T> result(v);
    T* p = result.begin();
    for (size_t k = 0; k < result.size(); ++k)
        p[k] = p[k] / s;
    return result;
}

// Fields of precision + 10 characters and no separator: at least three
// blanks precede every number, so the text reads back.
template <class T>
std::ostream& operator<<(std::ostream& os, const dynArray<T>& a)
{
    // An empty array prints a text, not numbers, so it does not read back.
    if (a.size() == 0)
        return os << "empty dynArray";
    // With precision 6, each field is 16 characters wide, right-aligned by default.
    const std::streamsize width = os.precision() + 10;
    for (size_t k = 0; k < a.size(); ++k) {
        os.width(width);
        os << a.element(k);
    }
    return os;
}

// The numbers of is up to the first word that is not one, across line ends
// (see readNumbers; other types keep the stream's own extraction); line is
// the line that reading starts on, for the messages, and moves with the line
// ends read.
template <class T>
std::vector<T> readWords(std::istream& is, int& line)
{
    // Doubles go through readNumbers with no file name, so messages read "line N: ". Other types
    // stop at the first failed extraction and leave line where it was.
    if constexpr (std::is_same<T, double>::value) {
        return readNumbers(is, "", line);
    } else {
        std::vector<T> kept;
        for (T x; is >> x;)
            kept.push_back(x);
        return kept;
    }
}

// Reads numbers across line ends up to the first word that is not a number;
// the stream is left failed so that the caller sees where reading stopped.
// Without a number, the word in its place is refused on its line.
template <class T>
std::istream& operator>>(std::istream& is, vec<T>& v)
{
    // Lines in messages count from where this read starts, not from the top of the stream.
    int line = 1;
    const std::vector<T> kept = readWords<T>(is, line);
    if (kept.empty()) {
        // refuseWordAfterList ends the run on a word that is not a number and returns only at the
        // end of the input, which fatalError then reports.
        if constexpr (std::is_same<T, double>::value)
            refuseWordAfterList(is, "", line);
        fatalError("vec::operator>> --- no number to read");
    }
    // v takes a new vector, so its start index becomes 0.
    v = vec<T>(kept.data(), static_cast<int>(kept.size()));
    return is;
}

// One line of the input read with the vector reader, so that numbers on the
// next line are left for the next read.
template <class T>
vec<T> readVecLine(std::istream& is)
{
    std::string line;
    std::getline(is, line);
    std::istringstream lineStream(line);
    vec<T> values;
    lineStream >> values;
    return values;
}

// "(x0, x1, ...)" with every coordinate exact (see exactText), for messages.
inline std::string pointText(const dynArray<double>& x)
{
    std::string text = "(";
    for (size_t k = 0; k < x.size(); ++k)
        text += (k ? ", " : "") + exactText(x(static_cast<int>(k)));
    return text + ")";
}

// ------------------------------------------------------------- conversions

template <class T>
void convertGslVec(const vec<T>& v, gsl_vector* g)
{
    // g must hold at least v.size() elements; they are written from GSL position 0.
    const int s = v.getStartIndex();
    for (size_t k = 0; k < v.size(); ++k)
        gsl_vector_set(g, k, static_cast<double>(v(s + static_cast<int>(k))));
}

template <class T>
void convertGslVec(const gsl_vector* g, vec<T>& v)
{
    // Resizing zeroes v before it is filled; it keeps its start index. For int, the cast truncates
    // toward zero: 2.7 gives 2, -2.7 gives -2.
    v.resize(g->size);
    const int s = v.getStartIndex();
    for (size_t k = 0; k < g->size; ++k)
        v(s + static_cast<int>(k)) = static_cast<T>(gsl_vector_get(g, k));
}

template <class T>
void convertValarrayVec(const vec<T>& v, std::valarray<T>& va)
{
    // va is not resized, so it must hold at least v.size() elements.
    const int s = v.getStartIndex();
    for (size_t k = 0; k < v.size(); ++k)
        va[k] = v(s + static_cast<int>(k));
}

template <class T>
void convertValarrayVec(const std::valarray<T>& va, vec<T>& v)
{
    // Resizing sets every element to T() before the copy; the start index is kept.
    v.resize(va.size());
    const int s = v.getStartIndex();
    for (size_t k = 0; k < va.size(); ++k)
        v(s + static_cast<int>(k)) = va[k];
}

#endif
