/*
 * Tests ExtendFun, which turns a point of the active dimensions into a full point by filling the
 * inactive ones with box midpoints and calling the function there, directly or through a memo. In
 * these tests the last two constructor arguments equal the number of ones in the mask and the full
 * dimension count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "extendFun.h"
#include "recordingTest.h"

namespace
{
double recordingFun(vec<double> const& x, void*)
{
    recordPoint(x);
    return 7.0;
}

vmat<double> liftBox()
{
    // Midpoints are 1, 0.5 and 1.
    return box({{0, 2}, {0, 1}, {-1, 3}});
}

using ExtendFunTest = RecordingTest;
}

TEST_F(ExtendFunTest, PutsTheInactiveDimensionsAtTheirMidpoints)
{
    ExtendFun lift(recordingFun, ints({0, 1, 0}), liftBox(), 1, 3);
    EXPECT_EQ(lift(vec<double>(1, 0.25)), 7.0);
    const std::vector<std::vector<double> > expected = {{1, 0.25, 1}};
    EXPECT_EQ(pointsCalled, expected);
}

// Reduced coordinates fill dimensions 0 and 2, and dimension 1 takes its midpoint 0.5.
TEST_F(ExtendFunTest, FillsTheActiveDimensionsInAscendingOrder)
{
    ExtendFun lift(recordingFun, ints({1, 0, 1}), liftBox(), 2, 3);
    vec<double> reduced(2);
    reduced(0) = 0.5;
    reduced(1) = -0.5;
    lift(reduced);
    const std::vector<std::vector<double> > expected = {{0.5, 0.5, -0.5}};
    EXPECT_EQ(pointsCalled, expected);
}

TEST_F(ExtendFunTest, EvaluatesThroughTheMemoOncePerPoint)
{
    HandleFun memo(recordingFun, 3);
    ExtendFun lift(memo, ints({0, 1, 0}), liftBox(), 1, 3);
    // The second call with the same point is answered by the memo.
    lift(vec<double>(1, 0.25));
    lift(vec<double>(1, 0.25));
    EXPECT_EQ(pointsCalled.size(), 1u);
    EXPECT_EQ(memo.getEntries().size(), 1u);
}
