/*
 * Unit tests for the vmat matrix and the row views its operator[] returns, which alias rows of the
 * matrix's storage. They cover shape changes, copies, column and sub-matrix access, exact
 * comparison, arithmetic and products, reductions, appends, text writing and block reading,
 * conversion to GSL matrices and std::list rows, and LU factors with determinants. Helpers build
 * matrices from nested brace lists, flatten them back to nested std::vector rows for comparison,
 * and right-align expected numbers in fields. expectRowViewsCoverRows is called after operations
 * that reshape, copy or build a matrix, checking by address that each row view still points into
 * its own row.
 */
#include "vmat.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_matrix.h>
#include <gtest/gtest.h>

#include "numerics/fatalMessage.h"
#include "numerics/vecOf.h"

namespace {

// Quiet NaN used where a test needs an element that compares unequal to everything, itself
// included.
const double NaN = std::numeric_limits<double>::quiet_NaN();

using Rows = std::vector<std::vector<double> >;

template <class T>
vmat<T> make(std::initializer_list<std::initializer_list<T> > rows)
{
    // The first row fixes the column count and all cells start at 0 before being filled row by
    // row; an empty list gives a 0 x 0 matrix.
    const int nCols = rows.size() == 0 ? 0 : static_cast<int>(rows.begin()->size());
    vmat<T> m(static_cast<int>(rows.size()), nCols, 0);
    int i = 0;
    for (const auto& row : rows) {
        int j = 0;
        for (T x : row)
            m(i, j++) = x;
        ++i;
    }
    return m;
}

// md and mi fix the element type, so integer literals in md's lists become doubles.
vmat<double> md(std::initializer_list<std::initializer_list<double> > rows) { return make<double>(rows); }
vmat<int> mi(std::initializer_list<std::initializer_list<int> > rows) { return make<int>(rows); }

template <class T>
std::vector<std::vector<T> > rowsOf(const vmat<T>& m)
{
    // Elements are read through operator() rather than the row views, and the outer vector is
    // sized to the row count, so a 3 x 0 matrix flattens to three empty rows.
    std::vector<std::vector<T> > out(static_cast<size_t>(m.getNRows()));
    for (int i = 0; i < m.getNRows(); ++i)
        for (int j = 0; j < m.getNCols(); ++j)
            out[static_cast<size_t>(i)].push_back(m(i, j));
    return out;
}

template <class T>
void expectShape(int nRows, int nCols, const vmat<T>& m)
{
    EXPECT_EQ(nRows, m.getNRows());
    EXPECT_EQ(nCols, m.getNCols());
}

std::string written(const vmat<double>& m, int precision = 6)
{
    std::ostringstream os;
    os.precision(precision);
    os << m;
    return os.str();
}

std::string field(const std::string& number, int width = 16)
{
    // Pads the number on the left to the given width; the default 16 is the writer's field at
    // precision 6.
    return std::string(static_cast<size_t>(width) - number.size(), ' ') + number;
}

// Every row view must cover its own row of the matrix's storage.
template <class T>
void expectRowViewsCoverRows(vmat<T>& m)
{
    // Each row view must have nCols elements, and element j of view i must have the same address
    // as m(i, j).
    for (int i = 0; i < m.getNRows(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(static_cast<size_t>(m.getNCols()), m[i].size());
        for (int j = 0; j < m.getNCols(); ++j)
            EXPECT_EQ(&m(i, j), &m[i](j));
    }
}

} // namespace

// ------------------------------------------------------------- row views

TEST(RowView, AssignmentsCopyIntoTheRow)
{
    vmat<double> m(2, 3, 0);
    // Row assignment copies values, so after m[0] = m[1] the write m[1](2) = 1 leaves row 0 at 5.
    // Self-assignment of a row is harmless, and sum and max work on a view: 5 + 5 + 1 = 11.
    m[1] = vec<double>(3, 5.0);
    m[0] = m[1];
    m[0] = m[0];
    EXPECT_EQ((Rows{{5, 5, 5}, {5, 5, 5}}), rowsOf(m));
    m[1](2) = 1;
    EXPECT_EQ(1, m(1, 2));
    EXPECT_EQ(5, m(0, 2));
    EXPECT_EQ(11, m[1].sum());
    EXPECT_EQ(5, m[1].max());
}

TEST(RowViewDeathTest, LengthMismatchIsFatal)
{
    vmat<double> a(2, 3, 0);
    vmat<double> b(1, 2, 0);
    // A vec of the wrong length and a row view of the wrong length stop with different messages.
    EXPECT_FATAL(a[0] = vec<double>(2), "Error - arr - operator=:   arr size 3 != vec size 2");
    EXPECT_FATAL(a[0] = b[0], "Error - arr - operator= only defined for arrays of same size");
}

// ------------------------------------------------------------ shape

TEST(VmatShape, DefaultAndFilledConstruction)
{
    const vmat<double> empty;
    expectShape(0, 0, empty);
    // size() returns a two-element vec of row count then column count. The int fill value 1.9 is
    // truncated to 1 and −1.9 to −1.
    EXPECT_EQ((std::vector<int>{0, 0}), elements(empty.size()));
    EXPECT_EQ((std::vector<std::vector<int> >{{1, 1}, {1, 1}}), rowsOf(vmat<int>(2, 2, 1.9)));
    EXPECT_EQ((Rows{{1.9, 1.9}, {1.9, 1.9}}), rowsOf(vmat<double>(2, 2, 1.9)));
    EXPECT_EQ((std::vector<std::vector<int> >{{-1}}), rowsOf(vmat<int>(1, 1, -1.9)));
    EXPECT_EQ((std::vector<int>{2, 3}), elements(vmat<double>(2, 3, 0).size()));
}

TEST(VmatShape, ResizeClearsAndRebuildsViews)
{
    vmat<double> m = md({{1, 2}, {3, 4}, {5, 6}});
    const double* storage = m.begin();
    // 3 x 2 to 2 x 3 keeps the count of six elements, so storage is kept (begin() unchanged), yet
    // values are cleared to 0 or the fill 7. The views are rebuilt for each new shape, including 3
    // rows of no columns.
    m.resize(2, 3);
    EXPECT_EQ(storage, m.begin());
    EXPECT_EQ((Rows{{0, 0, 0}, {0, 0, 0}}), rowsOf(m));
    expectRowViewsCoverRows(m);
    m.resize(2, 3, 7);
    EXPECT_EQ((Rows{{7, 7, 7}, {7, 7, 7}}), rowsOf(m));
    m.resize(1, 4);
    expectRowViewsCoverRows(m);
    m.resize(3, 0);
    expectShape(3, 0, m);
    expectRowViewsCoverRows(m);
}

TEST(VmatShape, CopiesAreIndependent)
{
    vmat<double> source = md({{1, 2}, {3, 4}});
    vmat<double> copy(source);
    vmat<double> assigned(5, 1, 0);
    // Assignment reshapes the 5 x 1 target to 2 x 2, and both copies are deep: writes to one never
    // reach the source.
    assigned = source;
    copy(0, 0) = 10;
    assigned[1](1) = 40;
    EXPECT_EQ((Rows{{1, 2}, {3, 4}}), rowsOf(source));
    EXPECT_EQ((Rows{{10, 2}, {3, 4}}), rowsOf(copy));
    EXPECT_EQ((Rows{{1, 2}, {3, 40}}), rowsOf(assigned));
    expectRowViewsCoverRows(copy);
    expectRowViewsCoverRows(assigned);

    vmat<double>& alias = source;
    source = alias;
    EXPECT_EQ((Rows{{1, 2}, {3, 4}}), rowsOf(source));
    expectRowViewsCoverRows(source);
}

TEST(VmatShape, ContainerOfMatrices)
{
    vec<vmat<double> > boxes;
    // resize on a vec of matrices gives default 0 x 0 matrices; copying the vec copies each matrix
    // deeply, with the copy's row views pointing into the copy.
    boxes.resize(2);
    boxes(1) = md({{0, 1}, {2, 3}});
    vec<vmat<double> > copy;
    copy = boxes;
    copy(1)(0, 0) = 9;
    EXPECT_EQ(0, boxes(1)(0, 0));
    expectRowViewsCoverRows(copy(1));
}

// ------------------------------------------------------ whole-matrix work

TEST(VmatColumns, GetAndSet)
{
    vmat<double> m = md({{1, 2}, {3, 4}, {5, 6}});
    // getColumn returns a start-index-0 vec, and setColumn takes the values first and the column
    // index second.
    const vec<double> column = m.getColumn(1);
    EXPECT_EQ(0, column.getStartIndex());
    EXPECT_EQ((std::vector<double>{2, 4, 6}), elements(column));
    m.setColumn(m.getColumn(1), 0);
    EXPECT_EQ((Rows{{2, 2}, {4, 4}, {6, 6}}), rowsOf(m));
    m.initialise(-1);
    EXPECT_EQ((Rows{{-1, -1}, {-1, -1}, {-1, -1}}), rowsOf(m));
}

TEST(VmatSubMat, MinusOneMeansLast)
{
    const vmat<double> m = md({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}});
    struct Case {
        int r0, r1, c0, c1;
        Rows expected;
        int nRows, nCols;
    };
    // getSubMat(r0, r1, c0, c1) takes inclusive ranges, and −1 as an end means the last row or
    // column: (0, −1, 1, −1) takes rows 0–2 and columns 1–3, a 3 x 3 block. An end before its
    // start gives zero extent on that axis and keeps the other, so (1, 0, 0, −1) is 0 x 4. Even c0
    // = 4, past the last column, with c1 = 3 gives 3 x 0.
    const Case cases[] = {
        {0, -1, 1, -1, {{1, 2, 3}, {5, 6, 7}, {9, 10, 11}}, 3, 3},
        {1, 1, 0, -1, {{4, 5, 6, 7}}, 1, 4},
        {0, -1, 0, -1, rowsOf(m), 3, 4},
        {1, 2, 2, 2, {{6}, {10}}, 2, 1},
        {1, 0, 0, -1, {}, 0, 4},
        {0, 1, 2, 1, {{}, {}}, 2, 0},
        {0, -1, 4, 3, {{}, {}, {}}, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r0 << " " << c.r1 << " " << c.c0 << " " << c.c1);
        vmat<double> sub = m.getSubMat(c.r0, c.r1, c.c0, c.c1);
        expectShape(c.nRows, c.nCols, sub);
        EXPECT_EQ(c.expected, rowsOf(sub));
        expectRowViewsCoverRows(sub);
    }
}

TEST(VmatCompare, EqualityIsExact)
{
    const vmat<double> withNaN = md({{1, NaN}});
    struct Case {
        const char* name;
        vmat<double> a;
        vmat<double> b;
        bool equal;
    };
    // Equality is element-exact and includes shape, so two empty matrices of 0 x 5 and 0 x 3
    // differ. Since NaN never equals NaN, a matrix holding NaN is unequal to itself, and != is
    // always the negation.
    const Case cases[] = {
        {"0 x 5 twice", vmat<double>(0, 5, 0), vmat<double>(0, 5, 0), true},
        {"0 x 5 and 0 x 3", vmat<double>(0, 5, 0), vmat<double>(0, 3, 0), false},
        {"same values", md({{1, 2}}), md({{1, 2}}), true},
        {"transposed shape", md({{1, 2}}), md({{1}, {2}}), false},
        {"one value off", md({{1, 2}}), md({{1, 2.0000000001}}), false},
        {"NaN against itself", withNaN, withNaN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.equal, c.a == c.b);
        EXPECT_EQ(!c.equal, c.a != c.b);
    }
}

TEST(VmatArithmetic, SumsDifferencesAndScalarShifts)
{
    const vmat<double> a = md({{1, 2}, {3, 4}});
    const vmat<double> b = md({{10, 20}, {30, 40}});
    EXPECT_EQ((Rows{{11, 22}, {33, 44}}), rowsOf(a + b));
    EXPECT_EQ((Rows{{9, 18}, {27, 36}}), rowsOf(b - a));
    vmat<double> c = a;
    (c += 1) -= 0.5;
    EXPECT_EQ((Rows{{1.5, 2.5}, {3.5, 4.5}}), rowsOf(c));
    vmat<double> sum = a + b;
    expectRowViewsCoverRows(sum);
}

TEST(VmatArithmetic, Product)
{
    const vmat<double> a = md({{1, 2, 3}, {4, 5, 6}});
    const vmat<double> b = md({{7, 8}, {9, 10}, {11, 12}});
    // 2 x 3 times 3 x 2 gives 2 x 2, for example 1·7 + 2·9 + 3·11 = 58; the reverse order gives 3
    // x 3, starting with 7·1 + 8·4 = 39.
    vmat<double> p = a * b;
    EXPECT_EQ((Rows{{58, 64}, {139, 154}}), rowsOf(p));
    expectRowViewsCoverRows(p);
    EXPECT_EQ((Rows{{39, 54, 69}, {49, 68, 87}, {59, 82, 105}}), rowsOf(b * a));
    const vmat<int> ints = mi({{1, 2}, {3, 4}});
    EXPECT_EQ((std::vector<std::vector<int> >{{7, 10}, {15, 22}}), rowsOf(ints * ints));
}

TEST(VmatReductions, MeanAndNorm)
{
    // An empty double matrix has mean NaN, while an int matrix's mean is truncated: 7/4 = 1.75
    // becomes 1.
    EXPECT_TRUE(std::isnan(vmat<double>().mean()));
    EXPECT_EQ(1, mi({{1, 2}, {2, 2}}).mean());
    EXPECT_EQ(1.75, md({{1, 2}, {2, 2}}).mean());

    struct Case {
        vmat<double> m;
        std::string kind;
        double expected;
    };
    // Norms run over all elements: "2" is the sum of squares 1 + 49 + 9 + 4 = 63, "1" the sum of
    // absolute values 13 and "inf" the largest absolute value 7. With no elements the result is 0
    // even for an unknown kind such as "abc". A leading NaN is replaced by the next element,
    // giving 2.
    const Case cases[] = {
        {md({{3, 4}}), "2", 25},
        {md({{1, -7}, {3, 2}}), "inf", 7},
        {md({{1, -7}, {3, 2}}), "1", 13},
        {md({{1, -7}, {3, 2}}), "2", 63},
        {vmat<double>(), "abc", 0},
        {vmat<double>(0, 3, 0), "inf", 0},
        {md({{NaN, 2}, {1, 1}}), "inf", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(rowsOf(c.m)) + " " + c.kind);
        EXPECT_EQ(c.expected, c.m.norm(c.kind));
    }
    EXPECT_EQ(7, mi({{1, -7}, {3, 2}}).norm("inf"));
}

TEST(VmatReductionsDeathTest, InvalidInputIsFatal)
{
    const vmat<double> m = md({{1}});
    // An unknown kind is fatal once the matrix has an element, and the mean of an int matrix with
    // no elements is fatal where a double matrix gives NaN.
    EXPECT_FATAL(m.norm("abc"), "Warning: invalid input to vmat::norm");
    EXPECT_FATAL(vmat<int>(0, 2, 0).mean(), "vmat::mean --- mean of an integer matrix without elements");
}

// ------------------------------------------------------------ appends

TEST(VmatAppend, RowsAndColumnsKeepOldElements)
{
    vmat<double> m = md({{1, 2, 3}, {4, 5, 6}});
    // appendRow keeps existing rows, and appending an empty vec to a 0 x 0 matrix gives one row of
    // no columns.
    m.appendRow(vec<double>(3, 7.0));
    EXPECT_EQ((Rows{{1, 2, 3}, {4, 5, 6}, {7, 7, 7}}), rowsOf(m));
    expectRowViewsCoverRows(m);

    vmat<double> empty;
    empty.appendRow(vec<double>());
    expectShape(1, 0, empty);

    vmat<double> r = md({{1, 2}});
    // appendRows stacks below and appendCols places columns to the right; either may be given the
    // matrix itself, which doubles it.
    r.appendRows(md({{3, 4}, {5, 6}}));
    EXPECT_EQ((Rows{{1, 2}, {3, 4}, {5, 6}}), rowsOf(r));
    r.appendRows(r);
    EXPECT_EQ((Rows{{1, 2}, {3, 4}, {5, 6}, {1, 2}, {3, 4}, {5, 6}}), rowsOf(r));
    expectRowViewsCoverRows(r);

    vmat<double> c = md({{1}, {2}});
    c.appendCols(md({{3, 4}, {5, 6}}));
    EXPECT_EQ((Rows{{1, 3, 4}, {2, 5, 6}}), rowsOf(c));
    c.appendCols(c);
    EXPECT_EQ((Rows{{1, 3, 4, 1, 3, 4}, {2, 5, 6, 2, 5, 6}}), rowsOf(c));
    expectRowViewsCoverRows(c);

    vmat<double> noRows(0, 2, 0);
    // The sub-matrix (1, 0, 0, −1) of a 1 x 3 is 0 x 3, so appending its columns to a 0 x 2 matrix
    // gives 0 x 5.
    noRows.appendCols(md({{1, 2, 3}}).getSubMat(1, 0, 0, -1));
    expectShape(0, 5, noRows);
}

TEST(VmatAppendDeathTest, MismatchedRowsAreFatal)
{
    vmat<double> empty;
    vmat<double> m = md({{1, 2, 3}});
    // A 0 x 0 matrix has zero columns, so appending a 3-element row fails with the row-view length
    // message, as does a row or block of the wrong width.
    EXPECT_FATAL(empty.appendRow(vec<double>(3)), "Error - arr - operator=:   arr size 0 != vec size 3");
    EXPECT_FATAL(m.appendRow(vec<double>(2)), "Error - arr - operator=:   arr size 3 != vec size 2");
    EXPECT_FATAL(m.appendRows(md({{1, 2}})), "Error - arr - operator= only defined for arrays of same size");
}

TEST(VmatSpeed, FillsAndReportsThreeTimings)
{
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    vmat<int> m;
    // testSpeed(2, 3) resizes the matrix and fills it row by row with i·nCols + j, giving 0 to 5.
    m.testSpeed(2, 3);
    std::cout.rdbuf(saved);
    EXPECT_EQ((std::vector<std::vector<int> >{{0, 1, 2}, {3, 4, 5}}), rowsOf(m));
    const std::string text = captured.str();
    size_t position = 0;
    // Each search starts where the previous one ended, so the three labels and their " seconds"
    // endings must appear in this order.
    for (const char* label : {"Time assignment: ", "Time read*10: ", "Time direct access*10: "}) {
        SCOPED_TRACE(label);
        position = text.find(label, position);
        ASSERT_NE(std::string::npos, position);
        position = text.find(" seconds\n\n\n", position);
        ASSERT_NE(std::string::npos, position);
    }
}

// ------------------------------------------------------------ text block

TEST(VmatWriter, FieldsRowsAndNoFinalLineEnd)
{
    // Fields are precision + 10 wide, rows are separated by "\n" with none after the last, a 0 x 0
    // matrix writes nothing, and a 3 x 0 matrix writes just the two separators.
    EXPECT_EQ(field("1") + field("2") + "\n" + field("3") + field("4"), written(md({{1, 2}, {3, 4}})));
    EXPECT_EQ(field("0.1", 26) + field("-2.5", 26), written(md({{0.1, -2.5}}), 16));
    EXPECT_EQ("", written(vmat<double>()));
    EXPECT_EQ("\n\n", written(vmat<double>(3, 0, 0)));
}

TEST(VmatWriter, PrintUsesStandardOutput)
{
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    md({{1}, {2}}).print();
    vmat<double>().print();
    mi({{3, 4}}).print();
    std::cout.rdbuf(saved);
    // print adds a line end after the block, so an empty matrix prints only "\n".
    EXPECT_EQ(field("1") + "\n" + field("2") + "\n" + "\n" + field("3") + field("4") + "\n", captured.str());
}

TEST(VmatReader, ReadsOneBlock)
{
    struct Case {
        std::string text;
        Rows expected;
        bool good;
        std::string rest;
    };
    // One block is read, ending at a blank line or the end of input, and it replaces the 4 x 4 of
    // 9s. The first row sets the width and extra numbers in later rows are dropped (4 5 6 7 gives
    // 4 5 6). "#" ends a row's numbers, and CR LF line ends are accepted. After a blank line the
    // stream stays good with the next block unread; at end of input it is not good.
    const Case cases[] = {
        {"1 2\n3 4", {{1, 2}, {3, 4}}, false, ""},
        {"1 2\n3 4\n", {{1, 2}, {3, 4}}, false, ""},
        {"1 2\n\n5 6", {{1, 2}}, true, "5 6"},
        {"1 2 3\n4 5 6 7\n", {{1, 2, 3}, {4, 5, 6}}, false, ""},
        {"1 2 # comment 3\n", {{1, 2}}, false, ""},
        {"  1e-3\t-2\r\n3 4\r\n\n", {{0.001, -2}, {3, 4}}, true, ""},
        {"1 2\r\n3 4\r\n\r\n5 6", {{1, 2}, {3, 4}}, true, "5 6"},
        {"7\n", {{7}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream is(c.text);
        vmat<double> m(4, 4, 9);
        is >> m;
        EXPECT_EQ(c.expected, rowsOf(m));
        expectRowViewsCoverRows(m);
        EXPECT_EQ(c.good, is.good());
        is.clear();
        std::string rest;
        std::getline(is, rest, '\0');
        EXPECT_EQ(c.rest, rest);
    }
}

TEST(VmatReader, WriterThenReaderGivesTheSameMatrix)
{
    const vmat<double> original = md({{0.1, -2.0 / 3, 1e-300}, {123456.789, 0, -7}});
    struct Case {
        int precision;
        double tolerance;
    };
    for (const Case c : {Case{17, 0.0}, Case{6, 5e-6}}) {
        SCOPED_TRACE(c.precision);
        std::stringstream text;
        text.precision(c.precision);
        // The two line ends put a blank line after the block, so "tail" stays unread. At precision
        // 6 the error is relative, and a zero element must read back exactly.
        text << original << std::endl << std::endl << "tail";
        vmat<double> back;
        text >> back;
        expectShape(2, 3, back);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(original(i, j), back(i, j), c.tolerance * std::fabs(original(i, j)));
        std::string rest;
        text >> rest;
        EXPECT_EQ("tail", rest);
    }
}

TEST(VmatReaderDeathTest, InputWithoutRowsIsFatal)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Empty text, or a first line that is empty, has no row; a first line of spaces is a row with
    // no number. "nan" and "4x" are rejected with their line number, and a row shorter than the
    // first is fatal.
    const Case cases[] = {
        {"", "vmat::operator>> --- no matrix row to read"},
        {"\n1 2\n", "vmat::operator>> --- no matrix row to read"},
        {"   \n1 2\n", "vmat::operator>> --- a matrix row holds no number"},
        {"1 2\nnan 3\n", "line 2: nan is not a number (a number is a finite decimal real that ends at "
                          "white space or at the end of the line)"},
        {"1 2\n3 4x\n", "line 2: 4x is not a number (a number is a finite decimal real that ends at "
                          "white space or at the end of the line)"},
        {"1 2\n3\n", "vmat::operator>> --- a matrix row holds fewer numbers than the first row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream is(c.text);
        vmat<double> m;
        EXPECT_FATAL(is >> m, c.message);
    }
}

// ------------------------------------------------------------ conversions

TEST(ConvertGslMat, BothDirections)
{
    gsl_matrix* g = gsl_matrix_alloc(3, 3);
    gsl_matrix_set_all(g, 9);
    // Only the top-left 2 x 2 block of the 3 x 3 GSL matrix is overwritten; everything else keeps
    // 9.
    convertGslMat(mi({{1, -2}, {3, 4}}), g);
    const double expected[3][3] = {{1, -2, 9}, {3, 4, 9}, {9, 9, 9}};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(expected[i][j], gsl_matrix_get(g, i, j));
    gsl_matrix_free(g);

    gsl_matrix* h = gsl_matrix_alloc(1, 2);
    gsl_matrix_set(h, 0, 0, 1.9);
    gsl_matrix_set(h, 0, 1, -1.9);
    vmat<int> ints(4, 4, 0);
    // Reading from GSL reshapes the 4 x 4 target to 1 x 2, and the int target truncates 1.9 to 1
    // and −1.9 to −1.
    convertGslMat(h, ints);
    EXPECT_EQ((std::vector<std::vector<int> >{{1, -1}}), rowsOf(ints));
    vmat<double> doubles;
    convertGslMat(h, doubles);
    EXPECT_EQ((Rows{{1.9, -1.9}}), rowsOf(doubles));
    expectRowViewsCoverRows(doubles);
    gsl_matrix_free(h);
}

TEST(ConvertLmat, MatrixToListsResizesTheList)
{
    const vmat<double> m = md({{1, 2}, {3, 4}, {5, 6}});
    std::list<vec<double> > vecs(5, vec<double>(1, 8.0));
    // The list is resized from 5 to 3 entries, one per row; vec entries start at index 0,
    // std::vector entries take the row length (4 becomes 2), and a 2 x 0 matrix gives two empty
    // rows.
    convertLmat(m, vecs);
    ASSERT_EQ(3u, vecs.size());
    EXPECT_EQ((std::vector<double>{5, 6}), elements(vecs.back()));
    EXPECT_EQ(0, vecs.front().getStartIndex());

    std::list<std::vector<double> > vectors(1, std::vector<double>(4, 8.0));
    convertLmat(m, vectors);
    EXPECT_EQ((std::list<std::vector<double> >{{1, 2}, {3, 4}, {5, 6}}), vectors);

    std::list<std::vector<double> > noColumns;
    convertLmat(vmat<double>(2, 0, 0), noColumns);
    EXPECT_EQ((std::list<std::vector<double> >{{}, {}}), noColumns);
}

TEST(ConvertLmat, ListsToMatrix)
{
    std::list<vec<double> > vecs;
    vecs.push_back(vec<double>(2, 1.0));
    vecs.push_back(vec<double>(2, 2.0));
    vmat<double> m;
    // The first list entry sets the column count, and longer later entries are cut to it ({3, 4,
    // 5} gives {3, 4}); an empty list gives a 0 x 0 matrix.
    convertLmat(vecs, m);
    EXPECT_EQ((Rows{{1, 1}, {2, 2}}), rowsOf(m));
    expectRowViewsCoverRows(m);

    std::list<std::vector<int> > vectors = {{1, 2}, {3, 4, 5}};
    vmat<int> ints;
    convertLmat(vectors, ints);
    EXPECT_EQ((std::vector<std::vector<int> >{{1, 2}, {3, 4}}), rowsOf(ints));

    std::list<vec<double> > none;
    convertLmat(none, m);
    expectShape(0, 0, m);
}

TEST(ConvertLmatDeathTest, RowsOfWrongLengthAreFatal)
{
    std::list<vec<double> > vecs;
    vecs.push_back(vec<double>(2));
    vecs.push_back(vec<double>(3));
    std::list<std::vector<double> > vectors = {{1, 2}, {3}};
    vmat<double> m;
    // A shorter row is fatal: vec entries give the row-view length message, std::vector entries
    // convertLmat's own message.
    EXPECT_FATAL(convertLmat(vecs, m), "Error - arr - operator=:   arr size 2 != vec size 3");
    EXPECT_FATAL(convertLmat(vectors, m), "vmat::convertLmat --- a row is shorter than the first row");
}

// ------------------------------------------------------------ LU

TEST(VmatLU, DeterminantsOfSmallMatrices)
{
    struct Case {
        vmat<double> m;
        double det;
    };
    // Exact determinants: each single swap of rows gives −1, and a singular matrix gives 0.
    const Case cases[] = {
        {md({{0, 1}, {1, 0}}), -1},
        {md({{2, 0}, {0, 3}}), 6},
        {md({{2, 4}, {1, 2}}), 0},
        {md({{5}}), 5},
        {md({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(rowsOf(c.m)));
        EXPECT_EQ(c.det, c.m.det());
    }
    // Pivoting on 3 gives the multiplier 1/3, which a double cannot hold exactly, so −2 is only
    // approached.
    EXPECT_NEAR(-2, md({{1, 2}, {3, 4}}).det(), 1e-14);
    EXPECT_EQ(-1, mi({{0, 1}, {1, 0}}).det());
}

TEST(VmatLU, FactorsOfPermutedMatrix)
{
    const vmat<double> m = md({{0, 1}, {1, 0}});
    vmat<double> L(3, 3, 5);
    vmat<double> U;
    // L is resized from its 3 x 3 of 5s. For the swap matrix both factors are the identity because
    // they factor the row-swapped matrix, and m itself is left as it was.
    m.LU(L, U);
    EXPECT_EQ((Rows{{1, 0}, {0, 1}}), rowsOf(L));
    EXPECT_EQ((Rows{{1, 0}, {0, 1}}), rowsOf(U));
    EXPECT_EQ((Rows{{0, 1}, {1, 0}}), rowsOf(m));
}

TEST(VmatLU, FactorsReproducePivotedMatrix)
{
    const vmat<double> m = md({{1, 2}, {4, 2}});
    vmat<double> L;
    vmat<double> U;
    m.LU(L, U);
    // The larger pivot 4 swaps the rows: the multiplier is 1/4 = 0.25 and U(1, 1) = 2 − 0.25·2 =
    // 1.5, so L·U gives the swapped rows. The int factors hold these results truncated, with 0.25
    // becoming 0 and 1.5 becoming 1.
    EXPECT_EQ((Rows{{1, 0}, {0.25, 1}}), rowsOf(L));
    EXPECT_EQ((Rows{{4, 2}, {0, 1.5}}), rowsOf(U));
    EXPECT_EQ((Rows{{4, 2}, {1, 2}}), rowsOf(L * U));

    vmat<int> Li;
    vmat<int> Ui;
    mi({{1, 2}, {4, 2}}).LU(Li, Ui);
    EXPECT_EQ((std::vector<std::vector<int> >{{1, 0}, {0, 1}}), rowsOf(Li));
    EXPECT_EQ((std::vector<std::vector<int> >{{4, 2}, {0, 1}}), rowsOf(Ui));
}

TEST(VmatLUDeathTest, NonSquareOrEmptyIsFatal)
{
    const vmat<double> wide(2, 3, 1);
    const vmat<double> empty;
    vmat<double> L;
    vmat<double> U;
    // det reports the same non-square message as LU, while an empty matrix has its own message.
    EXPECT_FATAL(wide.LU(L, U), "Error: vmat::LU decomposition only for square matrices");
    EXPECT_FATAL(wide.det(), "Error: vmat::LU decomposition only for square matrices");
    EXPECT_FATAL(empty.det(), "Error: vmat::LU decomposition of an empty matrix");
}
