/*
 * Tests NArray, a multi-dimensional array of doubles indexed by tuples of ints, covering its
 * row-major layout, construction, copying, norms, one-dimensional slices, text form and index
 * checks. In a slice selector, -1 marks the one free dimension and the other entries fix their
 * indices. The text tests compare against strings built by field(), whose width tracks the stream
 * precision. The death tests go through EXPECT_FATAL or EXPECT_DEATH_SAYING, which send the dying
 * process's standard output to standard error and match the whole message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "NArray.h"
#include "numerics/fatalMessage.h"
#include "numerics/vecOf.h"
#include "vec.h"

namespace {

// A number as the writers put it at the default precision.
std::string field(const std::string& number)
{
    // The field width is the precision plus 10, so 16 at the default precision 6: "4" is padded
    // with 15 spaces. At precision 3 it is 13 wide, as the precision test shows.
    return std::string(16 - number.size(), ' ') + number;
}

std::string textOf(const NArray& a)
{
    std::ostringstream os;
    os << a;
    return os.str();
}

// Extents (2, 3) with element (i, j) = 10 i + j.
NArray twoByThree()
{
    // Values are chosen so each one spells its own index: (1, 2) holds 12 and (0, 1) holds 1,
    // which lets slice tests show which elements they picked.
    NArray a(ints({2, 3}), 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            a(ints({i, j})) = 10 * i + j;
    return a;
}

// A one-dimensional array holding the given values.
NArray holding(std::vector<double> values)
{
    NArray a(ints({static_cast<int>(values.size())}), 0.0);
    for (int k = 0; k < static_cast<int>(values.size()); ++k)
        a(ints({k})) = values[k];
    return a;
}

}  // namespace

// The position is ((i * 3) + j) * 4 + k. For (1, 2, 3) that is (3 + 2) * 4 + 3 = 23, the last of
// the 24 elements.
TEST(NArrayLayout, PositionIsRowMajorWithTheLastIndexFastest)
{
    const NArray a(ints({2, 3, 4}), 0.0);
    const struct {
        std::vector<int> idx;
        int pos;
    } cases[] = {{{0, 0, 0}, 0}, {{0, 0, 1}, 1}, {{0, 1, 0}, 4}, {{1, 0, 0}, 12}, {{1, 2, 3}, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.idx));
        EXPECT_EQ(a.getPos(ints(c.idx)), c.pos);
    }
}

TEST(NArrayLayout, ElementsAreWrittenAndReadByTuple)
{
    NArray a(ints({2, 3, 4}), 0.0);
    a(ints({1, 2, 3})) = 7.5;
    a(ints({0, 0, 1})) = -1.0;
    const NArray& constA = a;
    EXPECT_EQ(constA(ints({1, 2, 3})), 7.5);
    EXPECT_EQ(constA(ints({0, 0, 1})), -1.0);
    // Norm "1" sums absolute values: 7.5 + |-1| = 8.5, because every other element is still 0.
    EXPECT_EQ(a.norm("1"), 8.5);
}

TEST(NArrayConstruction, FillValueFromExtentsOrPlainArray)
{
    const int plain[] = {2, 3};
    const NArray fromVec(ints({2, 3}), 1.5);
    // The plain-array constructor takes a pointer and a count of extents; it must print exactly
    // like the vector form.
    const NArray fromPlain(plain, 2, 1.5);
    const std::string expected = textOf(fromVec);
    EXPECT_EQ(textOf(fromPlain), expected);
    EXPECT_EQ(fromVec.norm("1"), 9.0);
    // The selector {1, -1} fixes row 1 and frees the second dimension, giving the three elements
    // of that row.
    EXPECT_EQ(elements(fromVec.getOneDim(ints({1, -1}))), std::vector<double>(3, 1.5));
}

TEST(NArrayConstruction, ResizeChangesTheExtentsAndClears)
{
    NArray a(ints({2, 3}), 4.0);
    a.resize(ints({4}));
    // Resizing discards the old 4.0 values, and the four new elements all read 0.
    EXPECT_EQ(textOf(a), "Dim:\n" + field("4") + "\nData:\n" + field("0") + field("0") + field("0") + field("0") + "\n");
}

TEST(NArrayConstruction, CopiesAreIndependent)
{
    NArray source = twoByThree();
    NArray copy(source);
    NArray assigned;
    assigned = source;
    copy(ints({0, 0})) = 99.0;
    assigned(ints({1, 2})) = 98.0;
    EXPECT_EQ(source(ints({0, 0})), 0.0);
    EXPECT_EQ(source(ints({1, 2})), 12.0);

    // Assigning through an alias is self-assignment, and the contents must come through it
    // unchanged.
    NArray& alias = source;
    source = alias;
    EXPECT_EQ(textOf(source), textOf(twoByThree()));
}

TEST(NArrayDeathTest, ExtentsOutsideTheIntRangeAreRejected)
{
    EXPECT_FATAL(NArray(ints({2, -3}), 0.0), "NArray: negative extent");
    // 65536 * 65536 = 2^32 elements, which is past INT_MAX even though each extent fits in an int.
    EXPECT_FATAL(NArray(ints({65536, 65536}), 0.0), "NArray: number of elements exceeds the int range");
}

TEST(NArrayNorm, KindsAndNaNRules)
{
    const struct {
        std::vector<double> values;
        std::string kind;
        double expected;
    } cases[] = {
        {{3, -4}, "1", 7},       {{3, -4}, "2", 25},       {{3, -4}, "inf", 4},      {{NAN, 1}, "inf", 1},
        {{1, NAN}, "inf", NAN},  {{5, NAN, 1}, "inf", 1},  {{NAN, 1}, "1", NAN},     {{1, NAN}, "2", NAN},
        {{}, "1", 0},            {{}, "inf", 0},
    };
    // Norm "2" is the sum of squares without a root: 9 + 16 = 25. For "inf", the expected values
    // treat a NaN this way: it is kept only until the next element replaces it, so {NaN, 1} and
    // {5, NaN, 1} give 1, and only a trailing NaN survives. Empty arrays give 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values) + " " + c.kind);
        const double norm = holding(c.values).norm(c.kind);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(norm)) << norm;
        else
            EXPECT_EQ(norm, c.expected);
    }
}

TEST(NArrayNorm, EmptyArrayHasNormZero)
{
    EXPECT_EQ(NArray().norm("2"), 0.0);
    EXPECT_EQ(NArray(ints({3, 0}), 1.0).norm("1"), 0.0);
}

TEST(NArrayNormDeathTest, UnknownKindAborts)
{
    for (const char* kind : {"max", "Inf", ""}) {
        SCOPED_TRACE(kind);
        // Kind names are matched exactly, so "Inf" and "" abort just as "max" does.
        EXPECT_FATAL(holding({1, 2}).norm(kind), "Warning: invalid input to vmat::norm");
    }
}

TEST(NArrayNormFreeFunctions, AccumulationSteps)
{
    EXPECT_EQ(norm1(2.0, -3.0), 5.0);
    // Each step adds the square of the new value to the accumulator: 2 + 9 = 11.
    EXPECT_EQ(norm2(2.0, -3.0), 11.0);
    EXPECT_EQ(norminf(2.0, -3.0), 3.0);
    EXPECT_EQ(norminf(4.0, -3.0), 4.0);
}

TEST(NArrayDifference, ElementWiseWithTheLeftShape)
{
    const NArray a = twoByThree();
    const NArray b(ints({2, 3}), 1.0);
    const NArray d = a - b;
    EXPECT_EQ(textOf(d), "Dim:\n" + field("2") + field("3") + "\nData:\n" + field("-1") + field("0") + field("1") +
                            field("9") + field("10") + field("11") + "\n");
    // The (0, 0) entry of a - b is 0 - 1 = -1, and the result has the 2 x 3 shape of the left
    // operand.
    EXPECT_EQ((a - a).norm("inf"), 0.0);
}

TEST(NArraySlices, GetAndSetAlongTheFreeDimension)
{
    NArray a = twoByThree();
    EXPECT_EQ(elements(a.getOneDim(ints({1, -1}))), (std::vector<double>{10, 11, 12}));
    // Freeing the first dimension at column 2 gives 2 and 12, one element from each row.
    EXPECT_EQ(elements(a.getOneDim(ints({-1, 2}))), (std::vector<double>{2, 12}));

    // Column 1 of both rows is written here. Only -2 lands in row 1, since -1 goes to row 0 and -3
    // has no element to fill.
    a.setOneDim(ints({-1, 1}), doubles({-1, -2, -3}));
    EXPECT_EQ(elements(a.getOneDim(ints({0, -1}))), (std::vector<double>{0, -1, 2}));
    EXPECT_EQ(elements(a.getOneDim(ints({1, -1}))), (std::vector<double>{10, -2, 12}));
}

TEST(NArraySlices, ThreeDimensionalSelectorFreeInTheMiddle)
{
    NArray a(ints({2, 3, 2}), 0.0);
    a.setOneDim(ints({1, -1, 1}), doubles({4, 5, 6}));
    EXPECT_EQ(elements(a.getOneDim(ints({1, -1, 1}))), (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(elements(a.getOneDim(ints({1, -1, 0}))), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(a.norm("1"), 15.0);
}

TEST(NArraySlices, SelectorWithoutFreeDimension)
{
    NArray a = twoByThree();
    // With no -1 in the selector there is no free dimension. The read gives an empty slice, and
    // the write below changes nothing.
    EXPECT_EQ(a.getOneDim(ints({1, 1})).size(), 0u);
    a.setOneDim(ints({1, 1}), doubles({7, 7, 7}));
    EXPECT_EQ(textOf(a), textOf(twoByThree()));
}

TEST(NArrayText, WrittenFormAtDefaultPrecision)
{
    const NArray a = holding({1.5, -2});
    EXPECT_EQ(textOf(a), "Dim:\n               2\nData:\n             1.5              -2\n");
}

TEST(NArrayText, EmptyAndZeroExtentArrays)
{
    EXPECT_EQ(textOf(NArray()), "Empty Array\n");
    // A default array prints "Empty Array". An array with a zero extent still prints its extents,
    // then "empty dynArray".
    EXPECT_EQ(textOf(NArray(ints({2, 0}), 1.0)), "Dim:\n               2               0\nData:\nempty dynArray\n");
}

TEST(NArrayText, FieldWidthFollowsTheStreamPrecision)
{
    std::ostringstream os;
    os.precision(3);
    os << holding({0.125});
    EXPECT_EQ(os.str(), "Dim:\n            1\nData:\n        0.125\n");
}

TEST(NArrayText, ReadsBackWhatWasWritten)
{
    std::ostringstream os;
    os.precision(17);
    NArray written(ints({2, 3, 2}), 0.0);
    for (int k = 0; k < 12; ++k)
        written.setOneDim(ints({k / 6, (k / 2) % 3, -1}), doubles({k / 3.0, -k * 1e-7}));
    os << written;

    NArray read(ints({5}), 9.0);
    std::istringstream is(os.str());
    is >> read;
    EXPECT_EQ(textOf(read), textOf(written));
}

TEST(NArrayText, FewerValuesLeaveTheRestZero)
{
    NArray read;
    std::istringstream is("Dim:\n 2 2\nData:\n 1 2 3\n");
    is >> read;
    // Three values for the four elements of a 2 x 2 array leave the last element 0.
    EXPECT_EQ(textOf(read), "Dim:\n" + field("2") + field("2") + "\nData:\n" + field("1") + field("2") + field("3") +
                                field("0") + "\n");
}

TEST(NArrayTextDeathTest, MoreValuesThanElementsAreRejected)
{
    NArray read;
    std::istringstream is("Dim:\n 2\nData:\n 1 2 3\n");
    EXPECT_FATAL(is >> read, "NArray: more values than elements");
}

class NArrayPrint : public ::testing::Test
{
protected:
    // print() leaves std::cout at precision 5, so the precision goes back to the default 6 here
    // for later tests.
    void TearDown() override { std::cout.precision(6); }
};

TEST_F(NArrayPrint, OneLinePerElementAndPrecisionFiveAfterwards)
{
    NArray a(ints({1, 2}), 0.0);
    a(ints({0, 1})) = 1.23456789;
    ::testing::internal::CaptureStdout();
    a.print();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Each line holds the index tuple followed by the value at precision 5, so 1.23456789 prints
    // as 1.2346.
    EXPECT_EQ(out, "            0            0         0\n"
                   "            0            1    1.2346\n");
    EXPECT_EQ(std::cout.precision(), 5);
}

TEST_F(NArrayPrint, EmptyArray)
{
    ::testing::internal::CaptureStdout();
    NArray().print();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Empty Array\n");
}

TEST(NArrayDeathTest, CheckIndicesRejectsWrongLengthAndTooLargeIndices)
{
    const NArray a(ints({2, 3}), 0.0);
    EXPECT_FATAL(a.checkIndices(ints({1})), "NArray: Error index vector has wrong length");
    // This message spans three lines, so it is matched with EXPECT_DEATH_SAYING rather than
    // fatalLine, which allows only one line.
    EXPECT_DEATH_SAYING(
        a.checkIndices(ints({1, 3})),
        "^Error: Tried to access NArray out of range\nIndices   " + field("1") + field("3") + "\nDimension " +
            field("2") + field("3") + "\n$");
}

TEST(NArrayCheckIndices, NegativeAndInRangeIndicesPass)
{
    const NArray a(ints({2, 3}), 0.0);
    a.checkIndices(ints({1, 2}));
    // A negative entry is the free-dimension marker and passes the check.
    a.checkIndices(ints({-1, 0}));
    SUCCEED();
}
