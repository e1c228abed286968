/*
 * Defines a dense row-major matrix template that keeps its elements in one valarray, plus one row
 * view (arr) per row aiming into that storage. The sizing constructor, the copy constructor,
 * assignment and resize all end with rebuildRows, so the views follow the storage whenever it may
 * have moved. valarray's resize sets every element to the fill value, so the append members first
 * save a copy and then write the old rows back. Free functions read and write the matrix as text
 * and convert it to and from GSL matrices and lists of rows. LU and det both work from a GSL
 * decomposition carried out in double.
 */
#ifndef VMAT_H
#define VMAT_H

#include <cstddef>
#include <ctime>
#include <iostream>
#include <list>
#include <sstream>
#include <string>
#include <type_traits>
#include <valarray>
#include <vector>

#include <gsl/gsl_linalg.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_permutation.h>

#include "arr.h"
#include "fatalError.h"
#include "vec.h"

// Dense row-major matrix; its rows are handed out as views into its own
// storage, which are rebuilt whenever the shape or the storage changes.
template <class T>
class vmat
{
public:
    vmat();
    vmat(int r, int c, double v);
    vmat(const vmat& other);
    vmat& operator=(const vmat& other);
    ~vmat() = default;

    void resize(int r, int c);
    void resize(int r, int c, T v);
    int getNRows() const { return nRows; }
    int getNCols() const { return nCols; }

    // For a matrix with 3 columns, element (1, 2) sits at index 1 * 3 + 2 = 5.
    T& operator()(int i, int j) { return data[i * nCols + j]; }
    const T& operator()(int i, int j) const { return data[i * nCols + j]; }
    // Returns the row's view, so writing through it changes this matrix's own elements.
    arr<T>& operator[](int i) { return rows(i); }
    const arr<T>& operator[](int i) const { return rows(i); }
    const T* begin() const;
    vec<int> size() const;

    void initialise(T v);
    vec<T> getColumn(int j) const;
    void setColumn(const vec<T>& v, int j);
    vmat getSubMat(int r0, int r1, int c0, int c1) const;
    vmat& operator+=(const T& s);
    vmat& operator-=(const T& s);
    bool operator==(const vmat& m) const;
    bool operator!=(const vmat& m) const;
    T mean() const;
    vmat operator+(const vmat& m) const;
    vmat operator-(const vmat& m) const;
    vmat operator*(const vmat& m) const;
    T norm(std::string kind) const;
    vmat& appendRow(const vec<T>& v);
    vmat& appendRows(const vmat& m);
    vmat& appendCols(const vmat& m);
    void testSpeed(int r, int c);

    void print() const;
    void LU(vmat& L, vmat& U) const;
    double det() const;

private:
    void rebuildRows();
    vmat<double> decompose(int& signum) const;
    static void reportTime(const char* label, std::clock_t start);

    // data holds nRows * nCols elements, with element (i, j) at index i * nCols + j.
    int nRows;
    int nCols;
    std::valarray<T> data;
    // One view per row, aiming at that row's first element in data, with length nCols; copying
    // another matrix's rows would leave them aiming into that matrix's storage.
    vec<arr<T> > rows;
};

template <class T> std::ostream& operator<<(std::ostream& os, const vmat<T>& m);
template <class T> std::istream& operator>>(std::istream& is, vmat<T>& m);

template <class T> void convertGslMat(const vmat<T>& m, gsl_matrix* g);
template <class T> void convertGslMat(const gsl_matrix* g, vmat<T>& m);
template <class T> void convertLmat(const vmat<T>& m, std::list<vec<T> >& l);
template <class T> void convertLmat(std::list<vec<T> >& l, vmat<T>& m);
template <class T> void convertLmat(std::list<std::vector<T> >& l, vmat<T>& m);
template <class T> void convertLmat(const vmat<T>& m, std::list<std::vector<T> >& l);

// ------------------------------------------------------- shape and lifetime

template <class T>
vmat<T>::vmat()
    : nRows(0), nCols(0)
{
}

// The fill value arrives as double and is cast to T, so for vmat<int> a fill of 2.7 becomes 2; the
// element count is multiplied in size_t, not int.
template <class T>
vmat<T>::vmat(int r, int c, double v)
    : nRows(r), nCols(c), data(static_cast<T>(v), static_cast<size_t>(r) * static_cast<size_t>(c))
{
    rebuildRows();
}

template <class T>
vmat<T>::vmat(const vmat& other)
    : nRows(other.nRows), nCols(other.nCols), data(other.data)
{
    // The views must aim into this copy's own data rather than into other's, hence the rebuild
    // instead of copying rows.
    rebuildRows();
}

template <class T>
vmat<T>& vmat<T>::operator=(const vmat& other)
{
    // Self-assignment is skipped; otherwise valarray assignment may reallocate data, which would
    // leave the old row pointers stale.
    if (this != &other) {
        nRows = other.nRows;
        nCols = other.nCols;
        data = other.data;
        rebuildRows();
    }
    return *this;
}

template <class T>
void vmat<T>::resize(int r, int c)
{
    resize(r, c, T());
}

template <class T>
void vmat<T>::resize(int r, int c, T v)
{
    nRows = r;
    nCols = c;
    // valarray::resize sets every element to v and drops the old contents, and it may move the
    // storage, which is why rebuildRows follows.
    data.resize(static_cast<size_t>(r) * static_cast<size_t>(c), v);
    rebuildRows();
}

template <class T>
void vmat<T>::rebuildRows()
{
    rows.resize(static_cast<size_t>(nRows));
    for (int i = 0; i < nRows; ++i) {
        arr<T>& row = rows(i);
        // With no columns data may be empty, and an element address cannot be taken there, so the
        // view gets a null pointer.
        row.data = nCols == 0 ? nullptr : &data[static_cast<size_t>(i) * nCols];
        row.n = static_cast<size_t>(nCols);
    }
}

template <class T>
const T* vmat<T>::begin() const
{
    // Null for a matrix without elements; otherwise the start of the row-major storage, which the
    // list conversion walks row by row.
    return data.size() == 0 ? nullptr : &data[0];
}

template <class T>
vec<int> vmat<T>::size() const
{
    vec<int> dims(2);
    dims(0) = nRows;
    dims(1) = nCols;
    return dims;
}

// ------------------------------------------------------ whole-matrix work

template <class T>
void vmat<T>::initialise(T v)
{
    // Assigning a scalar to a valarray sets every element and keeps its size, so the row views
    // stay valid without a rebuild.
    data = v;
}

template <class T>
vec<T> vmat<T>::getColumn(int j) const
{
    vec<T> column(nRows);
    for (int i = 0; i < nRows; ++i)
        column(i) = (*this)(i, j);
    return column;
}

template <class T>
void vmat<T>::setColumn(const vec<T>& v, int j)
{
    // v is read from its own start index onward, one element per row.
    const int s = v.getStartIndex();
    for (int i = 0; i < nRows; ++i)
        (*this)(i, j) = v(s + i);
}

// -1 as r1 or c1 stands for the last row or column.
template <class T>
vmat<T> vmat<T>::getSubMat(int r0, int r1, int c0, int c1) const
{
    // Bounds are inclusive: on a 4 by 5 matrix, getSubMat(1, -1, 2, 3) gives rows 1 to 3 and
    // columns 2 to 3, a 3 by 2 matrix.
    if (r1 == -1)
        r1 = nRows - 1;
    if (c1 == -1)
        c1 = nCols - 1;
    vmat<T> sub(r1 - r0 + 1, c1 - c0 + 1, 0);
    // With no columns there is no element whose address could start a view.
    if (sub.nCols == 0)
        return sub;
    arr<T> source;
    source.n = static_cast<size_t>(sub.nCols);
    for (int i = 0; i < sub.nRows; ++i) {
        // A temporary view over sub.nCols elements of row r0 + i, starting at column c0, is
        // assigned to row i of sub.
        source.data = const_cast<T*>(&data[static_cast<size_t>(r0 + i) * nCols + c0]);
        sub.rows(i) = source;
    }
    return sub;
}

template <class T>
vmat<T>& vmat<T>::operator+=(const T& s)
{
    // A valarray compound assignment with a scalar changes every element in place, so the storage
    // and the views stay as they are.
    data += s;
    return *this;
}

template <class T>
vmat<T>& vmat<T>::operator-=(const T& s)
{
    data -= s;
    return *this;
}

template <class T>
bool vmat<T>::operator==(const vmat& m) const
{
    if (nRows != m.nRows || nCols != m.nCols)
        return false;
    // Elements are compared with ==, so for double a NaN anywhere makes a matrix unequal even to
    // itself.
    for (size_t k = 0; k < data.size(); ++k)
        if (!(data[k] == m.data[k]))
            return false;
    return true;
}

template <class T>
bool vmat<T>::operator!=(const vmat& m) const
{
    return !(*this == m);
}

// For an integer matrix without elements there is no sensible mean; the
// division by zero would crash without a word, so it ends with a message.
template <class T>
T vmat<T>::mean() const
{
    const T count = static_cast<T>(nRows * nCols);
    if (count == 0 && std::is_integral<T>::value)
        fatalError("vmat::mean --- mean of an integer matrix without elements");
    T s = 0;
    for (size_t k = 0; k < data.size(); ++k)
        s += data[k];
    // A 2 by 2 integer matrix holding 1, 2, 3 and 4 sums to 10 and gives 10 / 4 = 2, because
    // integer division drops the fraction.
    return s / count;
}

template <class T>
vmat<T> vmat<T>::operator+(const vmat& m) const
{
    // The copy supplies the shape and the views; each element is then overwritten with the
    // elementwise sum.
    vmat<T> result(*this);
    for (size_t k = 0; k < data.size(); ++k)
        result.data[k] = data[k] + m.data[k];
    return result;
}

template <class T>
vmat<T> vmat<T>::operator-(const vmat& m) const
{
    vmat<T> result(*this);
    for (size_t k = 0; k < data.size(); ++k)
        result.data[k] = data[k] - m.data[k];
    return result;
}

// result(i, j) = sum over k of this(i, k) * m(k, j)
template <class T>
vmat<T> vmat<T>::operator*(const vmat& m) const
{
    // A 2 by 3 matrix times a 3 by 4 matrix gives a 2 by 4 result; the inner count comes from this
    // matrix's columns.
    vmat<T> result(nRows, m.nCols, 0);
    for (int i = 0; i < nRows; ++i)
        for (int j = 0; j < m.nCols; ++j) {
            T s = 0;
            for (int k = 0; k < nCols; ++k)
                s += (*this)(i, k) * m(k, j);
            result(i, j) = s;
        }
    return result;
}

template <class T>
T vmat<T>::norm(std::string kind) const
{
    // With kind "inf" the result is the largest row norm, otherwise the sum of the row norms; each
    // row view computes its own norm of the same kind.
    T a = 0;
    for (int i = 0; i < nRows; ++i) {
        const T rowNorm = rows(i).norm(kind);
        if (kind != "inf")
            a += rowNorm;
        else if (rowNorm > a)
            a = rowNorm;
    }
    return a;
}

template <class T>
vmat<T>& vmat<T>::appendRow(const vec<T>& v)
{
    // resize fills every element with T(), so the old contents are saved first and written back
    // row by row before v becomes the new last row.
    const vmat<T> old(*this);
    resize(old.nRows + 1, old.nCols);
    for (int i = 0; i < old.nRows; ++i)
        rows(i) = old.rows(i);
    rows(old.nRows) = v;
    return *this;
}

template <class T>
vmat<T>& vmat<T>::appendRows(const vmat& m)
{
    const vmat<T> old(*this);
    // When m is this matrix, resize would wipe it before it is read, so the saved copy is appended
    // instead; a 2 by 3 matrix appended to itself gives 4 by 3.
    const vmat<T>& added = &m == this ? old : m;
    resize(old.nRows + added.nRows, old.nCols);
    for (int i = 0; i < old.nRows; ++i)
        rows(i) = old.rows(i);
    for (int i = 0; i < added.nRows; ++i)
        rows(old.nRows + i) = added.rows(i);
    return *this;
}

template <class T>
vmat<T>& vmat<T>::appendCols(const vmat& m)
{
    const vmat<T> old(*this);
    const vmat<T>& added = &m == this ? old : m;
    // Columns are not contiguous in row-major storage, so each one goes through getColumn and
    // setColumn into the widened, wiped matrix.
    resize(old.nRows, old.nCols + added.nCols);
    for (int j = 0; j < old.nCols; ++j)
        setColumn(old.getColumn(j), j);
    for (int j = 0; j < added.nCols; ++j)
        setColumn(added.getColumn(j), old.nCols + j);
    return *this;
}

template <class T>
void vmat<T>::reportTime(const char* label, std::clock_t start)
{
    const double seconds = static_cast<double>(std::clock() - start) / 1000000;
    std::cout << label << seconds << " seconds" << std::endl << std::endl << std::endl;
}

// Diagnostic: the cost of filling a matrix, against bare loops.
template <class T>
void vmat<T>::testSpeed(int r, int c)
{
    std::clock_t start = std::clock();
    // Fills in storage order: for r = 2 and c = 3 the elements become 0 to 5 row by row.
    resize(r, c);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j)
            (*this)(i, j) = static_cast<T>(i * c + j);
    reportTime("Time assignment: ", start);

    start = std::clock();
    for (int k = 0; k < 100; ++k) {
    }
    reportTime("Time read*10: ", start);

    start = std::clock();
    for (int k = 0; k < 100; ++k) {
    }
    reportTime("Time direct access*10: ", start);
}

// ------------------------------------------------------------ text block

template <class T>
void vmat<T>::print() const
{
    std::cout << *this << std::endl;
}

// Fields of precision + 10 characters without separator, one row per line
// and no line end after the last row.
template <class T>
std::ostream& operator<<(std::ostream& os, const vmat<T>& m)
{
    // At the default stream precision of 6 each field is 16 characters wide; the width is set
    // before every element because each output resets it.
    const std::streamsize width = os.precision() + 10;
    for (int i = 0; i < m.getNRows(); ++i) {
        if (i > 0)
            os << std::endl;
        for (int j = 0; j < m.getNCols(); ++j) {
            os.width(width);
            os << m(i, j);
        }
    }
    return os;
}

// One row per line up to an empty line or the end of the input, the lines
// ended as readLine takes them; the first row fixes the column count and
// longer rows are cut to it. A word that leaves its row shorter than another
// row, or without a number, is refused.
template <class T>
std::istream& operator>>(std::istream& is, vmat<T>& m)
{
    std::vector<NumberRow> rows;
    std::string line;
    for (int lineNo = 1; readLine(is, line, "", lineNo) && !line.empty(); ++lineNo)
        rows.push_back(readNumberRow(line, "", lineNo));
    if (rows.empty())
        fatalError("vmat::operator>> --- no matrix row to read");
    refuseWordsCuttingRows(rows, 1, "", 1);
    const std::size_t nCols = rows.front().numbers.size();
    for (const NumberRow& row : rows) {
        if (row.numbers.empty())
            fatalError("vmat::operator>> --- a matrix row holds no number");
        if (row.numbers.size() < nCols)
            fatalError("vmat::operator>> --- a matrix row holds fewer numbers than the first row");
    }
    // All rows are checked before m is resized; resize wipes m's old elements, and each number is
    // then cast to T.
    m.resize(static_cast<int>(rows.size()), static_cast<int>(nCols));
    for (int i = 0; i < m.getNRows(); ++i)
        for (int j = 0; j < m.getNCols(); ++j)
            m(i, j) = static_cast<T>(rows[i].numbers[j]);
    return is;
}

// ----------------------------------------------------------- conversions

template <class T>
void convertGslMat(const vmat<T>& m, gsl_matrix* g)
{
    // g must already have at least m's rows and columns; each element is converted to double one
    // by one.
    for (int i = 0; i < m.getNRows(); ++i)
        for (int j = 0; j < m.getNCols(); ++j)
            gsl_matrix_set(g, i, j, static_cast<double>(m(i, j)));
}

template <class T>
void convertGslMat(const gsl_matrix* g, vmat<T>& m)
{
    // size1 gives the rows and size2 the columns; values are cast to T, which truncates them for
    // vmat<int>.
    m.resize(static_cast<int>(g->size1), static_cast<int>(g->size2));
    for (int i = 0; i < m.getNRows(); ++i)
        for (int j = 0; j < m.getNCols(); ++j)
            m(i, j) = static_cast<T>(gsl_matrix_get(g, i, j));
}

template <class T>
void convertLmat(const vmat<T>& m, std::list<vec<T> >& l)
{
    // Resizing the list drops surplus entries or adds empty ones, so it ends with one entry per
    // row, each assigned from that row's view.
    l.resize(static_cast<size_t>(m.getNRows()));
    int i = 0;
    for (vec<T>& row : l)
        row = m[i++];
}

// An empty list gives a matrix without rows and columns.
template <class T>
void convertLmat(std::list<vec<T> >& l, vmat<T>& m)
{
    // The first entry's size sets the column count for every row.
    const int nCols = l.empty() ? 0 : static_cast<int>(l.front().size());
    m.resize(static_cast<int>(l.size()), nCols);
    int i = 0;
    for (const vec<T>& row : l)
        m[i++] = row;
}

// An empty list gives a matrix without rows and columns.
template <class T>
void convertLmat(std::list<std::vector<T> >& l, vmat<T>& m)
{
    // Every row is checked before m is resized; rows longer than the first contribute only their
    // first nCols values.
    const size_t nCols = l.empty() ? 0 : l.front().size();
    for (const std::vector<T>& row : l)
        if (row.size() < nCols)
            fatalError("vmat::convertLmat --- a row is shorter than the first row");
    m.resize(static_cast<int>(l.size()), static_cast<int>(nCols));
    int i = 0;
    for (const std::vector<T>& row : l) {
        for (size_t j = 0; j < nCols; ++j)
            m(i, static_cast<int>(j)) = row[j];
        ++i;
    }
}

template <class T>
void convertLmat(const vmat<T>& m, std::list<std::vector<T> >& l)
{
    l.resize(static_cast<size_t>(m.getNRows()));
    int i = 0;
    for (std::vector<T>& row : l) {
        // Relies on row-major storage: row i is the nCols elements starting at index i * nCols. A
        // matrix without rows leaves the list empty.
        const T* first = m.begin() + static_cast<size_t>(i) * m.getNCols();
        row.assign(first, first + m.getNCols());
        ++i;
    }
}

// ------------------------------------------------------- LU decomposition

// P A = L U by partial pivoting, L and U packed into one matrix; signum is
// the sign of the row permutation.
template <class T>
vmat<double> vmat<T>::decompose(int& signum) const
{
    if (nRows != nCols)
        fatalError("Error: vmat::LU decomposition only for square matrices");
    if (nRows == 0)
        fatalError("Error: vmat::LU decomposition of an empty matrix");
    // The matrix is copied into a GSL matrix of doubles, which gsl_linalg_LU_decomp overwrites in
    // place with L below the diagonal and U on and above it. L's unit diagonal is not stored.
    const size_t n = static_cast<size_t>(nRows);
    gsl_matrix* g = gsl_matrix_alloc(n, n);
    gsl_permutation* p = gsl_permutation_alloc(n);
    convertGslMat(*this, g);
    gsl_linalg_LU_decomp(g, p, &signum);
    // The permutation is freed at once because only its sign leaves this function, so LU does not
    // undo the row exchanges.
    gsl_permutation_free(p);
    vmat<double> packed;
    // The packed factors are copied into a vmat<double> before the GSL matrix is freed, so the
    // result owns its storage.
    convertGslMat(g, packed);
    gsl_matrix_free(g);
    return packed;
}

template <class T>
void vmat<T>::LU(vmat& L, vmat& U) const
{
    int signum = 0;
    const vmat<double> packed = decompose(signum);
    const int n = packed.getNRows();
    // resize zeroes both matrices, leaving zeros above L's diagonal and below U's; L's ones are
    // set explicitly. Since the permutation is dropped, L * U equals the row-exchanged matrix.
    L.resize(n, n);
    U.resize(n, n);
    for (int i = 0; i < n; ++i) {
        L(i, i) = 1;
        for (int j = 0; j < i; ++j)
            L(i, j) = static_cast<T>(packed(i, j));
        for (int j = i; j < n; ++j)
            U(i, j) = static_cast<T>(packed(i, j));
    }
}

// det = sign of the permutation times the product of U's diagonal
template <class T>
double vmat<T>::det() const
{
    int signum = 0;
    const vmat<double> packed = decompose(signum);
    // For rows (0, 1) and (1, 0), pivoting exchanges the rows, so signum is -1 and U's diagonal is
    // 1 and 1, giving -1.
    double d = signum;
    for (int i = 0; i < packed.getNRows(); ++i)
        d *= static_cast<double>(static_cast<T>(packed(i, i)));
    return d;
}

#endif
