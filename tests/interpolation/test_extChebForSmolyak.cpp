/*
 * Tests the sub-grid used for Smolyak interpolation. Dimensions with a single node are inactive
 * and held at their box midpoints, and the remaining active dimensions form a Chebyshev
 * interpolant of lower dimension. The function is called either directly or through a HandleFun
 * memo, which merges points within its tolerance. fillTmatSub points the sub-grid at the rows of a
 * caller's table of polynomial values. Copies keep those pointers until they are repointed. The
 * fixture clears pointsCalled before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "extChebForSmolyak.h"
#include "gridHelpers.h"
#include "recordingTest.h"

namespace
{
// Returns 1 + sum (i+1) x_i^2, so the midpoint (1, 0) of {0,2}x{-1,1} gives 2.
double recording(vec<double> const& x, void*)
{
    recordPoint(x);
    double value = 1.0;
    for (size_t i = 0; i < x.size(); ++i)
        value += (i + 1.0) * x(i) * x(i);
    return value;
}

using SubGridTest = RecordingTest;

// Rows of T_k(y_i) for a point already scaled to [-1, 1].
vmat<double> polynomialTable(std::vector<double> const& y, int columns)
{
    // The table has one row per full dimension, inactive ones included, and fillTmatSub picks out
    // the rows of the active dimensions.
    vmat<double> table(static_cast<int>(y.size()), columns, 0.0);
    for (size_t i = 0; i < y.size(); ++i)
        for (int k = 0; k < columns; ++k)
            table(static_cast<int>(i), k) = std::cos(k * std::acos(y[i]));
    return table;
}

// The sub-grid's value computed from its table rows, as the owning
// interpolant computes it.
double valueFromTable(ExtChebForSmolyak const& subGrid)
{
    // Needs fillTmatSub first. getTmatSub()(a) points at the row of the a-th active dimension, and
    // k(a) indexes the polynomial degree within it.
    if (subGrid.getNActive() < 1)
        return subGrid.getConstant();
    Chebyshev const& c = subGrid.getChebyshev();
    double sum = 0.0;
    for (int p = 0; p < c.getNPoints(); ++p)
    {
        vec<int> k(c.getMultiIdx()[p]);
        double product = 1.0;
        for (int a = 0; a < subGrid.getNActive(); ++a)
            product *= subGrid.getTmatSub()(a)[k(a)];
        sum += product * c.getCoef()(k);
    }
    return sum;
}
}

TEST_F(SubGridTest, WithoutActiveDimensionsItIsTheValueAtTheMidpoint)
{
    HandleFun memo(recording, 2);
    // Both dimensions have one node, so only the midpoint is evaluated, once, and every input
    // gives that constant.
    ExtChebForSmolyak subGrid(memo, ints({1, 1}), box({{0, 2}, {-1, 1}}));
    EXPECT_EQ(subGrid.getNActive(), 0);
    EXPECT_EQ(subGrid.getNonZeroPos().size(), 0u);
    EXPECT_EQ(subGrid.getConstant(), 2.0);
    const std::vector<std::vector<double> > expected = {{1, 0}};
    EXPECT_EQ(pointsCalled, expected);
    EXPECT_EQ(subGrid(vec<double>(2, 0.3)), 2.0);
}

TEST_F(SubGridTest, OneActiveDimensionKeepsTheOthersAtTheirMidpoints)
{
    HandleFun memo(recording, 3);
    // Dimensions 0 and 2 are held at 1 and 5. Active dimension 1 has nodes 1, 0.5 and 0 on [0, 1].
    ExtChebForSmolyak subGrid(memo, ints({1, 3, 1}), box({{0, 2}, {0, 1}, {4, 6}}));
    EXPECT_EQ(subGrid.getNActive(), 1);
    ASSERT_EQ(subGrid.getNonZeroPos().size(), 1u);
    EXPECT_EQ(subGrid.getNonZeroPos()(0), 1);
    EXPECT_EQ(subGrid.getChebyshev().getDim(), 1);
    EXPECT_EQ(subGrid.getChebyshev().getNPoints(), 3);
    ASSERT_EQ(pointsCalled.size(), 3u);
    const std::vector<double> second = {1, 0.5, 0};
    for (size_t p = 0; p < 3; ++p)
    {
        SCOPED_TRACE(p);
        EXPECT_EQ(pointsCalled[p][0], 1.0);
        EXPECT_NEAR(pointsCalled[p][1], second[p], 1e-15);
        EXPECT_EQ(pointsCalled[p][2], 5.0);
    }
}

TEST_F(SubGridTest, TensorPointsRunFromTheUpperToTheLowerBounds)
{
    // Without a memo the function is called directly: 5*3 = 15 points, from the upper corner to
    // the lower.
    ExtChebForSmolyak subGrid(recording, ints({5, 3}), box({{0, 1}, {2, 3}}));
    EXPECT_EQ(subGrid.getNActive(), 2);
    EXPECT_EQ(subGrid.getNonZeroPos()(0), 0);
    EXPECT_EQ(subGrid.getNonZeroPos()(1), 1);
    ASSERT_EQ(pointsCalled.size(), 15u);
    const std::vector<double> first = {1, 3};
    const std::vector<double> last = {0, 2};
    EXPECT_EQ(pointsCalled.front(), first);
    EXPECT_EQ(pointsCalled.back(), last);
}

TEST_F(SubGridTest, MemoMergesTheMiddleNodeWithTheMidpoint)
{
    HandleFun memo(recording, 2);
    ExtChebForSmolyak midpoint(memo, ints({1, 1}), box({{-1, 1}, {-1, 1}}));
    // The line needs (1,0), (0,0) and (-1,0). Its middle node is not exactly 0 but lies within the
    // memo's tolerance of the stored midpoint, so only three points are called.
    ExtChebForSmolyak line(memo, ints({3, 1}), box({{-1, 1}, {-1, 1}}));
    EXPECT_EQ(memo.getEntries().size(), 3u);
    EXPECT_EQ(pointsCalled.size(), 3u);
}

TEST_F(SubGridTest, TableRowsGiveTheValueOfTheChebyshevInterpolant)
{
    vmat<double> bounds = box({{0, 1}, {-2, 2}, {1, 3}});
    ExtChebForSmolyak subGrid(recording, ints({3, 1, 5}), bounds);
    vec<double> inside(3);
    inside(0) = 0.3;
    inside(1) = 1.7;
    inside(2) = 2.2;
    // Scaled coordinates: dimension 0 gives 2*0.3 - 1 = -0.4, dimension 1 gives 1.7/2 = 0.85, and
    // dimension 2 gives 2.2 - 2 = 0.2.
    vmat<double> table = polynomialTable({2 * 0.3 - 1, 1.7 / 2, 2.2 - 2}, 5);
    subGrid.fillTmatSub(&table);
    ASSERT_EQ(subGrid.getTmatSub().size(), 2u);
    EXPECT_EQ(subGrid.getTmatSub()(0), &table(0, 0));
    EXPECT_EQ(subGrid.getTmatSub()(1), &table(2, 0));
    EXPECT_NEAR(valueFromTable(subGrid), subGrid(inside), 1e-13);
    // Quadratics are exact with three and five nodes. The held dimension sits at its midpoint 0,
    // so its term is 2*1.0*0.0.
    EXPECT_NEAR(subGrid(inside), 1 + 0.09 + 3 * 2.2 * 2.2 + 2 * 1.0 * 0.0, 1e-12);
}

TEST_F(SubGridTest, CopyKeepsPointersUntilRepointed)
{
    ExtChebForSmolyak subGrid(recording, ints({3}), box({{0, 1}}));
    vmat<double> table = polynomialTable({0.5}, 3);
    vmat<double> other = polynomialTable({-0.5}, 3);
    subGrid.fillTmatSub(&table);
    ExtChebForSmolyak copy(subGrid);
    EXPECT_EQ(copy.getTmatSub()(0), &table(0, 0));
    copy.fillTmatSub(&other);
    EXPECT_EQ(copy.getTmatSub()(0), &other(0, 0));
    EXPECT_EQ(subGrid.getTmatSub()(0), &table(0, 0));
    // y = 0.5 on [0, 1] is x = 0.75, and y = -0.5 is x = 0.25, giving 1 + x^2.
    EXPECT_NEAR(valueFromTable(subGrid), 1 + 0.75 * 0.75, 1e-14);
    EXPECT_NEAR(valueFromTable(copy), 1 + 0.25 * 0.25, 1e-14);
}

TEST_F(SubGridTest, TextFormListsTheActiveDimensionsThenTheChebyshevText)
{
    ExtChebForSmolyak constant(recording, ints({1}), box({{0, 2}}));
    std::ostringstream empty;
    empty << constant;
    // Only the first line is compared for the constant sub-grid.
    EXPECT_EQ(empty.str().substr(0, 27), "nonZeroPos: empty dynArray\n");

    ExtChebForSmolyak line(recording, ints({1, 3}), box({{0, 2}, {0, 1}}));
    std::ostringstream os;
    os << line;
    std::ostringstream chebyshevText;
    chebyshevText << line.getChebyshev();
    // The active position 1 is printed in a 16-character field, followed by the Chebyshev text and
    // a line end.
    EXPECT_EQ(os.str(), "nonZeroPos: " + std::string(15, ' ') + "1\n" + chebyshevText.str() + "\n");
}
