/*
 * Checks the size arithmetic of Smolyak grids against built grids and against closed forms, and
 * checks the budget that rejects oversized grids. gridPointCount and indexWalkTupleCount size a
 * grid without building it, and checkSizeBudget stops with a message naming the source, dimension,
 * level and the count over budget. leastGridPointCount counts the points left once nodes within
 * the memo tolerance merge. Reading a policy text applies the same budget.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gridHelpers.h"
#include "numerics/fatalMessage.h"
#include "smolyak.h"

// The size of a grid, known before it is built, and the budget that keeps
// absurd grids from being built at all.

TEST(SmolyakSize, PointCountIsTheSizeOfTheBuiltGrid)
{
    for (int d = 1; d <= 5; ++d)
        for (int mu = 0; mu <= 5; ++mu)
        {
            SCOPED_TRACE(::testing::Message() << "d = " << d << ", mu = " << mu);
            Smolyak s(emptyFun, d, mu, box(std::vector<std::vector<double> >(d, {0.0, 1.0})), true, "constant");
            // Each memo entry is one distinct grid point, so the memo's size is the built count.
            EXPECT_EQ(Smolyak::gridPointCount(d, mu), static_cast<double>(s.getMemo().getEntries().size()));
        }
}

TEST(SmolyakSize, CountsOfGridsTooLargeToBuild)
{
    struct Row {
        int d;
        int mu;
        double points;
        double tuples;
    };
    // One variable at level mu has 2^mu + 1 points, and the walk visits (mu + 1)^d tuples: d = 19
    // gives 2^19 = 524288 at mu = 1 and 3^19 at mu = 2. A dimension of 0 or a negative level
    // counts 0 of both.
    const std::vector<Row> rows = {
        {1, 12, 4097.0, 13.0},
        {1, 29, 536870913.0, 30.0},
        {1, 30, 1073741825.0, 31.0},
        {19, 1, 39.0, 524288.0},
        // 1 + 2d + 2d^2 points for mu = 2
        {19, 2, 761.0, 1162261467.0},
        {2, 0, 1.0, 1.0},
        {0, 3, 0.0, 0.0},
        {3, -1, 0.0, 0.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "d = " << row.d << ", mu = " << row.mu);
        EXPECT_EQ(Smolyak::gridPointCount(row.d, row.mu), row.points);
        EXPECT_EQ(Smolyak::indexWalkTupleCount(row.d, row.mu), row.tuples);
    }
}

// checkSizeBudget returns normally for each pair; d = 21 at level 0 is one point and one tuple.
TEST(SmolyakSize, GridsWithinTheBudgetPass)
{
    // Level 20 on one variable is exactly the point budget; 9 variables at
    // level 4 walk 5^9 tuples.
    for (const std::pair<int, int>& dMu : {std::make_pair(1, 20), std::make_pair(1, 12), std::make_pair(9, 4),
                                          std::make_pair(21, 0)})
        Smolyak::checkSizeBudget(dMu.first, dMu.second, "test");
}

TEST(SmolyakSizeDeathTest, GridsBeyondTheBudgetStopWithTheSourceAndTheSize)
{
    struct Row {
        int d;
        int mu;
        const char* message;
    };
    // The point budget is 2^20 + 1 = 1048577 and the tuple budget is 10^8. At dimension
    // 2147483647, 2 to that power overflows a double, so the message gives a bound in place of the
    // count.
    const std::vector<Row> rows = {
        {1, 21, "in.pol: a grid of dimension 1 and level 21 has 2097153 points, more than the budget of 1048577"},
        {1, 29, "in.pol: a grid of dimension 1 and level 29 has 536870913 points, more than the budget of 1048577"},
        // A walk of exactly the budget passes, so the points decide.
        {8, 9, "in.pol: a grid of dimension 8 and level 9 has 1863937 points, more than the budget of 1048577"},
        {19, 2,
         "in.pol: a grid of dimension 19 and level 2 walks 1162261467 index tuples, more than the budget of "
         "100000000"},
        {2147483647, 1,
         "in.pol: a grid of dimension 2147483647 and level 1 walks more than 1e308 index tuples, more than the budget of "
         "100000000"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.message);
        EXPECT_FATAL(Smolyak::checkSizeBudget(row.d, row.mu, "in.pol"), row.message);
    }
}

TEST(SmolyakSizeDeathTest, APolicyTextBeyondTheBudgetStopsBeforeItsGridIsBuilt)
{
    // The first two lines give dimension 1 and level 29, so the budget fails on the header.
    const std::string text = "1\n29\n0 1\nconstant\n0 1\n0.5 2\n1 3\n\n";
    std::istringstream in(text);
    Smolyak s;
    EXPECT_FATAL(in >> s, "policy text: a grid of dimension 1 and level 29 has 536870913 points, more than the "
                          "budget of 1048577");
}

// The points a policy text must list, known before its grid is built: where
// nodes coincide within the memo tolerance they count once, so the count is
// the built memo's also on narrow boxes, and never above it.
TEST(SmolyakSize, LeastPointCountIsTheBuiltGridAlsoWhereNodesCoincide)
{
    struct Row {
        const char* what;
        std::vector<std::vector<double> > bounds;
        int mu;
        double least;
        bool exact;
    };
    // Where nodes only chain through neighbours each within the tolerance, or a midpoint splits by
    // rounding, the built memo keeps more points than the count.
    const std::vector<Row> rows = {
        {"unit interval", {{0, 1}}, 3, 9, true},
        {"unit square", {{0, 1}, {0, 1}}, 4, 65, true},
        {"three wealth boxes", {{-1, 1}, {-1, 1}, {-1, 1}}, 3, 69, true},
        {"degenerate", {{5, 5}}, 3, 1, true},
        {"degenerate and wide", {{1e4, 1e4}, {0, 1}}, 2, 5, true},
        {"nodes a little further apart than the tolerance", {{0, 1e-13}, {0, 1}}, 2, 13, true},
        {"degenerate and narrow", {{5, 5}, {0, 1e-9}}, 8, 257, true},
        {"nodes merge near the ends", {{0, 1e-9}}, 10, 1021, true},
        {"nodes merge by rounding", {{1e4, 1e4 + 1e-9}}, 10, 551, true},
        {"narrow at level 5", {{0, 1e-11}, {-0.5, 0.5}}, 5, 145, true},
        {"the midpoint split by rounding", {{0, 1000}, {0, 1000}}, 1, 5, false},
        {"chains of nodes each within the tolerance", {{0, 3e-12}}, 8, 163, false},
        {"chains at a high level", {{0, 1e-9}}, 12, 4029, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const int d = static_cast<int>(row.bounds.size());
        Smolyak s(emptyFun, d, row.mu, box(row.bounds), true, "constant");
        const double built = static_cast<double>(s.getMemo().getEntries().size());
        EXPECT_EQ(Smolyak::leastGridPointCount(d, row.mu, box(row.bounds)), row.least);
        if (row.exact)
            EXPECT_EQ(built, row.least);
        else
            EXPECT_GT(built, row.least);
    }
}

// A wide box merges no nodes, so the count is the full 2^20 + 1. A box 2e-12 wide merges them all
// into one point. A box 1e-9 wide gives 551 at level 16 as at level 10.
TEST(SmolyakSize, LeastPointCountOfAHighLevelIsKnownAtOnce)
{
    EXPECT_EQ(Smolyak::leastGridPointCount(1, 20, box({{-0.5, 0.5}})), Smolyak::gridPointCount(1, 20));
    EXPECT_EQ(Smolyak::leastGridPointCount(1, 20, box({{1e4, 1e4 + 2e-12}})), 1.0);
    EXPECT_EQ(Smolyak::leastGridPointCount(1, 16, box({{1e4, 1e4 + 1e-9}})), 551.0);
}
