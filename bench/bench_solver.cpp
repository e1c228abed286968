#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "focT.h"
#include "mainKorvat.h"
#include "model/policyFamilies.h"
#include "model/solverEconomy.h"
#include "model/testLogger.h"
#include "numerics/scratchDir.h"
#include "policyIteration.h"
#include "smolyak.h"

namespace {

namespace fs = std::filesystem;

const int N = 3;
const int S = 4;

// Three agents, four shock states (two aggregate growth states times two
// idiosyncratic states that move endowment between agents 0 and 1), level 3,
// Epstein-Zin with gamma 5 and psi 1.5, quarterly beta = 0.96^(1/4), wealth
// box (-0.5, 0.5): the stress case of the solver.
Par_t threeAgents() {
  const std::vector<double> growth = {0.995, 0.995, 1.005, 1.005};
  const double aggregate[2][2] = {{0.75, 0.25}, {0.25, 0.75}};
  const double idiosyncratic[2][2] = {{0.9, 0.1}, {0.1, 0.9}};
  const double shocks[2][N] = {{-0.05, 0.05, 0.0}, {0.05, -0.05, 0.0}};
  std::vector<std::vector<double> > T(S, std::vector<double>(S));
  for (int s = 0; s < S; ++s)
    for (int t = 0; t < S; ++t) T[s][t] = aggregate[s / 2][t / 2] * idiosyncratic[s % 2][t % 2];
  Par_t par = economy(N, growth, T, 5.0, 1.5, 0.5, std::pow(0.96, 0.25));
  par.level = 3;
  par.maxIter = 1;
  par.tol = 0.0;
  for (int s = 0; s < S; ++s)
    for (int i = 0; i < N; ++i) setIdiosyncratic(par, s, i, shocks[s % 2][i]);
  return par;
}

// A scratch working directory with the output folders and one-agent guesses.
class WorkingDirectory {
 public:
  WorkingDirectory() {
    for (const char* d : {"output/pol", "output/figures", "output/tmp"}) fs::create_directories(d);
    writeFile("output/lucasOneAgent_qS.in", "97 97 98 98\n");
    writeFile("output/lucasOneAgent_qB.in", "0.99 0.99 0.98 0.98\n");
    writeFile("output/lucasOneAgent_V.in", "1 1 1 1\n");
  }

 private:
  ScratchWorkDir scratch{"korvat_bench_"};
};

// A first-order-condition system over the initial policies, at an inner node
// of shock state 1, and a candidate solution with some trade.
struct NodeSystem {
  NodeSystem() : par(threeAgents()), solver(par), policies(solver) {
    foc.setPar(&par);
    policies.install(foc);
    const vmat<double> nodes = policies.C(1, 1).getInterpolationPoints();
    foc.setState(1, vec<double>(nodes[nodes.getNRows() / 3]));
    X = par.sspa.x0(1);
    X(0) = 0.02;
    X(1) = -0.1;
    X(3) = 0.05;
    X(2 * N - 2) = 97.0;
  }

  WorkingDirectory workingDirectory;
  Par_t par;
  PolicyIteration solver;
  PolicyFamilies policies;
  Foc_t foc;
  vec<double> X;
};

void BM_ResidualEvaluation(benchmark::State& state) {
  NodeSystem node;
  vec<double> F;
  for (auto _ : state) {
    node.foc(node.X, F);
    benchmark::DoNotOptimize(F(0));
  }
  state.counters["interpolants"] = 2 * N * S;
}
BENCHMARK(BM_ResidualEvaluation)->Unit(benchmark::kMicrosecond);

// The interpolant evaluations one residual evaluation performs: consumption
// and value of every agent in every next shock state at its next-period
// state; the floor of the residual evaluation.
void BM_ResidualInterpolantFloor(benchmark::State& state) {
  NodeSystem node;
  vec<double> F;
  node.foc(node.X, F);
  vec<vec<double> > next;
  next.resize(S);
  for (int j = 0; j < S; ++j) {
    next(j).resize(N - 1);
    for (int d = 0; d < N - 1; ++d) next(j)(d) = node.foc.Wnext(j, d);
  }
  vmat<Smolyak> C = node.policies.C;
  vmat<Smolyak> V = node.policies.V;
  for (auto _ : state) {
    double sum = 0.0;
    for (int j = 0; j < S; ++j)
      for (int k = 0; k < N; ++k) sum += C(j, k)(next(j)) + V(j, k)(next(j));
    benchmark::DoNotOptimize(sum);
  }
  state.counters["interpolants"] = 2 * N * S;
}
BENCHMARK(BM_ResidualInterpolantFloor)->Unit(benchmark::kMicrosecond);

// CPU seconds of PolicyIteration::iteration with the given iteration limit,
// its standard output discarded; processor time, so that other load on the
// machine and the figure processes do not count.
double timedRun(Par_t par, int iterations) {
  par.maxIter = iterations;
  PolicyIteration solver(par);
  std::ofstream discard("/dev/null");
  std::streambuf* screen = std::cout.rdbuf(discard.rdbuf());
  const std::clock_t start = std::clock();
  solver.iteration();
  const double elapsed = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  std::cout.rdbuf(screen);
  return elapsed;
}

// Figures are not what the benchmark measures: a stand-in gnuplot that only
// carries out the removal of the plot data files keeps their cost small and
// steady and leaves nothing behind in /tmp.
class QuietGnuplot {
 public:
  QuietGnuplot() {
    fs::create_directories("bin");
    writeScript("bin/gnuplot",
                "while IFS= read -r line; do\n"
                "  case \"$line\" in '!rm '*) rm -f \"${line#!rm }\";; esac\n"
                "done\n");
    setenv("PATH", (fs::absolute("bin").string() + ":" + savedPath.value()).c_str(), 1);
  }

 private:
  SavedPath savedPath;
};

// One whole policy iteration of the three-agent case (all nodes of all shock
// states, the rebuild of every policy): a tenth of the difference between runs
// of 15 and of 5 iterations, so that construction, the final files and the
// figures cancel out.
void BM_WholeIteration(benchmark::State& state) {
  WorkingDirectory workingDirectory;
  QuietGnuplot gnuplot;
  const Par_t par = threeAgents();
  for (auto _ : state) state.SetIterationTime((timedRun(par, 15) - timedRun(par, 5)) / 10);
}
BENCHMARK(BM_WholeIteration)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
