/*
 * Measures Smolyak interpolants of bump on the box (-1, 2)^d in three ways: evaluation cycling
 * over 64 fixed points, a flattened loop computing the same weighted sum as a floor, and rebuilds
 * through setFunctionValues. Every run reports grid points, sub-grids and the operation count of
 * boundOperations; the two evaluation runs also report that count as a rate. Sizes are d 1 to 4
 * with mu 2 to 4, and rebuilds add three larger grids.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>
#include <vector>

#include "interpolation/gridHelpers.h"
#include "smolyak.h"

namespace
{
// (-1, 2) in each of d dimensions.
vmat<double> evaluationBox(int d)
{
    return box(std::vector<std::vector<double> >(d, {-1.0, 2.0}));
}

// The arithmetic the evaluation formula cannot avoid: d * M recurrence steps
// plus, per sub-grid, nPoints * nActive multiplications.
long boundOperations(Smolyak const& s)
{
    // The d rows of M Chebyshev values that flatEvaluate fills before any sub-grid is summed.
    long count = static_cast<long>(s.getD()) * s.getM();
    for (ExtChebForSmolyak const& subGrid : s.getSubGrids())
        count += static_cast<long>(subGrid.getChebyshev().getNPoints()) * subGrid.getNActive();
    return count;
}

// Evaluation points spread over the box, slightly beyond it in places, so
// that clamping takes part.
std::vector<vec<double> > samplePoints(int d)
{
    std::vector<vec<double> > points;
    for (int k = 0; k < 64; ++k)
    {
        vec<double> x(d);
        for (int i = 0; i < d; ++i)
            x(i) = -1.1 + 3.2 * std::fmod(0.618034 * (k + 1) * (i + 1), 1.0);
        points.push_back(x);
    }
    return points;
}

void addSizeCounters(benchmark::State& state, Smolyak const& s)
{
    // Grid points are counted as the entries of the interpolant's memo.
    state.counters["gridPoints"] = static_cast<double>(s.getMemo().getEntries().size());
    state.counters["subGrids"] = static_cast<double>(s.getSubGrids().size());
    state.counters["boundOps"] = static_cast<double>(boundOperations(s));
}

// Operations of the lower bound done per second, when one iteration is one evaluation.
void addBoundRate(benchmark::State& state, Smolyak const& s)
{
    // An iteration-invariant rate multiplies the count by the iterations and divides by the
    // elapsed time.
    state.counters["boundOpsPerSecond"] =
        benchmark::Counter(static_cast<double>(boundOperations(s)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SmolyakEvaluate(benchmark::State& state)
{
    const int d = static_cast<int>(state.range(0));
    const int mu = static_cast<int>(state.range(1));
    Smolyak s(bump, d, mu, evaluationBox(d), true, "constant");
    const std::vector<vec<double> > points = samplePoints(d);
    size_t k = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s(points[k]));
        // Cycles through the 64 points, so consecutive calls never repeat an input.
        k = (k + 1) % points.size();
    }
    state.SetItemsProcessed(state.iterations());
    addSizeCounters(state, s);
    addBoundRate(state, s);
}

// The same sum over flat arrays with precomputed row pointers: the floor that
// the evaluation is measured against.
struct FlatSubGrid
{
    int nActive;
    int nPoints;
    double constant;
    double weight;
    // One coefficient per tensor point, in the order of the multi-indices.
    std::vector<double> coef;
    // nActive degrees per point, laid out point after point.
    std::vector<int> idx;
    // The dimension of each active factor, taken from the sub-grid's nonzero positions.
    std::vector<int> rows;
};

std::vector<FlatSubGrid> flatten(Smolyak const& s)
{
    std::vector<FlatSubGrid> flat;
    for (size_t r = 0; r < s.getSubGrids().size(); ++r)
    {
        ExtChebForSmolyak const& subGrid = s.getSubGrids()[r];
        Chebyshev const& c = subGrid.getChebyshev();
        FlatSubGrid g{subGrid.getNActive(), c.getNPoints(), subGrid.getConstant(), s.getWeights()(r), {}, {}, {}};
        // A sub-grid without active dimensions stores no points and contributes its constant
        // alone.
        for (int p = 0; p < g.nPoints && g.nActive > 0; ++p)
        {
            vec<int> k(c.getMultiIdx()[p]);
            g.coef.push_back(c.getCoef()(k));
            for (int a = 0; a < g.nActive; ++a)
                g.idx.push_back(k(a));
        }
        for (int a = 0; a < g.nActive; ++a)
            g.rows.push_back(subGrid.getNonZeroPos()(a));
        flat.push_back(g);
    }
    return flat;
}

double flatEvaluate(std::vector<FlatSubGrid> const& flat, std::vector<double>& T, int d, int M, const double* y)
{
    for (int i = 0; i < d; ++i)
    {
        double* row = &T[i * M];
        row[0] = 1.0;
        row[1] = y[i];
        // Chebyshev recurrence T_j = 2 y T_{j-1} - T_{j-2}, so row[j] is T_j(y_i); for y = 0.3,
        // row[2] = 2 * 0.09 - 1 = -0.82.
        for (int j = 2; j < M; ++j)
            row[j] = 2.0 * y[i] * row[j - 1] - row[j - 2];
    }
    double result = 0.0;
    for (FlatSubGrid const& g : flat)
    {
        double v = g.constant;
        if (g.nActive > 0)
        {
            v = 0.0;
            const double* rows[21];
            for (int a = 0; a < g.nActive; ++a)
                rows[a] = &T[g.rows[a] * M];
            const int* k = g.idx.data();
            // k steps by nActive, matching the layout of idx built in flatten.
            for (int p = 0; p < g.nPoints; ++p, k += g.nActive)
            {
                double product = 1.0;
                for (int a = 0; a < g.nActive; ++a)
                    product *= rows[a][k[a]];
                v += product * g.coef[p];
            }
        }
        // Each sub-grid's value enters the result scaled by its Smolyak weight.
        result += v * g.weight;
    }
    return result;
}

void BM_LowerBoundKernel(benchmark::State& state)
{
    const int d = static_cast<int>(state.range(0));
    const int mu = static_cast<int>(state.range(1));
    Smolyak s(bump, d, mu, evaluationBox(d), true, "constant");
    const std::vector<FlatSubGrid> flat = flatten(s);
    // d rows of M values, reused by every call.
    std::vector<double> T(d * s.getM());
    std::vector<double> y(d, 0.3);
    for (auto _ : state)
    {
        // y[0] alternates between 0.3 and -0.3, so each call sees a new point; y is already in the
        // [-1, 1] coordinates, with no scaling.
        y[0] = -y[0];
        benchmark::DoNotOptimize(flatEvaluate(flat, T, d, s.getM(), y.data()));
    }
    state.SetItemsProcessed(state.iterations());
    addSizeCounters(state, s);
    addBoundRate(state, s);
}

// One iteration is one rebuild: new values at every grid point, the
// coefficients of every sub-grid computed again.
void BM_SmolyakSetFunctionValues(benchmark::State& state)
{
    const int d = static_cast<int>(state.range(0));
    const int mu = static_cast<int>(state.range(1));
    Smolyak s(bump, d, mu, evaluationBox(d), true, "constant");
    vec<double> values(static_cast<int>(s.getMemo().getEntries().size()), 0.0);
    for (size_t r = 0; r < values.size(); ++r)
        values(r) = 0.001 * r;
    for (auto _ : state)
    {
        // Flipping the first value gives each rebuild different data.
        values(0) = -values(0);
        s.setFunctionValues(values);
    }
    addSizeCounters(state, s);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"d", "mu"});
    // Twelve (d, mu) pairs.
    for (int d = 1; d <= 4; ++d)
        for (int mu = 2; mu <= 4; ++mu)
            b->Args({d, mu});
}

// The sizes where rebuilding the policies dominates a run; three dimensions
// at level 4 are among sizes already.
void rebuildSizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"d", "mu"});
    for (std::pair<int, int> const& dMu : {std::make_pair(1, 8), std::make_pair(1, 10), std::make_pair(2, 6)})
        b->Args({dMu.first, dMu.second});
}
}

BENCHMARK(BM_SmolyakEvaluate)->Apply(sizes);
BENCHMARK(BM_LowerBoundKernel)->Apply(sizes);
// Rebuilds run over the twelve general sizes and the three from rebuildSizes.
BENCHMARK(BM_SmolyakSetFunctionValues)->Apply(sizes)->Apply(rebuildSizes)->Unit(benchmark::kMicrosecond);
