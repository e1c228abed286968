/*
 * Times two small numeric kernels: a finite-difference Jacobian of a coupled six-variable
 * residual, run with the argument central at 0 and at 1, and an 8x8 vmat product. Each loop passes
 * one result entry to DoNotOptimize so that the work is kept.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "supportFunctions.h"
#include "vec.h"
#include "vmat.h"

namespace {

// A cheap coupled residual of the size of one two-agent node system (2N = 6).
void cheapResidual(void*, vec<double> const& x, vec<double>& f)
{
    const int n = x.size();
    // The index (j + 1) % n wraps, so f(n - 1) also depends on x(0) and every equation couples two
    // neighbours.
    for (int j = 0; j < n; ++j)
        f(j) = x(j) * x((j + 1) % n) - std::exp(-x(j)) + 0.5 * j;
}

void BM_JacobianFD(benchmark::State& state)
{
    const int n = 6;
    vec<double> x(n);
    for (int i = 0; i < n; ++i)
        x(i) = 0.1 * (i + 1);
    vmat<double> J;
    const int central = static_cast<int>(state.range(0));
    for (auto _ : state) {
        jacobianFD(x, nullptr, cheapResidual, J, central);
        benchmark::DoNotOptimize(J(n - 1, n - 1));
    }
}
BENCHMARK(BM_JacobianFD)->Arg(0)->Arg(1)->ArgName("central");

void BM_VmatProduct8x8(benchmark::State& state)
{
    const int n = 8;
    vmat<double> a(n, n, 0.0);
    vmat<double> b(n, n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // a is the Hilbert matrix; b has 2 on the diagonal and 0.25 elsewhere.
            a(i, j) = 1.0 / (i + j + 1);
            b(i, j) = i == j ? 2.0 : 0.25;
        }
    for (auto _ : state) {
        vmat<double> c = a * b;
        benchmark::DoNotOptimize(c(n - 1, n - 1));
    }
}
BENCHMARK(BM_VmatProduct8x8);

}  // namespace
