/*
 * Tests HandleFun, a memo that stores each evaluated point with its value appended as the last
 * coordinate, in a sorted list. It also tests compareEntries, the ordering that decides equality
 * within an absolute tolerance. The tests cover lookup within tolerance, sorted storage, copy
 * independence, position, replacing values, text output and the fatal error when a point is
 * missing and there is no function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <sstream>
#include <vector>

#include "handleFun.h"
#include "numerics/fatalMessage.h"
#include "recordingTest.h"

namespace
{
double recordingFun(vec<double> const& x, void* context)
{
    // The memo is expected to pass a null context.
    EXPECT_EQ(context, nullptr);
    recordPoint(x);
    // Weighting x1 by 10 makes each stored value easy to read from its entry.
    return x(0) + 10.0 * x(1);
}

std::vector<std::vector<double> > entriesOf(HandleFun const& memo)
{
    std::vector<std::vector<double> > result;
    for (vec<double> const& entry : memo.getEntries())
        result.push_back(coordinates(entry));
    return result;
}

class MemoTest : public RecordingTest
{
protected:
    // The memo is built before SetUp runs but is not used until the test body, after pointsCalled
    // has been cleared.
    HandleFun memo{recordingFun, 2};
};
}

TEST(CompareEntries, DecidesOnTheFirstCoordinateBeyondTheAbsoluteTolerance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        std::vector<double> a;
        std::vector<double> b;
        int expected;
    };
    // Differences of 5e-15 count as equal and 2e-14 as different. Near 1e6 a difference of 1.2e-10
    // still differs, so the tolerance is not scaled. A NaN coordinate decides nothing and the next
    // coordinate rules. In these rows a matching shorter point compares as 0.
    const std::vector<Row> rows = {
        {{1, 2}, {1 + 5e-15, 3}, -1},
        {{1}, {1 + 2e-14}, -1},
        {{1 + 2e-14}, {1}, 1},
        {{0}, {0}, 0},
        {{500}, {500 + 5e-15}, 0},
        {{1e6}, {1e6 + 1.2e-10}, -1},
        {{nan, 1}, {0, 2}, -1},
        {{nan, 3}, {0, 2}, 1},
        {{2, 1}, {1, 5}, 1},
        {{1}, {1, 7}, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(::testing::PrintToString(row.a) + " vs " + ::testing::PrintToString(row.b));
        EXPECT_EQ(compareEntries(doubles(row.a), doubles(row.b)), row.expected);
    }
}

TEST_F(MemoTest, ReturnsTheStoredValueForAPointWithinTheTolerance)
{
    EXPECT_EQ(memo(doubles({0.5, 0.5})), 5.5);
    EXPECT_EQ(memo(doubles({0.5, 1})), 10.5);
    // A point within tolerance returns the stored 5.5 without a call.
    EXPECT_EQ(memo(doubles({0.5, 0.5 + 1e-15})), 5.5);

    EXPECT_EQ(pointsCalled.size(), 2u);
    const std::vector<std::vector<double> > expected = {{0.5, 0.5, 5.5}, {0.5, 1, 10.5}};
    EXPECT_EQ(entriesOf(memo), expected);
}

TEST_F(MemoTest, KeepsItsEntriesInAscendingLexicographicOrder)
{
    memo(doubles({1, 0}));
    memo(doubles({0, 1}));
    memo(doubles({0, 0}));
    memo(doubles({0.5, 2}));

    // Entries are sorted, while the calls stay in arrival order.
    const std::vector<std::vector<double> > expected = {{0, 0, 0}, {0, 1, 10}, {0.5, 2, 20.5}, {1, 0, 1}};
    EXPECT_EQ(entriesOf(memo), expected);
    const std::vector<std::vector<double> > calls = {{1, 0}, {0, 1}, {0, 0}, {0.5, 2}};
    EXPECT_EQ(pointsCalled, calls);
}

TEST_F(MemoTest, CopiesAreIndependent)
{
    memo(doubles({0, 0}));
    HandleFun copy(memo);
    copy(doubles({1, 1}));
    EXPECT_EQ(memo.getEntries().size(), 1u);
    EXPECT_EQ(copy.getEntries().size(), 2u);
}

TEST_F(MemoTest, PositionIsThatOfTheEntryALookupReturns)
{
    memo(doubles({1, 0}));
    memo(doubles({0, 1}));
    memo(doubles({0, 0}));
    struct Row
    {
        std::vector<double> point;
        int position;
    };
    // position gives the index in the sorted list, or -1 when no entry is within tolerance. It
    // never evaluates the function, so the call count stays at 3.
    const std::vector<Row> rows = {
        {{0, 0}, 0}, {{0, 1}, 1}, {{1, 0}, 2}, {{5e-15, 1 - 5e-15}, 1}, {{0, 0.5}, -1}, {{-1, 0}, -1}, {{2, 0}, -1},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(::testing::PrintToString(row.point));
        EXPECT_EQ(memo.position(doubles(row.point)), row.position);
    }
    EXPECT_EQ(pointsCalled.size(), 3u);
    EXPECT_EQ(memo.getEntries().size(), 3u);
}

TEST(HandleFunValues, SetValuesReplacesTheValuesInEntryOrder)
{
    HandleFun memo(recordingFun, 2);
    memo.setEntries({doubles({0, 0.5, 2}), doubles({1, 0, 3})});
    // Values replace the last coordinate of the entries in list order. The third value has no
    // entry, and the list stays at two.
    memo.setValues(doubles({7, 8, 9}));
    const std::vector<std::vector<double> > expected = {{0, 0.5, 7}, {1, 0, 8}};
    EXPECT_EQ(entriesOf(memo), expected);
}

TEST(HandleFunText, EmptyMemoWritesOneLineEnd)
{
    HandleFun memo(recordingFun, 2);
    std::ostringstream os;
    memo.showEntries(os);
    EXPECT_EQ(os.str(), "\n");
}

TEST(HandleFunText, WritesOneLineOfFieldsPerEntryThenAnEmptyLine)
{
    // A memo built without a function can still hold entries set directly.
    HandleFun memo;
    std::list<vec<double> > entries = {doubles({0, 0.5, 2})};
    memo.setEntries(entries);
    std::ostringstream os;
    memo.showEntries(os);
    // Each coordinate is right-aligned in a 16-character field, and an empty line ends the list.
    EXPECT_EQ(os.str(), std::string(15, ' ') + "0" + std::string(13, ' ') + "0.5" + std::string(15, ' ') + "2\n\n");
}

TEST(HandleFunDeath, AMissingPointWithoutFunctionEndsTheProgram)
{
    HandleFun memo;
    // A point that is not stored, with no function, ends the program.
    EXPECT_DEATH_SAYING(
        memo(vec<double>()),
        "Error: HandleFun: no function to evaluate a point that is not stored.");
}
