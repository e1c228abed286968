#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "numerics/scratchDir.h"
#include "numberFiles.h"

namespace {

// A transition matrix of S shock states as the chain generator writes it:
// one row per line, shortest round-trip decimals separated by blanks.
void writeChainFile(const std::string& path, int S)
{
    std::ofstream out(path);
    char number[32];
    for (int s = 0; s < S; ++s) {
        for (int t = 0; t < S; ++t) {
            std::snprintf(number, sizeof number, "%.17g", (1.0 + (s * 7 + t * 13) % 29) / (15.0 * S));
            out << (t ? " " : "") << number;
        }
        out << '\n';
    }
}

// Reading the transition matrix of 2048 shock states, about 4.2 million numbers.
void BM_ReadChainFile(benchmark::State& state)
{
    const int S = static_cast<int>(state.range(0));
    const ScratchDir dir("korvat-bench-");
    const std::string path = (dir.path() / "transMatrix.in").string();
    writeChainFile(path, S);
    vmat<double> m;
    for (auto _ : state) {
        std::ifstream in;
        readSquareMatrix(in, path.c_str(), m, S);
        benchmark::DoNotOptimize(m(S - 1, S - 1));
    }
    state.SetItemsProcessed(state.iterations() * S * S);
}
BENCHMARK(BM_ReadChainFile)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
