/*
 * Tests the Smolyak interpolant: its index set and weights, its grid points and the order in which
 * the function is called, accuracy on known functions, clamping by extrapolation mode, rebuilding
 * from stored values, copies, Chebyshev tables, derivatives, listings, and the fatal messages for
 * bad input. recordingPlane logs each call through recordPoint, so RecordingTest fixtures can
 * compare pointsCalled. Many tests read memo entries, which hold d coordinates and then the value.
 * They rebuild other interpolants from those values with setFunctionValues and compare the results
 * bit for bit with expectSameInterpolant.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "gridHelpers.h"
#include "numerics/fatalMessage.h"
#include "recordingTest.h"
#include "smolyak.h"

namespace
{
vmat<double> unitCube(int d)
{
    return box(std::vector<std::vector<double> >(d, {0.0, 1.0}));
}

// Copies a matrix into nested vectors so gtest can compare and print it whole.
std::vector<std::vector<double> > rowsOf(vmat<double> const& m)
{
    std::vector<std::vector<double> > rows;
    for (int i = 0; i < m.getNRows(); ++i)
    {
        std::vector<double> row;
        for (int j = 0; j < m.getNCols(); ++j)
            row.push_back(m(i, j));
        rows.push_back(row);
    }
    return rows;
}

// The plane 1 + x0 + 2 x1 + ..., with coefficient i + 1 on coordinate i, which level 1 reproduces
// exactly. Recording each call lets the fixture check which points are evaluated and in what
// order.
double recordingPlane(vec<double> const& x, void*)
{
    recordPoint(x);
    double value = 1.0;
    for (size_t i = 0; i < x.size(); ++i)
        value += (i + 1.0) * x(i);
    return value;
}

double gaussian(vec<double> const& x, void*)
{
    return std::exp(-x(0) * x(0) - 0.1 * x(1) * x(1));
}

double smooth3(vec<double> const& x, void*)
{
    return std::exp(0.5 * x(0)) * std::cos(x(1)) + x(2) * x(0) * x(0);
}

// A smooth function of the first three coordinates, of as many as there are.
double smooth3Prefix(vec<double> const& x, void*)
{
    // The size checks let the same function serve grids of one, two or three dimensions.
    double value = std::exp(0.5 * x(0));
    if (x.size() > 1)
        value *= std::cos(x(1));
    if (x.size() > 2)
        value += x(2) * x(0) * x(0);
    return value;
}

double squarePlusLine(vec<double> const& x, void*)
{
    return x(0) * x(0) + 3.0 * x(1);
}

// Values in memo order that differ at every grid point.
vec<double> valuesFor(Smolyak const& s, double shift)
{
    const int count = static_cast<int>(s.getMemo().getEntries().size());
    vec<double> values(count);
    for (int r = 0; r < count; ++r)
        values(r) = shift + std::sin(1.0 + 0.37 * r);
    return values;
}

// An interpolant of the grid filled from stored values.
Smolyak withValues(Smolyak const& grid, vec<double> const& values)
{
    // The function-less constructor builds only the grid, so nothing is evaluated until values are
    // set.
    Smolyak s(grid.getD(), grid.getMu(), grid.getBounds(), grid.getExtrapolationMode());
    s.setFunctionValues(values);
    return s;
}

std::vector<std::vector<double> > memoOf(Smolyak const& s)
{
    std::vector<std::vector<double> > entries;
    for (vec<double> const& entry : s.getMemo().getEntries())
        entries.push_back(coordinates(entry));
    return entries;
}

// The same grid points with the same values, and the same value, bit for
// bit, at points spread over the box.
void expectSameInterpolant(Smolyak& a, Smolyak& b)
{
    ASSERT_EQ(a.getD(), b.getD());
    // Both the grid points and their values must match exactly.
    EXPECT_EQ(memoOf(a), memoOf(b));
    vec<double> x(a.getD());
    for (int k = 0; k < 16; ++k)
    {
        for (int i = 0; i < a.getD(); ++i)
        {
            const double lo = a.getBounds()(i, 0);
            const double hi = a.getBounds()(i, 1);
            // Fractional parts of multiples of 0.618034 spread the 16 samples over each bound
            // interval. For k = 0 and i = 0 the sample is lo + 0.618034 (hi - lo); a zero-width
            // bound always gives lo.
            x(i) = lo + (hi - lo) * std::fmod(0.618034 * (k + 1) * (i + 1), 1.0);
        }
        SCOPED_TRACE(::testing::Message() << "sample " << k);
        EXPECT_EQ(a(x), b(x));
    }
}

struct Grid
{
    int d;
    int mu;
    vmat<double> bounds;
};

// Grids with one or several sub-grids, with points that differ by a few
// units in the last place and points that merge.
std::vector<Grid> rebuildGrids()
{
    // The cases are: one dimension; level 0; an uneven box; a 1000-wide box whose middle nodes
    // stay apart; a zero-width second bound whose nodes merge; and three dimensions.
    return {
        {1, 3, box({{2, 4}})},
        {2, 0, box({{0, 1}, {0, 1}})},
        {2, 2, box({{-1, 1}, {0, 3}})},
        {2, 1, box({{0, 1000}, {0, 1000}})},
        {2, 2, box({{0, 1}, {2, 2}})},
        {3, 2, box({{0, 1}, {-1, 2}, {1, 1.5}})},
    };
}

// The degree polynomial reads. It is a global because the function receives only the point and a
// void pointer, and it is set before each build.
int polynomialDegree = 0;

// sum_{j <= degree} (-1)^j (j + 1) x^j / 3^j
double polynomial(vec<double> const& x, void*)
{
    double value = 0.0;
    for (int j = 0; j <= polynomialDegree; ++j)
        value += std::pow(-1.0, j) * (j + 1) * std::pow(x(0) / 3.0, j);
    return value;
}
}

TEST(SmolyakIndexSet, TwoDimensionsLevelOne)
{
    Smolyak s(recordingPlane, 2, 1, unitCube(2), true, "constant");
    // Multi-indices whose entries sum to at most d + mu = 3, in lexicographic order. The centre
    // index (1, 1) gets weight -1 and the two others get 1.
    const std::vector<std::vector<double> > expected = {{1, 1}, {1, 2}, {2, 1}};
    std::vector<std::vector<double> > rows;
    for (int r = 0; r < s.getIndexSet().getNRows(); ++r)
        rows.push_back({double(s.getIndexSet()(r, 0)), double(s.getIndexSet()(r, 1))});
    EXPECT_EQ(rows, expected);
    ASSERT_EQ(s.getWeights().size(), 3u);
    EXPECT_EQ(s.getWeights()(0), -1.0);
    EXPECT_EQ(s.getWeights()(1), 1.0);
    EXPECT_EQ(s.getWeights()(2), 1.0);
    // getM is 3 here, the 2^mu + 1 node count of the top level, which is also the column count of
    // the Chebyshev tables.
    EXPECT_EQ(s.getM(), 3);
}

TEST(SmolyakIndexSet, ThreeDimensionsLevelTwo)
{
    Smolyak s(smooth3, 3, 2, unitCube(3), true, "constant");
    // Index sums run from 3 to 5 = d + mu. Sums of 5 weigh 1, sums of 4 weigh -2 and the single
    // sum of 3 weighs 1, so the weights total 1.
    const std::vector<std::vector<int> > expected = {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 2, 1}, {1, 2, 2},
                                                     {1, 3, 1}, {2, 1, 1}, {2, 1, 2}, {2, 2, 1}, {3, 1, 1}};
    const std::vector<double> weights = {1, -2, 1, -2, 1, 1, -2, 1, 1, 1};
    ASSERT_EQ(s.getIndexSet().getNRows(), 10);
    for (int r = 0; r < 10; ++r)
    {
        SCOPED_TRACE(r);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(s.getIndexSet()(r, k), expected[r][k]);
        EXPECT_EQ(s.getWeights()(r), weights[r]);
    }
    // 25 distinct points remain once the nodes shared among the ten sub-grids are merged.
    EXPECT_EQ(s.getInterpolationPoints().getNRows(), 25);
}

TEST(SmolyakIndexSet, SubGridAndPointCountsOnTheUnitCube)
{
    // {d, mu, sub-grids, grid points}
    const std::vector<std::vector<int> > table = {
        {1, 0, 1, 1},   {1, 1, 1, 3},    {1, 2, 1, 5},    {1, 3, 1, 9},     {1, 4, 1, 17},
        {2, 0, 1, 1},   {2, 1, 3, 5},    {2, 2, 5, 13},   {2, 3, 7, 29},    {2, 4, 9, 65},
        {3, 0, 1, 1},   {3, 1, 4, 7},    {3, 2, 10, 25},  {3, 3, 19, 69},   {3, 4, 31, 177},
        {4, 0, 1, 1},   {4, 1, 5, 9},    {4, 2, 15, 41},  {4, 3, 35, 137},  {4, 4, 69, 401},
        {5, 0, 1, 1},   {5, 1, 6, 11},   {5, 2, 21, 61},  {5, 3, 56, 241},  {5, 4, 126, 801},
    };
    // For each case, the sub-grid count equals the index-set size, the weights total exactly 1,
    // and the Chebyshev table has d rows and 2^mu + 1 columns.
    for (std::vector<int> const& row : table)
    {
        SCOPED_TRACE(::testing::Message() << "d = " << row[0] << ", mu = " << row[1]);
        Smolyak s(emptyFun, row[0], row[1], unitCube(row[0]), true, "constant");
        EXPECT_EQ(s.getIndexSet().getNRows(), row[2]);
        EXPECT_EQ(static_cast<int>(s.getSubGrids().size()), row[2]);
        EXPECT_EQ(s.getInterpolationPoints().getNRows(), row[3]);
        EXPECT_EQ(s.getWeights().sum(), 1.0);
        EXPECT_EQ(s.getTmat().getNRows(), row[0]);
        EXPECT_EQ(s.getTmat().getNCols(), (1 << row[1]) + 1);
    }
}

TEST_F(RecordingTest, LevelZeroIsTheConstantValueAtTheMidpoint)
{
    Smolyak s(recordingPlane, 2, 0, box({{0, 2}, {0, 4}}), true, "none");
    // Level 0 evaluates once, at the box midpoint (1, 2). The result, 1 + 1 + 2 * 2 = 6, is
    // returned everywhere, even outside the box under mode none.
    const std::vector<std::vector<double> > calls = {{1, 2}};
    EXPECT_EQ(pointsCalled, calls);
    EXPECT_EQ(s.getWeights()(0), 1.0);
    EXPECT_EQ(s(doubles({0.1, 0.2})), 6.0);
    EXPECT_EQ(s(doubles({7, -9})), 6.0);
}

TEST_F(RecordingTest, GridPointsInMemoOrderAndCallsInFirstAppearanceOrder)
{
    Smolyak s(recordingPlane, 2, 1, unitCube(2), true, "constant");
    // Sub-grids are visited in index-set order, and within each one the nodes run from the upper
    // bound down. A point is called only when it first appears. The memo, and so
    // getInterpolationPoints, lists the points in ascending lexicographic order.
    const std::vector<std::vector<double> > calls = {{0.5, 0.5}, {0.5, 1}, {0.5, 0}, {1, 0.5}, {0, 0.5}};
    EXPECT_EQ(pointsCalled, calls);
    const std::vector<std::vector<double> > points = {{0, 0.5}, {0.5, 0}, {0.5, 0.5}, {0.5, 1}, {1, 0.5}};
    EXPECT_EQ(rowsOf(s.getInterpolationPoints()), points);
}

TEST_F(RecordingTest, OneDimensionListsItsNodesUpwardsAndEvaluatesThemDownwards)
{
    Smolyak s(recordingPlane, 1, 2, box({{2, 4}}), true, "constant");
    // The five level-2 nodes on [2, 4]: the ends, the centre 3, and 3 ± sqrt(2)/2.
    const std::vector<double> nodes = {2, 3 - std::sqrt(2.0) / 2, 3, 3 + std::sqrt(2.0) / 2, 4};
    vmat<double> points = s.getInterpolationPoints();
    ASSERT_EQ(points.getNRows(), 5);
    ASSERT_EQ(pointsCalled.size(), 5u);
    for (int r = 0; r < 5; ++r)
    {
        SCOPED_TRACE(r);
        EXPECT_NEAR(points(r, 0), nodes[r], 1e-15);
        EXPECT_NEAR(pointsCalled[4 - r][0], nodes[r], 1e-15);
    }
}

TEST_F(RecordingTest, WithoutMemoEveryTensorPointIsEvaluated)
{
    // Without the memo, each sub-grid evaluates its own points: 1 + 3 + 3 = 7 calls, the centre
    // three times. The memo stays empty, yet evaluation still works.
    Smolyak s(recordingPlane, 2, 1, unitCube(2), false, "constant");
    EXPECT_EQ(pointsCalled.size(), 7u);
    EXPECT_EQ(s.getMemo().getEntries().size(), 0u);
    EXPECT_NEAR(s(doubles({0.2, 0.9})), 1 + 0.2 + 2 * 0.9, 1e-14);
}

TEST(SmolyakAccuracy, ReproducesTheFunctionAtEveryGridPoint)
{
    Smolyak s(smooth3, 3, 3, box({{-1, 2}, {0, 3}, {1, 1.5}}), true, "constant");
    vmat<double> points = s.getInterpolationPoints();
    for (int r = 0; r < points.getNRows(); ++r)
    {
        vec<double> x(points[r]);
        SCOPED_TRACE(r);
        // The interpolant matches the function at its own nodes up to rounding.
        EXPECT_NEAR(s(x), smooth3(x, nullptr), 1e-12);
    }
}

TEST(SmolyakAccuracy, LevelOneIsExactForAPlane)
{
    Smolyak s(recordingPlane, 2, 1, box({{-1, 3}, {2, 5}}), true, "constant");
    // The samples include two corners of the box; an affine function is reproduced everywhere.
    const std::vector<std::vector<double> > samples = {{-1, 2}, {3, 5}, {0.3, 4.7}, {2.9, 2.1}, {1, 3.5}};
    for (std::vector<double> const& sample : samples)
    {
        SCOPED_TRACE(::testing::PrintToString(sample));
        EXPECT_NEAR(s(doubles(sample)), 1 + sample[0] + 2 * sample[1], 1e-13);
    }
}

TEST(SmolyakAccuracy, OneDimensionIsExactForPolynomialsUpToDegreeTwoToTheMu)
{
    // 2^mu + 1 nodes in one dimension make the interpolant exact up to degree 2^mu. Since |x / 3|
    // ≤ 1 on [-2, 3], no power exceeds its coefficient.
    for (int mu = 1; mu <= 4; ++mu)
    {
        polynomialDegree = 1 << mu;
        SCOPED_TRACE(::testing::Message() << "mu = " << mu << ", degree " << polynomialDegree);
        Smolyak s(polynomial, 1, mu, box({{-2, 3}}), true, "constant");
        for (double x = -2; x <= 3; x += 0.125)
            EXPECT_NEAR(s(doubles({x})), polynomial(doubles({x}), nullptr), 1e-12);
    }
}

TEST(SmolyakAccuracy, ErrorOfASmoothFunctionFallsWithTheLevel)
{
    // {mu, bound on the largest error over a 41 x 41 grid of [-1, 1]^2}
    const std::vector<std::pair<int, double> > table = {
        {1, 1e-1}, {2, 2e-2}, {3, 1e-3}, {4, 2e-5}, {5, 2e-7}, {6, 5e-10},
    };
    // Each level must also beat the one before. The 41 × 41 samples are spaced 0.05 over [-1,
    // 1]^2.
    double previous = 1.0;
    for (std::pair<int, double> const& row : table)
    {
        SCOPED_TRACE(::testing::Message() << "mu = " << row.first);
        Smolyak s(gaussian, 2, row.first, box({{-1, 1}, {-1, 1}}), true, "constant");
        double error = 0.0;
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j)
            {
                vec<double> x = doubles({-1 + 0.05 * i, -1 + 0.05 * j});
                error = std::fmax(error, std::fabs(s(x) - gaussian(x, nullptr)));
            }
        EXPECT_LT(error, row.second);
        EXPECT_LT(error, previous);
        previous = error;
    }
}

TEST(SmolyakClamping, ModesOtherThanNoneClampOntoTheBox)
{
    // Constant, linear and the empty mode all clamp each coordinate onto the box. A point outside
    // gives the value at the clamped point, 5e-14 outside is evaluated as given, and NaN passes
    // through.
    for (std::string mode : {"constant", "linear", ""})
    {
        SCOPED_TRACE(mode);
        Smolyak s(gaussian, 2, 3, unitCube(2), true, mode);
        EXPECT_EQ(s(doubles({1.5, 0.5})), s(doubles({1, 0.5})));
        EXPECT_EQ(s(doubles({-3, 7})), s(doubles({0, 1})));
        EXPECT_NE(s(doubles({1 + 5e-14, 0.5})), s(doubles({1, 0.5})));
        EXPECT_TRUE(std::isnan(s(doubles({std::numeric_limits<double>::quiet_NaN(), 0.5}))));
    }
}

TEST(SmolyakClamping, ToleranceOfOneTenThousandBillionthAtBothBounds)
{
    // x0^2 + 3 x1 has slope 3 along x1, so a point left unclamped within the
    // tolerance shows in the value; one beyond it is clamped, not left to NaN.
    Smolyak s(squarePlusLine, 2, 2, unitCube(2), true, "constant");
    // The clamping tolerance lies between 5e-14 and 5e-13: the first offset is evaluated as given,
    // and the second is moved onto the bound.
    const struct {
        const char* name;
        double x1;
        double bound;
        bool clamped;
    } cases[] = {
        {"within below", -5e-14, 0, false},
        {"beyond below", -5e-13, 0, true},
        {"within above", 1 + 5e-14, 1, false},
        {"beyond above", 1 + 5e-13, 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const double value = s(doubles({0.5, c.x1}));
        const double atBound = s(doubles({0.5, c.bound}));
        if (c.clamped)
            EXPECT_EQ(value, atBound);
        else
            EXPECT_NE(value, atBound);
    }
}

TEST(SmolyakClamping, NoneGivesNaNOutsideTheBoxExceptAtLevelZero)
{
    Smolyak s(gaussian, 2, 3, unitCube(2), true, "none");
    // Mode none yields NaN beyond the tolerance but still evaluates points just within it.
    EXPECT_TRUE(std::isnan(s(doubles({1.5, 0.5}))));
    EXPECT_FALSE(std::isnan(s(doubles({1 + 5e-14, 0.5}))));
    Smolyak constant(gaussian, 2, 0, unitCube(2), true, "none");
    // Level 0 returns the function at the midpoint (0.5, 0.5) wherever it is evaluated.
    EXPECT_EQ(constant(doubles({1.5, 0.5})), gaussian(doubles({0.5, 0.5}), nullptr));
}

TEST(SmolyakGrid, EqualBoundsMergeTheirNodesAndIgnoreTheCoordinate)
{
    Smolyak s(recordingPlane, 2, 1, box({{0, 1}, {2, 2}}), true, "none");
    // A zero-width bound puts every node of the second coordinate at 2, so the three sub-grids
    // share the three points along x0.
    const std::vector<std::vector<double> > points = {{0, 2}, {0.5, 2}, {1, 2}};
    EXPECT_EQ(rowsOf(s.getInterpolationPoints()), points);
    // The second coordinate has no effect even at 5, outside its bound under mode none. The value
    // is 1 + 0.3 + 2 * 2.
    EXPECT_EQ(s(doubles({0.3, 2})), s(doubles({0.3, 5})));
    EXPECT_NEAR(s(doubles({0.3, 2})), 1 + 0.3 + 4, 1e-14);
}

TEST(SmolyakGrid, ToleranceIsAbsoluteSoALargeBoxKeepsSevenPoints)
{
    Smolyak s(gaussian, 2, 1, box({{0, 1000}, {0, 1000}}), true, "constant");
    // The level-1 sub-grids place a middle node at m, the double just above 500, instead of at
    // 500. The memo keeps m and 500 apart, so seven points remain where the unit square has five.
    const double m = std::nextafter(500.0, 1000.0);
    const std::vector<std::vector<double> > points = {{0, 500},   {500, 0},    {500, 500}, {500, m},
                                                      {500, 1000}, {m, 500}, {1000, 500}};
    EXPECT_EQ(rowsOf(s.getInterpolationPoints()), points);
    // Seven equal values give that constant everywhere inside the box.
    s.setFunctionValues(vec<double>(7, 2.0));
    EXPECT_NEAR(s(doubles({300, 700})), 2.0, 1e-12);
}

TEST_F(RecordingTest, SetFunctionValuesTakesValuesInMemoOrderWithoutCalls)
{
    Smolyak s(recordingPlane, 2, 1, unitCube(2), true, "constant");
    pointsCalled.clear();
    const std::vector<double> values = {0, 10, 20, 30, 40};
    // Values are matched to the grid points by memo position, with no function call.
    s.setFunctionValues(doubles(values));
    EXPECT_TRUE(pointsCalled.empty());
    vmat<double> points = s.getInterpolationPoints();
    for (int r = 0; r < 5; ++r)
    {
        SCOPED_TRACE(r);
        EXPECT_NEAR(s(vec<double>(points[r])), values[r], 1e-13);
    }
    // A sixth value has no grid point; the five ones set the interpolant to 1.
    s.setFunctionValues(doubles({1, 1, 1, 1, 1, 99}));
    EXPECT_NEAR(s(doubles({0.3, 0.6})), 1.0, 1e-14);
}

TEST_F(RecordingTest, SetFunctionValuesFromATableEvaluatesOnlyMissingPoints)
{
    Smolyak s(recordingPlane, 2, 1, unitCube(2), true, "constant");
    pointsCalled.clear();
    vmat<double> table(4, 3, 0.0);
    const std::vector<std::vector<double> > rows = {{0, 0.5, 5}, {0.5, 0, 5}, {0.5, 0.5, 5}, {1, 0.5, 5}};
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 3; ++j)
            table(r, j) = rows[r][j];
    // Table rows give coordinates and a value. The single grid point they leave out, (0.5, 1), is
    // the only one evaluated, and the memo keeps five entries.
    s.setFunctionValues(table);
    const std::vector<std::vector<double> > calls = {{0.5, 1}};
    EXPECT_EQ(pointsCalled, calls);
    EXPECT_EQ(s.getMemo().getEntries().size(), 5u);
    EXPECT_NEAR(s(doubles({0.5, 1})), 1 + 0.5 + 2, 1e-14);
}

TEST(SmolyakRebuild, ValuesSetTwiceEqualTheLastValuesSetOnceAndTheFunctionSampled)
{
    for (Grid const& grid : rebuildGrids())
    {
        SCOPED_TRACE(::testing::Message() << "d = " << grid.d << ", mu = " << grid.mu);
        Smolyak sampled(smooth3Prefix, grid.d, grid.mu, grid.bounds, true, "constant");
        vec<double> values(static_cast<int>(sampled.getMemo().getEntries().size()));
        int r = 0;
        // Collects the sampled values in memo order from the value slot at index d.
        for (vec<double> const& entry : sampled.getMemo().getEntries())
            values(r++) = entry(grid.d);
        Smolyak twice(grid.d, grid.mu, grid.bounds, "constant");
        // The first value set must be fully replaced by the second: twice matches both once and
        // sampled bit for bit.
        twice.setFunctionValues(valuesFor(twice, 3.0));
        twice.setFunctionValues(values);
        Smolyak once = withValues(sampled, values);
        expectSameInterpolant(twice, once);
        expectSameInterpolant(twice, sampled);
    }
}

TEST(SmolyakRebuild, ACopyAndItsSourceRebuildIndependently)
{
    for (Grid const& grid : rebuildGrids())
    {
        SCOPED_TRACE(::testing::Message() << "d = " << grid.d << ", mu = " << grid.mu);
        Smolyak source(smooth3Prefix, grid.d, grid.mu, grid.bounds, true, "constant");
        // untouched, copy and assigned each start from source. Values set afterwards on any one of
        // them must leave the others as they were.
        Smolyak untouched(source);
        Smolyak copy(source);
        Smolyak assigned;
        assigned = source;
        const vec<double> first = valuesFor(source, 1.0);
        const vec<double> second = valuesFor(source, -2.0);
        Smolyak withFirst = withValues(source, first);
        Smolyak withSecond = withValues(source, second);

        copy.setFunctionValues(first);
        expectSameInterpolant(copy, withFirst);
        expectSameInterpolant(source, untouched);
        source.setFunctionValues(second);
        expectSameInterpolant(source, withSecond);
        expectSameInterpolant(copy, withFirst);
        assigned.setFunctionValues(first);
        expectSameInterpolant(assigned, withFirst);
        expectSameInterpolant(source, withSecond);
    }
}

TEST(SmolyakRebuild, AssignmentBetweenGridsTakesTheGridAlong)
{
    const std::vector<Grid> grids = rebuildGrids();
    for (size_t a = 0; a < grids.size(); ++a)
    {
        Grid const& from = grids[a];
        // Pairs each grid with the next, wrapping round, so each assignment changes d, level or
        // box.
        Grid const& to = grids[(a + 1) % grids.size()];
        SCOPED_TRACE(::testing::Message() << "d = " << from.d << ", mu = " << from.mu << " into d = " << to.d
                                          << ", mu = " << to.mu);
        Smolyak source(from.d, from.mu, from.bounds, "constant");
        Smolyak target(to.d, to.mu, to.bounds, "constant");
        target.setFunctionValues(valuesFor(target, 5.0));
        // Assignment replaces the target's whole grid, not just its values. The source must keep
        // its own unset state.
        target = source;
        const vec<double> values = valuesFor(source, 1.0);
        target.setFunctionValues(values);
        Smolyak expected = withValues(source, values);
        expectSameInterpolant(target, expected);
        Smolyak emptySource(from.d, from.mu, from.bounds, "constant");
        expectSameInterpolant(source, emptySource);

        // Assigning a temporary of the original shape must restore the target's grid completely.
        target = Smolyak(to.d, to.mu, to.bounds, "constant");
        const vec<double> back = valuesFor(target, -1.0);
        target.setFunctionValues(back);
        Smolyak expectedBack(to.d, to.mu, to.bounds, "constant");
        expectedBack.setFunctionValues(back);
        expectSameInterpolant(target, expectedBack);
    }
}

// A table out of memo order can leave a grid point in front of which a later
// point was stored, so that the walk no longer finds it: the next rebuild
// builds the whole interpolant, as the first build did, and evaluates it.
TEST_F(RecordingTest, APointTheMemoNoLongerFindsIsEvaluatedByTheNextRebuild)
{
    const vmat<double> bounds = box({{-120, 120}, {0, 1}});
    Smolyak s(recordingPlane, 2, 1, bounds, true, "constant");
    vmat<double> table(3, 3, 2.0);
    // Rows of x0, x1 and value, none of them exactly a grid point; afterwards the memo holds 8
    // entries.
    const std::vector<std::vector<double> > rows = {{1e-14, 1, 2}, {-120, -5, 2}, {0.71e-14, 0, 2}};
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j)
            table(r, j) = rows[r][j];
    s.setFunctionValues(table);
    ASSERT_EQ(s.getMemo().getEntries().size(), 8u);
    pointsCalled.clear();
    // The next rebuild calls the function only at (0, 1) and stores a ninth entry. A rebuild after
    // that calls nothing.
    s.setFunctionValues(vec<double>(8, 3.0));
    const std::vector<std::vector<double> > calls = {{0, 1}};
    EXPECT_EQ(pointsCalled, calls);
    ASSERT_EQ(s.getMemo().getEntries().size(), 9u);
    pointsCalled.clear();
    s.setFunctionValues(vec<double>(9, 3.0));
    EXPECT_TRUE(pointsCalled.empty());
    EXPECT_NEAR(s(doubles({5, 0.5})), 3.0, 1e-12);
}

TEST(SmolyakRebuild, BytesOfTheFactorTablesAGridKeepsInUse)
{
    struct Row
    {
        int d;
        int mu;
        double bytes;
    };
    // (2^j + 1)^2 doubles for each node count used, up to 2049 nodes
    const std::vector<Row> rows = {
        {1, 0, 0.0},           {1, 1, 72.0},          {1, 11, 33587208.0}, {1, 12, 0.0},
        {2, 0, 0.0},           {2, 1, 72.0},          {2, 2, 272.0},       {2, 12, 44804824.0},
        {3, 30, 44804824.0},   {1, 2147483647, 0.0},  {2, 2147483647, 44804824.0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "d = " << row.d << ", mu = " << row.mu);
        EXPECT_EQ(Smolyak::transformFactorBytes(row.d, row.mu), row.bytes);
    }
}

TEST(SmolyakCopy, ACopyEvaluatesWithItsOwnTable)
{
    Smolyak source(gaussian, 2, 3, box({{-1, 1}, {-1, 1}}), true, "constant");
    Smolyak copy(source);
    Smolyak assigned;
    assigned = source;
    // Each sub-grid's row pointers must point into the Chebyshev table of the interpolant that
    // holds them, at the row given by getNonZeroPos.
    for (Smolyak* s : {&copy, &assigned})
        for (ExtChebForSmolyak const& subGrid : s->getSubGrids())
            for (int a = 0; a < subGrid.getNActive(); ++a)
                EXPECT_EQ(subGrid.getTmatSub()(a), &s->getTmat()(subGrid.getNonZeroPos()(a), 0));

    const vec<double> a = doubles({0.3, -0.2});
    const vec<double> b = doubles({-0.9, 0.8});
    // Evaluations alternate between objects, so a shared table would leave one interpolant's
    // points in another's.
    const double expectedA = source(a);
    const double expectedB = source(b);
    EXPECT_EQ(copy(a), expectedA);
    EXPECT_EQ(source(b), expectedB);
    EXPECT_EQ(assigned(a), expectedA);
    EXPECT_EQ(copy(a), expectedA);
    EXPECT_NE(expectedA, expectedB);
}

TEST(SmolyakCopy, SurvivesItsSourceAndSelfAssignment)
{
    Smolyak* source = new Smolyak(gaussian, 2, 2, box({{-1, 1}, {-1, 1}}), true, "constant");
    const double expected = (*source)(doubles({0.1, 0.4}));
    Smolyak copy(*source);
    // The copy must outlive its deleted source, and self-assignment must leave it usable.
    delete source;
    copy = copy;
    EXPECT_EQ(copy(doubles({0.1, 0.4})), expected);
}

TEST(SmolyakCopy, ContainersOfInterpolantsCopyAndAssign)
{
    Smolyak plane(recordingPlane, 2, 1, unitCube(2), true, "constant");
    Smolyak bump(gaussian, 2, 2, unitCube(2), true, "constant");
    vmat<Smolyak> table;
    table.resize(2, 2);
    table(0, 1) = plane;
    table(1, 0) = bump;
    // vec and vmat of interpolants default-construct, copy and assign their elements.
    vmat<Smolyak> copy(table);
    vec<Smolyak> prices(3);
    prices(2) = bump;
    vec<Smolyak> pricesCopy;
    pricesCopy = prices;
    const vec<double> x = doubles({0.25, 0.75});
    EXPECT_NEAR(copy(0, 1)(x), 1 + 0.25 + 1.5, 1e-14);
    EXPECT_EQ(copy(1, 0)(x), bump(x));
    EXPECT_EQ(pricesCopy(2)(x), bump(x));
    // Reassigning an element of the source table leaves the copied element as it was.
    table(0, 1) = bump;
    EXPECT_NEAR(copy(0, 1)(x), 1 + 0.25 + 1.5, 1e-14);
}

TEST(SmolyakTable, EvaluatingATableEqualsEvaluatingThePoint)
{
    Smolyak s(gaussian, 2, 3, box({{0, 2}, {-1, 3}}), true, "constant");
    vec<double> y = doubles({0.5, 0.25});
    vmat<double> T;
    computeTmat(y, T, s.getM());
    // y lies in [-1, 1] per coordinate. On the box [0, 2] × [-1, 3] it corresponds to (1 + 0.5, 1
    // + 0.25 * 2) = (1.5, 1.5).
    EXPECT_EQ(s(T), s(doubles({1.5, 1.5})));
}

TEST(ComputeTmat, ThreeTermRecurrenceGivesChebyshevPolynomials)
{
    vmat<double> T(7, 7, 3.0);
    computeTmat(doubles({0.5, -1}), T, 5);
    ASSERT_EQ(T.getNRows(), 2);
    ASSERT_EQ(T.getNCols(), 5);
    // Row i holds T_0 to T_4 at y(i): T_2(0.5) = 2 * 0.25 - 1 = -0.5, T_3 = 2 * 0.5 * (-0.5) - 0.5
    // = -1, and at -1 the values alternate. The 7 × 7 matrix is reshaped to 2 × 5.
    const std::vector<std::vector<double> > expected = {{1, 0.5, -0.5, -1, -0.5}, {1, -1, 1, -1, 1}};
    EXPECT_EQ(rowsOf(T), expected);
    const double* storage = T.begin();
    computeTmat(doubles({0.3, 0.9}), T, 5);
    // Refilling at the same shape keeps the same storage.
    EXPECT_EQ(T.begin(), storage);
    EXPECT_NEAR(T(0, 4), std::cos(4 * std::acos(0.3)), 1e-15);
    computeTmat(doubles({0.2}), T, 1);
    EXPECT_EQ(T.getNCols(), 1);
    EXPECT_EQ(T(0, 0), 1.0);
}

TEST(SmolyakDerivatives, ForwardDifferencesOfTheInterpolant)
{
    Smolyak s(squarePlusLine, 2, 2, box({{0, 1}, {0, 1}}), true, "none");
    // The derivatives of x0^2 + 3 x1 at (0.3, 0.4) are 0.6 and 3.
    EXPECT_NEAR(s.deriv(doubles({0.3, 0.4}), 0), 0.6, 1e-6);
    EXPECT_NEAR(s.deriv(doubles({0.3, 0.4}), 1), 3.0, 1e-6);
    EXPECT_TRUE(std::isfinite(s.deriv2(doubles({0.3, 0.4}), 0)));
    // Under mode none, deriv2 at the upper bound x0 = 1 ends the process.
    EXPECT_DEATH(s.deriv2(doubles({1, 0.4}), 0), "");
}

TEST(SmolyakDerivatives, LinearExtrapolationContinuesFromTheBoundary)
{
    Smolyak s(recordingPlane, 2, 1, unitCube(2), true, "none");
    const vec<double> xb = doubles({1, 0.5});
    const double fb = s(xb);
    // On the plane 1 + x0 + 2 x1, the result beyond the box is the plane itself: 1 + 1.5 + 1 =
    // 3.5. At xb itself, fb is returned unchanged.
    EXPECT_NEAR(s.linearExtrapolation(doubles({1.5, 0.5}), xb, fb), 3.5, 1e-6);
    EXPECT_NEAR(s.linearExtrapolation(doubles({1.3, 0.9}), xb, fb), 1 + 1.3 + 1.8, 1e-6);
    EXPECT_EQ(s.linearExtrapolation(xb, xb, fb), fb);
}

TEST(SmolyakListings, PrintCoefficientsWritesEverySubGrid)
{
    Smolyak s(recordingPlane, 2, 1, unitCube(2), true, "constant");
    std::ostringstream expected;
    // Each sub-grid is listed under "ixI: " and its index, followed by a blank line.
    for (size_t r = 0; r < s.getSubGrids().size(); ++r)
        expected << "ixI: " << r << "\n" << s.getSubGrids()[r] << "\n\n";

    const std::string path = ::testing::TempDir() + "smolyak_coefficients.txt";
    {
        std::ofstream out(path);
        s.printCoefficients(&out);
    }
    std::ifstream in(path);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected.str());
    std::remove(path.c_str());

    ::testing::internal::CaptureStdout();
    // A null stream sends the same listing to standard output.
    s.printCoefficients(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected.str());
}

TEST(SmolyakListings, PrintWritesThePolicyTextAndALineEnd)
{
    Smolyak s(recordingPlane, 1, 1, unitCube(1), true, "constant");
    std::ostringstream text;
    text << s;
    ::testing::internal::CaptureStdout();
    s.print();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), text.str() + "\n");
}

TEST(SmolyakListings, TestSmolyakReportsTheNormsOfTheDifferences)
{
    Smolyak s(recordingPlane, 2, 1, unitCube(2), true, "constant");
    ::testing::internal::CaptureStdout();
    // Level 1 reproduces the plane, so both norms of the differences over the 20 samples stay near
    // rounding.
    s.testSmolyak(20);
    const std::string output = ::testing::internal::GetCapturedStdout();
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Testing Smolyak object. Number of sample points: 20");
    std::getline(lines, line);
    EXPECT_EQ(line, "------- Outputting norms -------");
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 15), "Infinity norm: ");
    EXPECT_LT(std::stod(line.substr(15)), 1e-13);
    std::getline(lines, line);
    EXPECT_EQ(line.substr(0, 15), "2nd norm:      ");
    EXPECT_LT(std::stod(line.substr(15)), 1e-26);
}

TEST(SmolyakDeath, PointOfTheWrongLength)
{
    Smolyak s(gaussian, 2, 1, unitCube(2), true, "constant");
    EXPECT_DEATH_SAYING(
        s(doubles({0.5})),
        "Error: Smolyak: a point of 1 coordinates for an interpolant of 2 variables.");
}

TEST(SmolyakDeath, GridOfAnInterpolantWithoutMemo)
{
    Smolyak s(gaussian, 2, 1, unitCube(2), false, "constant");
    const std::string message = "Error: Smolyak: only an interpolant built with its memo knows its grid points.";
    EXPECT_DEATH_SAYING(s.getInterpolationPoints(), message);
    EXPECT_DEATH_SAYING(s.setFunctionValues(vec<double>(7, 0.0)), message);
}

TEST(SmolyakDeath, FewerValuesThanGridPoints)
{
    // The 1000-wide box has 7 grid points, not the 5 of the unit square.
    Smolyak s(gaussian, 2, 1, box({{0, 1000}, {0, 1000}}), true, "constant");
    EXPECT_DEATH_SAYING(
        s.setFunctionValues(vec<double>(5, 0.0)),
        "Error: Smolyak: setFunctionValues got 5 values for 7 grid points.");
}

TEST(SmolyakDeath, ShapesOutsideWhatTheInterpolantSupports)
{
    struct Row
    {
        int d;
        int mu;
        int boundRows;
        std::string message;
    };
    // d = 21 at level 3 lies inside both ranges, yet gives too many multi-indices. The bounds must
    // have exactly d rows.
    const std::vector<Row> rows = {
        {0, 1, 0, "Error: Smolyak: the dimension has to lie between 1 and 21."},
        {22, 0, 22, "Error: Smolyak: the dimension has to lie between 1 and 21."},
        {2, -1, 2, "Error: Smolyak: the level has to lie between 0 and 30."},
        {2, 31, 2, "Error: Smolyak: the level has to lie between 0 and 30."},
        {21, 3, 21, "Error: Smolyak: dimension and level give too many multi-indices."},
        {2, 1, 3, "Error: Smolyak: the bounds have to be a matrix of d rows and 2 columns."},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "d = " << row.d << ", mu = " << row.mu);
        const vmat<double> bounds = unitCube(row.boundRows);
        EXPECT_DEATH_SAYING(Smolyak s(gaussian, row.d, row.mu, bounds, true, "constant"), row.message);
    }
}

TEST(SmolyakDeath, BoxesThatAreNotFinite)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // -1e308 and 1e308 are each finite, but their distance overflows to infinity.
    const std::vector<std::vector<double> > boxes = {{0, inf}, {-inf, 0}, {nan, 1}, {-1e308, 1e308}};
    for (std::vector<double> const& bound : boxes)
    {
        SCOPED_TRACE(::testing::PrintToString(bound));
        const vmat<double> bounds = box({{0, 1}, bound});
        EXPECT_DEATH_SAYING(
            Smolyak s(gaussian, 2, 1, bounds, true, "constant"),
            "Error: Smolyak: the bounds have to be finite numbers with a finite distance.");
    }
}

TEST(SmolyakDeath, TableOfTheWrongShape)
{
    Smolyak s(gaussian, 2, 1, unitCube(2), true, "constant");
    // The expected message is a regular expression, so ^ and + are escaped.
    EXPECT_DEATH_SAYING(
        s(vmat<double>(2, 2, 0.0)),
        "Error: Smolyak: the table of polynomial values has to have d rows and 2\\^mu \\+ 1 columns.");
    EXPECT_DEATH_SAYING(
        s.setFunctionValues(vmat<double>(5, 2, 0.0)),
        "Error: Smolyak: a table of grid points needs d coordinates and a value in each row.");
}

TEST(SmolyakDeath, TestSmolyakWithoutFunction)
{
    // Built without a function, so testSmolyak has nothing to compare against.
    Smolyak s(2, 1, unitCube(2), "constant");
    EXPECT_DEATH_SAYING(s.testSmolyak(3), "Error: Smolyak: testSmolyak needs the interpolated function.");
}
