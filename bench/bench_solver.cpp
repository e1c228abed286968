#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <log4cpp/Category.hh>

#include "focT.h"
#include "mainKorvat.h"
#include "payoff.h"
#include "policyIteration.h"
#include "smolyak.h"

// The program defines the progress log next to main; here it has no appender.
log4cpp::Category* p_main_logger = &log4cpp::Category::getInstance("korvat-bench");

namespace {

namespace fs = std::filesystem;

const int N = 3;
const int S = 4;

// Three agents, four shock states (two aggregate growth states times two
// idiosyncratic states that move endowment between agents 0 and 1), level 3,
// Epstein-Zin with gamma 5 and psi 1.5, quarterly beta = 0.96^(1/4), wealth
// box (-0.5, 0.5): the stress case of the solver.
Par_t threeAgents() {
  const double growth[2] = {0.995, 1.005};
  const double aggregate[2][2] = {{0.75, 0.25}, {0.25, 0.75}};
  const double idiosyncratic[2][2] = {{0.9, 0.1}, {0.1, 0.9}};
  const double shocks[2][N] = {{-0.05, 0.05, 0.0}, {0.05, -0.05, 0.0}};
  const double beta = std::pow(0.96, 0.25);
  Par_t par;
  par.level = 3;
  par.maxIter = 1;
  par.tol = 0.0;
  par.initialPolicyMode = 1;
  par.nPeriods = 100;
  par.policyType = "C";
  par.cleanUp = false;
  par.econ.gammaFromFile = false;
  par.econ.gamma = vec<double>(N, 5.0);
  par.econ.psi = 1.5;
  par.econ.rho = vec<double>(N, 1.0 / 1.5);
  par.econ.u = u;
  par.econ.uP = uP;
  par.econ.beta = vec<double>(N, beta);
  par.econ.cbar = 0.0;
  par.econ.nAgents = N;
  par.econ.nShocks = S;
  par.econ.a_supply = 0.0;
  par.econ.iBarWeight = 1.0;
  par.econ.wealthLower = -0.5;
  par.econ.wealthUpper = 0.5;
  par.sspa.g.resize(S);
  par.sspa.T = vmat<double>(S, S, 0.0);
  par.sspa.p_a = vmat<double>(S, S, 1.0);
  par.sspa.p_b = vmat<double>(S, S, 0.0);
  par.sspa.idio = vmat<double>(S, N, 0.0);
  par.sspa.y = vmat<double>(S, N, 0.0);
  par.sspa.domain.resize(S);
  par.sspa.x0.resize(S);
  for (int s = 0; s < S; ++s) {
    const int k = s / 2, m = s % 2;
    par.sspa.g(s) = growth[k];
    for (int t = 0; t < S; ++t) {
      par.sspa.T(s, t) = aggregate[k][t / 2] * idiosyncratic[m][t % 2];
      par.sspa.p_b(s, t) = 1.0 / growth[t / 2];
    }
    for (int i = 0; i < N; ++i) {
      par.sspa.idio(s, i) = shocks[m][i];
      par.sspa.y(s, i) = 1.0 + shocks[m][i];
    }
    par.sspa.domain(s) = vmat<double>(N - 1, 2, 0.0);
    for (int d = 0; d < N - 1; ++d) {
      par.sspa.domain(s)(d, 0) = -0.5;
      par.sspa.domain(s)(d, 1) = 0.5;
    }
    par.sspa.x0(s) = vec<double>(2 * N, 0.0);
    par.sspa.x0(s)(2 * N - 2) = beta;
    par.sspa.x0(s)(2 * N - 1) = beta;
  }
  return par;
}

// A scratch working directory with the output folders and one-agent guesses.
class WorkingDirectory {
 public:
  WorkingDirectory() : previous(fs::current_path()) {
    char pattern[] = "/tmp/korvat_bench_XXXXXX";
    dir = mkdtemp(pattern);
    fs::current_path(dir);
    for (const char* d : {"output/pol", "output/figures", "output/tmp"}) fs::create_directories(d);
    std::ofstream("output/lucasOneAgent_qS.in") << "97 97 98 98\n";
    std::ofstream("output/lucasOneAgent_qB.in") << "0.99 0.99 0.98 0.98\n";
    std::ofstream("output/lucasOneAgent_V.in") << "1 1 1 1\n";
  }
  ~WorkingDirectory() {
    fs::current_path(previous);
    fs::remove_all(dir);
  }

 private:
  fs::path previous;
  fs::path dir;
};

struct Policies {
  explicit Policies(PolicyIteration const& solver) { solver.getPolicies(C, B, A, TotInv, QA, QB, V); }
  vmat<Smolyak> C, B, A, TotInv, V;
  vec<Smolyak> QA, QB;
};

// A first-order-condition system over the initial policies, at an inner node
// of shock state 1, and a candidate solution with some trade.
struct NodeSystem {
  NodeSystem() : par(threeAgents()), solver(par), policies(solver) {
    foc.setPar(&par);
    foc.setPolicyC(policies.C);
    foc.setPolicyABQ(policies.A, policies.B, policies.QA, policies.QB);
    foc.setPolicyTotInv(policies.TotInv);
    foc.setV(policies.V);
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
  Policies policies;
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
  QuietGnuplot() : previousPath(std::getenv("PATH")) {
    fs::create_directories("bin");
    std::ofstream("bin/gnuplot") << "#!/bin/sh\n"
                                    "while IFS= read -r line; do\n"
                                    "  case \"$line\" in '!rm '*) rm -f \"${line#!rm }\";; esac\n"
                                    "done\n";
    fs::permissions("bin/gnuplot", fs::perms::owner_all);
    setenv("PATH", (fs::absolute("bin").string() + ":" + previousPath).c_str(), 1);
  }
  ~QuietGnuplot() { setenv("PATH", previousPath.c_str(), 1); }

 private:
  std::string previousPath;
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
