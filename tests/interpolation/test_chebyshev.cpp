/*
 * Tests the Chebyshev interpolant. It covers where the nodes lie and how coefficients compare with
 * a direct cosine sum, bit for bit. It also covers when transform-factor tables are shared, the
 * order in which the sampled function is called, evaluation, derivatives, rebuilding from given
 * values, copying, text output, fatal errors, and scaleTo11 and scaleFrom11, which map between a
 * box and [-1, 1]. Each interpolant is built from a function of a point and a context pointer, one
 * node count per dimension, the dimension and a box with one row of bounds per dimension. The
 * counter calls and the shared pointsCalled list are not reset by any fixture, so the tests that
 * read them clear them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "chebyshev.h"
#include "gridHelpers.h"
#include "numerics/fatalMessage.h"
#include "recordingTest.h"

namespace
{
// Converts the multi-index from a plain list with ints before indexing the coefficient array.
double coefAt(Chebyshev const& c, std::vector<int> const& k)
{
    return c.getCoef()(ints(k));
}

double square(vec<double> const& x, void*) { return x(0) * x(0); }
double constantFun(vec<double> const&, void*) { return 4.25; }
// 4x^3 - 3x is T3 on [-1, 1], so its derivative can be checked against the known series of T3'.
double cubic(vec<double> const& x, void*) { return 4 * std::pow(x(0), 3) - 3 * x(0); }
double smooth(vec<double> const& x, void*) { return std::exp(x(0)) * std::sin(x(1)) + x(0) * x(1); }

// Adds 0.3 and one phase-shifted sine per dimension, with a frequency that grows with the
// dimension, so the values change along every dimension.
double wave(vec<double> const& x, void*)
{
    double value = 0.3;
    for (size_t i = 0; i < x.size(); ++i)
        value += std::sin(2.0 * (i + 1) * x(i) + 0.1);
    return value;
}

// c(k) = 2^a prod_{i in A} 1 / ((n_i - 1) w_i(k_i))
//        * sum_p F(h^p) prod_{i in A} cos(pi h^p_i k_i / (n_i - 1)) / w_i(h^p_i),
// every operation in the order the coefficients were always formed in.
double transformWithCosines(Chebyshev const& c, vec<int> const& k)
{
    const double pi = 3.141592653589793;
    const vec<int>& n = c.getN();
    // Halves the two end nodes, j = 0 and j = n(i) - 1, as w_i does in the formula.
    auto weight = [&n](int j, int i) { return (j == 0 || j == n(i) - 1) ? 2.0 : 1.0; };
    double sum = 0.0;
    for (int p = 0; p < c.getNPoints(); ++p)
    {
        vec<int> h(c.getMultiIdx()[p]);
        double factor = 1.0;
        // A dimension with a single node adds no cosine factor and no power of 2. For n = {1} this
        // gives a = 0, prefactor 1 and c(0) = F(h^0).
        for (int i = 0; i < c.getDim(); ++i)
            if (n(i) >= 2)
                factor = (std::cos(((pi * h(i)) * k(i)) / static_cast<double>(n(i) - 1)) * (1.0 / weight(h(i), i)))
                         * factor;
        sum = c.getDataF()(h) * factor + sum;
    }
    double prefactor = 1.0;
    int a = 0;
    for (int i = 0; i < c.getDim(); ++i)
        if (n(i) >= 2)
        {
            prefactor = prefactor * (1.0 / ((n(i) - 1) * weight(k(i), i)));
            ++a;
        }
    // For example, n = {3} and k = 0 give a = 1 and prefactor 1/(2*2) = 0.25, so c(0) = 0.5*(F0/2
    // + F1 + F2/2). For the square on [-1, 1], with node values 1, about 0 and 1, that is 0.5.
    return (std::pow(2.0, a) * prefactor) * sum;
}

// Counts calls of recording.
int calls = 0;
double recording(vec<double> const& x, void*)
{
    ++calls;
    recordPoint(x);
    return x(0);
}
}

// Nodes run downwards from 1 to -1. The middle node and its interpolation point are expected bit
// for bit as tiny nonzero values, not as exact zero.
TEST(ChebyshevNodes, ThreeNodesRunFromOneToMinusOne)
{
    Chebyshev c(square, ints({3}), 1, box({{-1, 1}}));
    EXPECT_EQ(c.getNodes()(0, 0), 1.0);
    EXPECT_EQ(c.getNodes()(0, 1), 6.123233995736766e-17);
    EXPECT_EQ(c.getNodes()(0, 2), -1.0);
    EXPECT_EQ(c.getInterpolationPoints()(1, 0), 1.1102230246251565e-16);
}

// The nodes matrix has one row per dimension and as many columns as the largest node count. The
// single node of the second dimension is 0, the midpoint, and its unused columns are 0 as well.
TEST(ChebyshevNodes, UnusedColumnsOfShorterDimensionsAreZero)
{
    Chebyshev c(smooth, ints({5, 1}), 2, box({{0, 1}, {0, 1}}));
    EXPECT_EQ(c.getNodes().getNCols(), 5);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(c.getNodes()(1, j), 0.0);
}

// One node lies at 0, which is the midpoint x = 2 of [1, 3], so the only coefficient is square(2)
// = 4.
TEST(ChebyshevCoefficients, SingleNodeGivesTheValueAtTheMidpoint)
{
    Chebyshev c(square, ints({1}), 1, box({{1, 3}}));
    EXPECT_EQ(c.getNPoints(), 1);
    EXPECT_EQ(c.getNodes()(0, 0), 0.0);
    EXPECT_EQ(coefAt(c, {0}), 4.0);
}

// Assumes the first multi-index is the all-zero one. The tolerance allows for rounding left by the
// cosine sums.
TEST(ChebyshevCoefficients, ConstantFunctionHasOnlyTheLeadingCoefficient)
{
    Chebyshev c(constantFun, ints({3, 5}), 2, box({{0, 1}, {-2, 2}}));
    for (int p = 0; p < c.getNPoints(); ++p)
    {
        vec<int> k(c.getMultiIdx()[p]);
        SCOPED_TRACE(p);
        EXPECT_NEAR(c.getCoef()(k), p == 0 ? 4.25 : 0.0, 1e-14);
    }
}

// x^2 = (T0 + T2)/2 because T2 = 2x^2 - 1.
TEST(ChebyshevCoefficients, SquareIsHalfT0PlusHalfT2)
{
    Chebyshev c(square, ints({3}), 1, box({{-1, 1}}));
    EXPECT_NEAR(coefAt(c, {0}), 0.5, 1e-15);
    EXPECT_NEAR(coefAt(c, {1}), 0.0, 1e-15);
    EXPECT_NEAR(coefAt(c, {2}), 0.5, 1e-15);
}

TEST(ChebyshevCoefficients, EqualTheTransformSummedWithCosinesBitForBit)
{
    // The last two node counts lie beyond the largest factor table.
    const std::vector<std::vector<int> > counts = {{3}, {2}, {5, 9}, {17, 1, 3}, {9, 5, 3}, {1025}, {2049}, {4097}};
    for (std::vector<int> const& n : counts)
    {
        SCOPED_TRACE(::testing::PrintToString(n));
        // Each dimension gets the box [-0.5, 1.5].
        std::vector<std::vector<double> > rows(n.size(), {-0.5, 1.5});
        Chebyshev c(wave, ints(n), static_cast<int>(n.size()), box(rows));
        // Feeds back the values already stored, so the rebuild path must also match the reference
        // exactly.
        c.setFunctionValues(vec<double>(c.getDataF().begin(), c.getNPoints()));
        // Mismatches are counted rather than asserted one by one, which keeps the output short for
        // the large counts.
        int wrong = 0;
        for (int p = 0; p < c.getNPoints(); ++p)
        {
            vec<int> k(c.getMultiIdx()[p]);
            if (c.getCoef()(k) != transformWithCosines(c, k))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// For the shown counts, tables exist for 2, 3 and 2049 nodes but not for 1, 2050 or 4097, and each
// table holds n*n entries. A table for a count is shared, and it lives only while an interpolant
// using it exists.
TEST(ChebyshevFactors, OneTablePerNodeCountWhileAnInterpolantUsesIt)
{
    const std::vector<std::pair<int, bool> > tabulated = {{1, false}, {2, true},     {3, true},
                                                          {2049, true}, {2050, false}, {4097, false}};
    for (std::pair<int, bool> const& row : tabulated)
    {
        SCOPED_TRACE(row.first);
        Chebyshev::FactorTable table = Chebyshev::transformFactors(row.first);
        EXPECT_EQ(table != nullptr, row.second);
        if (table)
        {
            EXPECT_EQ(table->size(), static_cast<size_t>(row.first) * row.first);
        }
    }

    // A weak_ptr watches the table without keeping it alive.
    std::weak_ptr<const std::vector<double> > made;
    {
        Chebyshev c(wave, ints({9, 9}), 2, box({{0, 1}, {0, 1}}));
        Chebyshev copy(c);
        made = Chebyshev::transformFactors(9);
        EXPECT_FALSE(made.expired());
        EXPECT_EQ(Chebyshev::transformFactors(9), made.lock());
    }
    // The table expires only once both c and its copy are gone.
    EXPECT_TRUE(made.expired());
}

// This is a plain TEST, not the fixture, so calls and pointsCalled are reset by hand. Nodes run
// downwards with the last index fastest: on {0,2}x{0,1}, dimension 0 gives 2, 1, 0 and dimension 1
// gives 1, 0.
TEST(ChebyshevConstruction, CallsTheFunctionOncePerTensorPointLastIndexFastest)
{
    calls = 0;
    pointsCalled.clear();
    Chebyshev c(recording, ints({3, 2}), 2, box({{0, 2}, {0, 1}}));
    const std::vector<std::vector<double> > expected = {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};
    ASSERT_EQ(pointsCalled.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p)
    {
        SCOPED_TRACE(p);
        EXPECT_NEAR(pointsCalled[p][0], expected[p][0], 1e-15);
        EXPECT_NEAR(pointsCalled[p][1], expected[p][1], 1e-15);
    }
}

// The interpolant matches the function at each node up to rounding.
TEST(ChebyshevEvaluation, ReproducesTheValueAtEveryTensorPoint)
{
    Chebyshev c(smooth, ints({5, 3}), 2, box({{-1, 2}, {0, 3}}));
    vmat<double> points = c.getInterpolationPoints();
    for (int p = 0; p < points.getNRows(); ++p)
    {
        vec<double> x(points[p]);
        SCOPED_TRACE(p);
        EXPECT_NEAR(c(x), smooth(x, nullptr), 1e-12);
    }
}

// The box is [-1, 1], so x needs no scaling. The table has one row per dimension and five columns,
// the largest node count, holding T_j(x_i).
TEST(ChebyshevEvaluation, TableOfPolynomialValuesGivesTheSameSeries)
{
    Chebyshev c(smooth, ints({5, 3}), 2, box({{-1, 1}, {-1, 1}}));
    const vec<double> x = doubles({0.3, -0.6});
    vmat<double> table(2, 5, 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 5; ++j)
            table(i, j) = std::cos(j * std::acos(x(i)));
    EXPECT_NEAR(c.computeFval(c.getCoef(), x, &table), c(x), 1e-14);
}

TEST(ChebyshevDerivative, CoefficientsOfT3DerivativeAreThreeZeroSixZero)
{
    // Four nodes reproduce a cubic, so the derivative is 12x^2 - 3, which is -1.92 at 0.3.
    Chebyshev c(cubic, ints({4}), 1, box({{-1, 1}}));
    const double x = 0.3;
    EXPECT_NEAR(c.deriv(doubles({x}), 0), 12 * x * x - 3, 1e-12);
    // T3' = 3 T0 + 6 T2: at y = 0 it is 3 - 6 = -3, at y = 1 it is 9
    EXPECT_NEAR(c.deriv(doubles({0}), 0), -3, 1e-12);
    EXPECT_NEAR(c.deriv(doubles({1}), 0), 9, 1e-12);
}

// Derivatives are taken in box coordinates. Nine nodes give looser accuracy for the second
// derivative, so its tolerance is wider.
TEST(ChebyshevDerivative, ScalesWithTheBoxAndFollowsEachDimension)
{
    Chebyshev c(smooth, ints({9, 9}), 2, box({{0, 1}, {-1, 2}}));
    const vec<double> x = doubles({0.4, 0.7});
    EXPECT_NEAR(c.deriv(x, 0), std::exp(0.4) * std::sin(0.7) + 0.7, 1e-5);
    EXPECT_NEAR(c.deriv(x, 1), std::exp(0.4) * std::cos(0.7) + 0.4, 1e-4);
    EXPECT_NEAR(c.deriv2(x, 0), std::exp(0.4) * std::sin(0.7), 1e-2);
}

TEST(ChebyshevDerivative, NaNSecondDerivativeAborts)
{
    Chebyshev c(square, ints({3}), 1, box({{0, 1}}));
    // At the box's upper bound the second derivative comes out NaN and the program ends. The empty
    // pattern accepts any message.
    EXPECT_DEATH(c.deriv2(doubles({1}), 0), "");
}

TEST(ChebyshevValues, SetFunctionValuesRebuildsWithoutCallingTheFunction)
{
    // Construction calls recording three times, so calls is reset afterwards.
    Chebyshev c(recording, ints({3}), 1, box({{-1, 1}}));
    calls = 0;
    vec<double> values(3);
    values(0) = 1;
    values(1) = 0;
    values(2) = 1;
    // The values 1, 0, 1 at nodes 1, 0, -1 are those of x^2, so coefficients 0.5 and 0.5 and the
    // value 0.25 at 0.5 follow without any call.
    c.setFunctionValues(values);
    EXPECT_EQ(calls, 0);
    EXPECT_NEAR(coefAt(c, {0}), 0.5, 1e-15);
    EXPECT_NEAR(coefAt(c, {2}), 0.5, 1e-15);
    EXPECT_NEAR(c(doubles({0.5})), 0.25, 1e-15);
}

TEST(ChebyshevCopy, CopyKeepsItsOwnCoefficients)
{
    Chebyshev c(square, ints({3}), 1, box({{-1, 1}}));
    Chebyshev copy(c);
    vec<double> values(3, 2.0);
    // All values set to 2 make c constant 2, while the copy keeps its own x^2 coefficients.
    c.setFunctionValues(values);
    EXPECT_NEAR(copy(doubles({0.5})), 0.25, 1e-15);
    EXPECT_NEAR(c(doubles({0.5})), 2.0, 1e-15);
    // Self-assignment must leave the coefficients intact.
    copy = copy;
    EXPECT_NEAR(copy(doubles({0.5})), 0.25, 1e-15);
}

TEST(ChebyshevText, WritesCoefficientsAndBounds)
{
    Chebyshev c(constantFun, ints({1}), 1, box({{0, 1}}));
    std::ostringstream os;
    os << c;
    // Numbers are right-aligned in 16-character fields.
    const std::string field = std::string(12, ' ');
    EXPECT_EQ(os.str(), "\n\nCoefficients\nDim:\n" + std::string(15, ' ') + "1\nData:\n" + field + "4.25\n\nBounds\n" +
                            std::string(15, ' ') + "0" + std::string(15, ' ') + "1\n");
}

TEST(ChebyshevDeath, NodeCountBelowOneEndsTheProgram)
{
    // A node count of 0 in any dimension ends the program.
    EXPECT_DEATH_SAYING(
        Chebyshev c(square, ints({3, 0}), 2, box({{0, 1}, {0, 1}})),
        "Error: Chebyshev: the initial number of interpolation points has to be at least 1.");
}

TEST(ChebyshevDeath, TooFewValuesEndTheProgram)
{
    Chebyshev c(square, ints({3}), 1, box({{0, 1}}));
    // Two values for three nodes end the program.
    EXPECT_DEATH_SAYING(
        c.setFunctionValues(vec<double>(2, 0.0)),
        "Error: Chebyshev: setFunctionValues needs one value per tensor point.");
}

TEST(ScaleTo11, MapsTheBoxOntoMinusOneToOne)
{
    struct Row
    {
        double lo, hi, x, expected;
    };
    // A box of zero width maps any x, even 17 outside it, to 0. Example: [-3, 5] with x = 1 gives
    // (2*1 - 2)/8 = 0.
    const std::vector<Row> rows = {
        {0, 1, 0, -1}, {0, 1, 0.5, 0}, {0, 1, 1, 1}, {2, 2, 17, 0}, {2, 2, 2, 0}, {-3, 5, 1, 0},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.lo << " " << row.hi << " " << row.x);
        vec<double> x(1, row.x);
        scaleTo11(x, box({{row.lo, row.hi}}));
        EXPECT_EQ(x(0), row.expected);
    }
}

TEST(ScaleTo11, OutsideByMoreThanTheToleranceIsNaN)
{
    // For the box [0, 1], an overshoot of 5e-14 is kept and maps just above 1, while 2e-13 already
    // gives NaN.
    const std::vector<double> outside = {1.1, -0.1, 1 + 2e-13};
    for (double value : outside)
    {
        SCOPED_TRACE(value);
        vec<double> x(1, value);
        scaleTo11(x, box({{0, 1}}));
        EXPECT_TRUE(std::isnan(x(0)));
    }
    vec<double> justOutside(1, 1 + 5e-14);
    scaleTo11(justOutside, box({{0, 1}}));
    EXPECT_GT(justOutside(0), 1.0);
}

TEST(ScaleFrom11, MapsMinusOneToOneOntoTheBoxAndRowsToo)
{
    vec<double> x = doubles({-1, 0, 1});
    // Coordinate i uses box row i, so -1, 0 and 1 go to 0, 3 and 5, and the zero-width row [5, 5]
    // gives 5.
    scaleFrom11(x, box({{0, 10}, {2, 4}, {5, 5}}));
    EXPECT_EQ(x(0), 0.0);
    EXPECT_EQ(x(1), 3.0);
    EXPECT_EQ(x(2), 5.0);

    vmat<double> rows(1, 2, 1.0);
    // A matrix row can be passed too, and the mapping writes through into the matrix.
    scaleFrom11(rows[0], box({{0, 10}, {2, 4}}));
    EXPECT_EQ(rows(0, 0), 10.0);
    EXPECT_EQ(rows(0, 1), 4.0);
}
