#include <gtest/gtest.h>

#include <vector>

#include "extendFun.h"

namespace
{
std::vector<std::vector<double> > pointsCalled;

double recordingFun(vec<double> const& x, void*)
{
    std::vector<double> copy;
    for (size_t i = 0; i < x.size(); ++i)
        copy.push_back(x(i));
    pointsCalled.push_back(copy);
    return 7.0;
}

vmat<double> box()
{
    vmat<double> bounds(3, 2, 0.0);
    bounds(0, 1) = 2;
    bounds(1, 1) = 1;
    bounds(2, 0) = -1;
    bounds(2, 1) = 3;
    return bounds;
}

vec<int> mask(std::vector<int> const& entries)
{
    return vec<int>(entries.data(), static_cast<int>(entries.size()));
}

class ExtendFunTest : public ::testing::Test
{
protected:
    void SetUp() override { pointsCalled.clear(); }
};
}

TEST_F(ExtendFunTest, PutsTheInactiveDimensionsAtTheirMidpoints)
{
    ExtendFun lift(recordingFun, mask({0, 1, 0}), box(), 1, 3);
    EXPECT_EQ(lift(vec<double>(1, 0.25)), 7.0);
    const std::vector<std::vector<double> > expected = {{1, 0.25, 1}};
    EXPECT_EQ(pointsCalled, expected);
}

TEST_F(ExtendFunTest, FillsTheActiveDimensionsInAscendingOrder)
{
    ExtendFun lift(recordingFun, mask({1, 0, 1}), box(), 2, 3);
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
    ExtendFun lift(memo, mask({0, 1, 0}), box(), 1, 3);
    lift(vec<double>(1, 0.25));
    lift(vec<double>(1, 0.25));
    EXPECT_EQ(pointsCalled.size(), 1u);
    EXPECT_EQ(memo.getEntries().size(), 1u);
}
