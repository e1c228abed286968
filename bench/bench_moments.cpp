#include <benchmark/benchmark.h>

#include "model/testLogger.h"
#include "markovChain.h"
#include "vmat.h"

namespace {

// The long-run shares of a dense chain of S states, every row staying with
// probability 0.99 and spreading the rest over the other states: eliminated state
// by state.
void BM_StationaryDistribution(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    vmat<double> T(n, n, 0.01 / (n - 1));
    for (int s = 0; s < n; ++s)
        T(s, s) = 0.99;
    for (auto _ : state) {
        vec<double> lambda = stationaryDistribution(T);
        benchmark::DoNotOptimize(lambda(n - 1));
    }
}
BENCHMARK(BM_StationaryDistribution)->Arg(4)->Arg(64)->Arg(512)->Arg(2048)
    ->Unit(benchmark::kMillisecond);

}  // namespace
