/*
 * Unit tests for the one-dimensional vec container. They cover construction, the start index that
 * shifts indexed access, reductions (norm, max, min, sum, mean), arithmetic, resizing and growth,
 * text writing and reading, and conversion to and from GSL vectors and valarrays. Helpers in the
 * anonymous namespace compare contents element by element with NaN counted equal to NaN, and
 * render any value passed as const dynArray<double>& (vecs and matrix row views) to text at a
 * chosen precision. Table-driven tests loop over case structs under SCOPED_TRACE so a failure
 * names its case, and the DeathTest suites expect each call to stop with the quoted message.
 */
#include "vec.h"
#include "vmat.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <valarray>
#include <vector>

#include <gsl/gsl_vector.h>
#include <gtest/gtest.h>

#include "numerics/fatalMessage.h"
#include "numerics/vecOf.h"

namespace {

// Quiet NaN and infinity serve both as inputs and as expected results in the case tables below.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Exact comparison that also counts NaN equal to NaN.
void expectSame(double expected, double actual)
{
    // A NaN expectation needs its own branch because EXPECT_EQ would fail even when both sides are
    // NaN.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else
        EXPECT_EQ(expected, actual);
}

void expectElements(const std::vector<double>& expected, const vec<double>& v)
{
    const std::vector<double> actual = elements(v);
    // ASSERT rather than EXPECT, so a length mismatch ends the check before the loop indexes past
    // the shorter vector.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        expectSame(expected[k], actual[k]);
    }
}

std::string written(const dynArray<double>& a, int precision = 6)
{
    std::ostringstream os;
    // The stream precision also sets the writer's field width, so callers pass 16 or 17 when they
    // need wider fields or an exact round trip; 6 matches a fresh stream's default.
    os.precision(precision);
    os << a;
    return os.str();
}

} // namespace

// ------------------------------------------------------------ construction

TEST(VecConstruction, EveryConstructorFillsAndCountsFromZero)
{
    const double source[] = {4, 5, 6};
    // Row 1 of this 2 x 3 zero matrix becomes {7, 0, 9}, the expected contents of the row-view
    // case.
    vmat<double> m(2, 3, 0);
    m(1, 0) = 7;
    m(1, 2) = 9;
    struct Case {
        const char* name;
        vec<double> v;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"default", vec<double>(), {}},
        {"count", vec<double>(3), {0, 0, 0}},
        {"count and value", vec<double>(2, 1.5), {1.5, 1.5}},
        {"array", vec<double>(source, 2), {4, 5}},
        {"range", vec<double>(source + 1, source + 3), {5, 6}},
        {"row view", vec<double>(m[1]), {7, 0, 9}},
    };
    // Every constructor, including the one taking a row view, must leave the start index at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, c.v.getStartIndex());
        expectElements(c.expected, c.v);
    }
}

TEST(VecConstruction, CountOfStringsGivesEmptyStrings)
{
    // A count constructor on std::string gives default-constructed, empty strings, and copying
    // carries the non-numeric element across.
    vec<std::string> names(8);
    ASSERT_EQ(8u, names.size());
    EXPECT_EQ("", names(7));
    names(7) = "broyden";
    vec<std::string> copy(names);
    EXPECT_EQ("broyden", copy(7));
}

TEST(VecConstruction, CopyIsIndependentAndKeepsStartIndex)
{
    vec<double> original = doubles({1, 2});
    // With start index 1 the copy's element (1) and the assigned vector's element (2) are its
    // first and second elements, so each write lands in a different slot.
    original.setStartIndex(1);
    vec<double> copy(original);
    vec<double> assigned;
    assigned = original;
    copy(1) = 10;
    assigned(2) = 20;
    EXPECT_EQ(1, copy.getStartIndex());
    EXPECT_EQ(1, assigned.getStartIndex());
    expectElements({1, 2}, original);
    expectElements({10, 2}, copy);
    expectElements({1, 20}, assigned);
}

TEST(VecConstruction, SelfAssignmentChangesNothing)
{
    vec<double> v = doubles({1, 2, 3});
    v.setStartIndex(2);
    vec<double>& alias = v;
    // Assigning through a reference to itself must keep both the values and the start index 2.
    v = alias;
    EXPECT_EQ(2, v.getStartIndex());
    expectElements({1, 2, 3}, v);
}

TEST(VecConstruction, AssignmentFromRowViewCopiesAndResetsStartIndex)
{
    vmat<double> m(2, 2, 0);
    m(0, 0) = 3;
    m(0, 1) = 4;
    vec<double> v = doubles({9, 9, 9});
    v.setStartIndex(5);
    // Assigning a row view copies its values and resets the start index from 5 to 0; the later
    // write to v(0) must leave m(0, 0) at 3.
    v = m[0];
    EXPECT_EQ(0, v.getStartIndex());
    expectElements({3, 4}, v);
    v(0) = 1;
    EXPECT_EQ(3, m(0, 0));
}

// ---------------------------------------------------------- reductions

TEST(DynArrayNorm, KindsAndNaNRules)
{
    struct Case {
        std::vector<double> values;
        std::string kind;
        double expected;
    };
    // The "2" kind gives the sum of squares with no square root (3² + 4² = 25), "1" the sum of
    // absolute values (6) and "inf" the largest absolute value (3), and an empty vector gives 0
    // for each kind. Under "inf", a NaN takes over the running result and the next element
    // replaces it, so {5, NaN, 1} gives 1 and only a trailing NaN survives. Under "1" and "2", any
    // NaN makes the result NaN.
    const Case cases[] = {
        {{3, 4}, "2", 25},
        {{-1, 2, -3}, "1", 6},
        {{-1, 2, -3}, "inf", 3},
        {{}, "1", 0},
        {{}, "2", 0},
        {{}, "inf", 0},
        {{NaN, 1}, "inf", 1},
        {{1, NaN}, "inf", NaN},
        {{5, NaN, 1}, "inf", 1},
        {{-7, 2}, "inf", 7},
        {{1, NaN}, "1", NaN},
        {{NaN, 1}, "2", NaN},
        {{-Inf, 1}, "inf", Inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values) + " " + c.kind);
        // The vector's size_t length is cast to int for the pointer-and-count constructor.
        const vec<double> v(c.values.data(), static_cast<int>(c.values.size()));
        expectSame(c.expected, v.norm(c.kind));
    }
}

TEST(DynArrayNorm, IntegerNorms)
{
    // Integer norms stay integer: "2" gives 1 + 4 + 9 = 14.
    const vec<int> v = ints({-1, 2, -3});
    EXPECT_EQ(6, v.norm("1"));
    EXPECT_EQ(14, v.norm("2"));
    EXPECT_EQ(3, v.norm("inf"));
}

TEST(DynArrayNormDeathTest, UnknownKindIsFatalEvenWhenEmpty)
{
    const vec<double> v = doubles({1, 2});
    const vec<double> empty;
    // Kind strings must match exactly: a capital letter, a trailing space, an empty string or
    // another digit is fatal. The check happens even on an empty vector, where no element is read.
    for (const char* kind : {"Inf", "", "inf ", "INF", "3"}) {
        SCOPED_TRACE(kind);
        EXPECT_FATAL(v.norm(kind), "Warning: invalid input to vmat::norm");
        EXPECT_FATAL(empty.norm(kind), "Warning: invalid input to vmat::norm");
    }
}

TEST(DynArrayExtremes, FirstOfEqualExtremesAndNaNRules)
{
    struct Case {
        std::vector<double> values;
        double max;
        double min;
    };
    // A leading NaN sticks as both max and min, while a NaN after the first element is passed
    // over, so {1, NaN, 0} gives max 1 and min 0.
    const Case cases[] = {
        {{3, 7, 7, 1}, 7, 1},
        {{NaN, 1}, NaN, NaN},
        {{1, NaN, 0}, 1, 0},
        {{-2}, -2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        const vec<double> v(c.values.data(), static_cast<int>(c.values.size()));
        expectSame(c.max, v.max());
        expectSame(c.min, v.min());
    }
}

TEST(DynArrayExtremesDeathTest, EmptyContainerIsFatal)
{
    const vec<double> empty;
    const vec<int> emptyInts;
    // Max and min of an empty container stop the program instead of returning a value; int
    // containers do the same.
    EXPECT_FATAL(empty.max(), "Error: dynArray:max - dynArraytor has zero length");
    EXPECT_FATAL(empty.min(), "Error: dynArray:min - dynArraytor has zero length");
    EXPECT_FATAL(emptyInts.min(), "Error: dynArray:min - dynArraytor has zero length");
}

TEST(DynArraySum, SumAndMean)
{
    // An empty sum is 0 but an empty mean is NaN, and the mean of ints is not truncated: {1, 2}
    // gives 1.5.
    EXPECT_EQ(0, vec<double>().sum());
    EXPECT_TRUE(std::isnan(vec<double>().mean()));
    EXPECT_EQ(1.5, doubles({1, 2}).mean());
    EXPECT_EQ(6, doubles({1, 2, 3}).sum());
    EXPECT_EQ(1.5, ints({1, 2}).mean());
}

// ------------------------------------------------------------ arithmetic

TEST(VecArithmetic, ElementWiseSumDifferenceAndDot)
{
    vec<double> a = doubles({1, 2});
    a.setStartIndex(3);
    // Sum and difference return start index 0 even though the left operand starts at 3; elements
    // pair by position, not by index.
    const vec<double> sum = a + doubles({3, 4});
    const vec<double> difference = a - doubles({3, 5});
    EXPECT_EQ(0, sum.getStartIndex());
    EXPECT_EQ(0, difference.getStartIndex());
    expectElements({4, 6}, sum);
    expectElements({-2, -3}, difference);
    // The dot product of ints comes back as a double: 2·4 + 3·5 = 23; 0.5·3 + 1·(−1) = 0.5; two
    // empty vectors give 0.
    EXPECT_EQ(23.0, ints({2, 3}) * ints({4, 5}));
    EXPECT_EQ(0.0, vec<double>() * vec<double>());
    EXPECT_EQ(0.5, doubles({0.5, 1}) * doubles({3, -1}));
}

TEST(VecArithmeticDeathTest, LengthMismatchIsFatal)
{
    const vec<double> a = doubles({1, 2});
    const vec<double> b = doubles({1, 2, 3});
    // Each operator reports a length mismatch with its own message.
    EXPECT_FATAL(a + b, "vec:operator+: addition only defined vor vectors of same length");
    EXPECT_FATAL(a - b, "vec:operator-: subtraction only defined for vectors of same length");
    EXPECT_FATAL(a * b, "vec:operator*: vector multiplication only defined vor vectors of same length");
}

TEST(VecArithmetic, ScalarOperatorsKeepStartIndex)
{
    const double two = 2;
    vec<double> v = doubles({1, 2});
    v.setStartIndex(1);
    struct Case {
        const char* name;
        vec<double> result;
        std::vector<double> expected;
    };
    // Unlike vec + vec, the scalar operators keep the operand's start index of 1.
    const Case cases[] = {
        {"s * v", two * v, {2, 4}},
        {"v * s", v * two, {2, 4}},
        {"v / s", v / two, {0.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1, c.result.getStartIndex());
        expectElements(c.expected, c.result);
    }
    vec<double> empty;
    // Scalar operators on an empty vector give an empty result.
    EXPECT_EQ(0u, (two * empty).size());
    EXPECT_EQ(0u, (empty / two).size());
}

// ------------------------------------------------------------ reshaping

TEST(VecResize, NeverKeepsContents)
{
    vec<double> v = doubles({1, 2, 3});
    v.setStartIndex(2);
    // resize never keeps old values: it refills with 0 or the given value and keeps the current
    // start index, here 2 and then 4.
    v.resize(3);
    expectElements({0, 0, 0}, v);
    v = doubles({1, 2, 3});
    v.resize(2, 7);
    expectElements({7, 7}, v);
    v.setStartIndex(4);
    v.resize(5);
    EXPECT_EQ(4, v.getStartIndex());
    expectElements({0, 0, 0, 0, 0}, v);
}

TEST(VecResize, SameLengthReusesStorage)
{
    vec<double> v = doubles({1, 2, 3});
    const double* before = v.begin();
    // Resizing to the same length, and assigning a vector of the same length, keep the same
    // storage, as the unchanged begin() shows.
    v.resize(3, 1);
    EXPECT_EQ(before, v.begin());
    v = doubles({4, 5, 6});
    EXPECT_EQ(before, v.begin());
    expectElements({4, 5, 6}, v);
}

TEST(VecSubVectors, GetAndSet)
{
    const vec<double> v = doubles({10, 11, 12, 13});
    // getSubVec(from, to) is inclusive at both ends, so (1, 2) yields 11 and 12, and a reversed
    // range yields an empty vector.
    expectElements({11, 12}, v.getSubVec(1, 2));
    EXPECT_EQ(0u, v.getSubVec(2, 1).size());

    vec<double> w = doubles({0, 0, 0, 0});
    // setSubVec(from, values) overwrites values.size() elements starting at from and leaves the
    // rest.
    w.setSubVec(1, doubles({5, 6}));
    expectElements({0, 5, 6, 0}, w);
}

TEST(VecStartIndex, IndexedOperationsCountFromStartIndex)
{
    vec<double> v = doubles({10, 11});
    // With start index 1, v(1) and v[2] reach the first and second elements. getSubVec and
    // setSubVec also count from the start index, the sub-vector starts at 0, and max and sum still
    // see both elements.
    v.setStartIndex(1);
    EXPECT_EQ(10, v(1));
    EXPECT_EQ(11, v[2]);
    const vec<double> sub = v.getSubVec(1, 2);
    EXPECT_EQ(0, sub.getStartIndex());
    expectElements({10, 11}, sub);
    EXPECT_EQ(11, v.max());
    EXPECT_EQ(21, v.sum());
    v.setSubVec(2, doubles({5}));
    expectElements({10, 5}, v);
}

TEST(VecGrowth, AppendPushBackAssign)
{
    vec<double> v = doubles({1, 2});
    v.setStartIndex(3);
    // append keeps the start index, and appending a vector to itself doubles its contents.
    v.append(doubles({3}));
    EXPECT_EQ(3, v.getStartIndex());
    expectElements({1, 2, 3}, v);
    v.append(v);
    expectElements({1, 2, 3, 1, 2, 3}, v);

    vec<double> p = doubles({1, 2});
    p.push_back(5);
    expectElements({1, 2, 5}, p);
    // Pushing back the vector's own first element must store the value 1 even if the storage is
    // replaced while it grows.
    p.push_back(p(0));
    expectElements({1, 2, 5, 1}, p);
    vec<double> empty;
    empty.push_back(5);
    expectElements({5}, empty);

    double source[] = {7, 8, 9};
    vec<double> a = doubles({1});
    a.setStartIndex(2);
    // assign replaces the contents with a pointer range yet keeps the start index 2.
    a.assign(source, source + 3);
    EXPECT_EQ(2, a.getStartIndex());
    expectElements({7, 8, 9}, a);
    // end() points at the last element, so end() + 1 is one past it and this self-range takes the
    // last two elements, 8 and 9.
    a.assign(a.begin() + 1, a.end() + 1);
    expectElements({8, 9}, a);
}

TEST(VecGrowth, InitialiseAndEnds)
{
    vec<double> v = doubles({1, 2, 3});
    EXPECT_EQ(1, *v.begin());
    // end() addresses the last element, not one past it: begin() + 2 for three elements.
    EXPECT_EQ(3, *v.end());
    EXPECT_EQ(v.begin() + 2, v.end());
    v.initialise(4);
    expectElements({4, 4, 4}, v);
}

// ------------------------------------------------------------ vector text

TEST(VecWriter, FieldsOfPrecisionPlusTenWithoutSeparator)
{
    // Each element is right-aligned in a field of precision + 10 with no separator: width 16 at
    // precision 6 (15 spaces before "1", 13 before "2.5") and width 26 at precision 16. An empty
    // container writes a fixed phrase.
    EXPECT_EQ(std::string(15, ' ') + "1" + std::string(13, ' ') + "2.5", written(doubles({1, 2.5})));
    EXPECT_EQ(std::string(25, ' ') + "1", written(doubles({1}), 16));
    EXPECT_EQ("empty dynArray", written(vec<double>()));
    std::ostringstream os;
    os << ints({-3, 12});
    EXPECT_EQ(std::string(14, ' ') + "-3" + std::string(14, ' ') + "12", os.str());
}

TEST(VecWriter, WritesRowViews)
{
    vmat<double> m(2, 2, 0);
    m(1, 1) = 8;
    // A row view writes exactly like a vec of the same values.
    EXPECT_EQ(std::string(15, ' ') + "0" + std::string(15, ' ') + "8", written(m[1]));
}

TEST(VecWriter, PrintWritesLineToStandardOutput)
{
    std::ostringstream captured;
    // cout's buffer is swapped for the capture and restored right after the call, so nothing else
    // lands in the capture and cout never refers to the local buffer once the test returns.
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    doubles({1}).print();
    std::cout.rdbuf(saved);
    EXPECT_EQ(std::string(15, ' ') + "1\n", captured.str());
}

TEST(VecReader, StopsAtFirstNonNumber)
{
    struct Case {
        std::string text;
        std::vector<double> expected;
        bool eof;
        std::string rest;
    };
    // Reading replaces the old contents and start index and stops at the first token that is not a
    // number. It always leaves failbit set, and eofbit only when the text ran out. A signed "+2",
    // exponents and blank lines between numbers are accepted.
    const Case cases[] = {
        {"1 2 3", {1, 2, 3}, true, ""},
        {"1 2 3\n", {1, 2, 3}, true, ""},
        {"4 5 x 6", {4, 5}, false, "x 6"},
        {" 1\n2\n\n  3e-1 end", {1, 2, 0.3}, false, "end"},
        {"-1.5 +2", {-1.5, 2}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream is(c.text);
        vec<double> v = doubles({9});
        v.setStartIndex(3);
        is >> v;
        EXPECT_TRUE(is.fail());
        EXPECT_EQ(c.eof, is.eof());
        EXPECT_EQ(0, v.getStartIndex());
        expectElements(c.expected, v);
        // clear() is needed before getline can read what the reader left; '\0' as delimiter takes
        // all remaining text.
        is.clear();
        std::string rest;
        std::getline(is, rest, '\0');
        EXPECT_EQ(c.rest, rest);
    }
}

TEST(VecReader, IntegerReadStopsAtFraction)
{
    // Reading ints takes 7 and 8, then stops at the ".5" that an int cannot hold.
    std::istringstream is("7 8.5");
    vec<int> v;
    is >> v;
    EXPECT_EQ((std::vector<int>{7, 8}), elements(v));
}

TEST(VecReader, RoundTripAtFullPrecision)
{
    const vec<double> original = doubles({0.1, -1e-300, 123456789.123, 2.0 / 3});
    // Writing at precision 17 lets every double read back unchanged.
    std::istringstream is(written(original, 17));
    vec<double> back;
    is >> back;
    expectElements(elements(original), back);
}

// A word where the first number is needed is shown with its line.
TEST(VecReaderDeathTest, InputWithoutNumberIsFatal)
{
    const std::string noNumber = "vec::operator>> --- no number to read";
    const std::string notANumber =
        " is not a number (a number is a finite decimal real that ends at white space or at the end of the line)";
    const std::pair<const char*, std::string> cases[] = {
        {"", noNumber},
        {"   \n  ", noNumber},
        {"abc 1", "line 1: abc" + notANumber},
        {"- 1", "line 1: -" + notANumber},
        {"\n\n  inf 1", "line 3: inf" + notANumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::istringstream is(c.first);
        vec<double> v;
        EXPECT_FATAL(is >> v, c.second);
    }
}

TEST(VecSpeed, ReportsThreeTimingsAndKeepsElements)
{
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    vec<double> v = doubles({1, 2});
    // testSpeed(5) leaves the vector as five zeros and prints three labelled timings. Searching
    // each label from where the previous one ended makes the test enforce their order and the "
    // seconds" plus three line ends after each.
    v.testSpeed(5);
    std::cout.rdbuf(saved);
    expectElements({0, 0, 0, 0, 0}, v);
    const std::string text = captured.str();
    const std::string labels[] = {"Time assignment: ", "Time read*10: ", "Time direct access*10: "};
    size_t position = 0;
    for (const std::string& label : labels) {
        SCOPED_TRACE(label);
        position = text.find(label, position);
        ASSERT_NE(std::string::npos, position);
        const size_t end = text.find(" seconds\n\n\n", position);
        ASSERT_NE(std::string::npos, end);
        position = end;
    }
}

// ------------------------------------------------------------ free functions

TEST(Linspace, EvenlySpacedPoints)
{
    struct Case {
        double a;
        double b;
        int count;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {0, 1, 5, {0, 0.25, 0.5, 0.75, 1}},
        {2, 4, 1, {3}},
        {1, 0, 3, {1, 0.5, 0}},
        {0, 1, 0, {}},
        {0, 1, -2, {}},
        {-1, 1, 2, {-1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.count);
        expectElements(c.expected, linspace(c.a, c.b, c.count));
    }
}

TEST(ElementWise, LogDivMult)
{
    // log works element by element: log(0) is −infinity and log(−1) is NaN. The e case uses
    // EXPECT_NEAR because exp(1.0) is rounded.
    const vec<double> logs = log(doubles({1, std::exp(1.0), 0, -1}));
    ASSERT_EQ(4u, logs.size());
    EXPECT_EQ(0, logs(0));
    EXPECT_NEAR(1, logs(1), 1e-15);
    EXPECT_EQ(-Inf, logs(2));
    EXPECT_TRUE(std::isnan(logs(3)));
    EXPECT_EQ(0u, log(vec<double>()).size());

    expectElements({0.5, 0.5}, eleDiv(doubles({1, 4}), doubles({2, 8})));
    expectElements({2, 32}, eleMult(doubles({1, 4}), doubles({2, 8})));
    // Division by zero is not checked: 1/0 gives infinity and 0/0 gives NaN.
    expectElements({Inf, NaN}, eleDiv(doubles({1, 0}), doubles({0, 0})));
}

TEST(ElementWiseDeathTest, LengthMismatchIsFatal)
{
    const vec<double> a = doubles({1, 4});
    const vec<double> b = doubles({2, 8, 1});
    EXPECT_FATAL(eleDiv(a, b), "vec::eleDiv --- only defined for vecs of same length");
    EXPECT_FATAL(eleMult(a, b), "vec::eleMult --- only defined for vecs of same length");
}

// ------------------------------------------------------------ conversions

TEST(ConvertGslVec, ToGslLeavesTailAlone)
{
    gsl_vector* g = gsl_vector_alloc(3);
    gsl_vector_set_all(g, 9);
    // Only the vector's two elements are written into the three-element GSL vector; the third
    // keeps its 9.
    convertGslVec(ints({1, -2}), g);
    EXPECT_EQ(1, gsl_vector_get(g, 0));
    EXPECT_EQ(-2, gsl_vector_get(g, 1));
    EXPECT_EQ(9, gsl_vector_get(g, 2));
    gsl_vector_free(g);
}

TEST(ConvertGslVec, FromGslTakesLengthAndTruncatesForInt)
{
    gsl_vector* g = gsl_vector_alloc(2);
    gsl_vector_set(g, 0, 1.9);
    gsl_vector_set(g, 1, -1.9);
    vec<int> ints;
    // Reading from GSL resizes the vec to the GSL length and keeps its start index 2; the int
    // conversion drops the fraction toward zero, so 1.9 gives 1 and −1.9 gives −1.
    convertGslVec(g, ints);
    EXPECT_EQ((std::vector<int>{1, -1}), elements(ints));
    vec<double> doubles(5, 3.0);
    doubles.setStartIndex(2);
    convertGslVec(g, doubles);
    EXPECT_EQ(2, doubles.getStartIndex());
    expectElements({1.9, -1.9}, doubles);
    gsl_vector_free(g);
}

TEST(ConvertValarrayVec, BothDirections)
{
    std::valarray<double> va = {7, 7, 7};
    // vec to valarray overwrites only the leading elements. valarray to vec resizes the vec, so an
    // empty valarray empties it.
    convertValarrayVec(doubles({1, 2}), va);
    EXPECT_EQ(1, va[0]);
    EXPECT_EQ(2, va[1]);
    EXPECT_EQ(7, va[2]);

    vec<double> v(4, 1.0);
    convertValarrayVec(std::valarray<double>(), v);
    EXPECT_EQ(0u, v.size());
    const std::valarray<int> source = {4, -5};
    vec<int> ints;
    convertValarrayVec(source, ints);
    EXPECT_EQ((std::vector<int>{4, -5}), elements(ints));
}
