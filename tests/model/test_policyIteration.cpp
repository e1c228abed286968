/*
 * Tests the policy iteration solver from small pieces up to whole runs. nodeSolved and
 * largestResidual decide whether a node's residuals are accepted. solveByAttempts is driven by a
 * scripted root finder to check its ladder of attempts and the start it gives each one.
 * updatePolicy and updateQ are checked as they refill Smolyak interpolants from NArray slices.
 * Whole runs use the SolverRun fixture, which sets up output folders and one-agent price guesses
 * for a two-shock economy. Each test sets par, builds PolicyIteration, runs iteration() with
 * stdout captured, and then reads the output files and the solver's interpolants through
 * PolicyFamilies.
 */
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gtest/gtest.h>

#include "NArray.h"
#include "mainKorvat.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"
#include "numerics/vecOf.h"
#include "policyFamilies.h"
#include "policyIteration.h"
#include "smolyak.h"
#include "solverEconomy.h"
#include "testLogger.h"

namespace {

namespace fs = std::filesystem;

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Each row sums to 1 and weights its own state most (0.8, 0.7); growthRates holds one rate per
// shock state.
const std::vector<std::vector<double> > persistent = {{0.8, 0.2}, {0.3, 0.7}};
const std::vector<double> growthRates = {0.98, 1.03};

// "Z: " shock "   s: " and the one-coordinate state in a field of
// precision + 10 characters.
std::string nodeHeading(int shock, const std::string& state, int precision) {
  // For example, precision 6 and "-0.5" give 12 spaces before the state, which fills a
  // 16-character field.
  return "Z: " + std::to_string(shock) + "   s: " +
         std::string(precision + 10 - state.size(), ' ') + state;
}

// Runs each test in a fresh working directory holding "output" and the
// one-agent guess files of a two-state power-utility economy.
class SolverRun : public ::testing::Test {
 protected:
  // These paths are relative, so they land in the scratch directory that the member work was built
  // with before SetUp runs.
  void SetUp() override {
    for (const char* d : {"output/pol", "output/figures", "output/tmp", "input/pol"})
      fs::create_directories(d);
    // The solver changes std::cout's precision (one test expects 2 afterwards), so TearDown puts
    // back the value saved here.
    precision = std::cout.precision();
    par = economy(2, growthRates, persistent, 2.0, -1.0, 0.5);
    writeGuesses();
  }
  void TearDown() override { std::cout.precision(precision); }

  void writeGuesses() {
    // qa and qb stay as members, so a test can compare the solver's prices with these one-agent
    // prices. 17 significant digits write each double exactly enough to read back the same value.
    powerUtilityPrices(par, par.econ.gamma(0), qa, qb);
    std::ostringstream stock, bond;
    stock << std::setprecision(17) << qa(0) << " " << qa(1) << "\n";
    bond << std::setprecision(17) << qb(0) << " " << qb(1) << "\n";
    writeFile("output/lucasOneAgent_qS.in", stock.str());
    writeFile("output/lucasOneAgent_qB.in", bond.str());
    writeFile("output/lucasOneAgent_V.in", "1 1\n");
  }

  // Agent 0 is rich in shock state 0, agent 1 in shock state 1.
  void addIdiosyncraticRisk() {
    // The four shifts of 0.05 cancel both within each shock state and for each agent.
    setIdiosyncratic(par, 0, 0, 0.05);
    setIdiosyncratic(par, 0, 1, -0.05);
    setIdiosyncratic(par, 1, 0, -0.05);
    setIdiosyncratic(par, 1, 1, 0.05);
  }

  std::string iterate(PolicyIteration& solver) {
    ::testing::internal::CaptureStdout();
    solver.iteration();
    return ::testing::internal::GetCapturedStdout();
  }

  ScratchWorkDir work{"korvat_solver_"};
  std::streamsize precision = 6;
  Par_t par;
  vec<double> qa, qb;
};

using Policies = PolicyFamilies;

int convergedAfter(const std::string& output) {
  std::smatch match;
  // -1 means no converged line was printed, so a test can tell a run that never converged from one
  // that converged after 0 iterations.
  if (!std::regex_search(output, match, std::regex("Converged after (\\d+) iterations\n")))
    return -1;
  return std::stoi(match[1]);
}

}  // namespace

// ---------------------------------------------------------------- acceptance

struct ResidualCase {
  vec<double> residuals;
  bool solved;
};

// The bound is |r| <= 1e-7 and includes the bound itself: ±1e-7 pass, while 1.0000001e-7 and -2e-7
// fail. One NaN or infinity anywhere in the vector fails it.
TEST(NodeSolved, OnlyFiniteResidualsOfAtMostOneTenMillionth) {
  const double inf = std::numeric_limits<double>::infinity();
  const ResidualCase cases[] = {
      {doubles({1e-9, -5e-8, 0.0, 1e-7}), true},
      {doubles({-1e-7, 0.0}), true},
      {doubles({1e-9, 1.0000001e-7}), false},
      {doubles({-2e-7, 0.0}), false},
      {doubles({notANumber, 0.0, 0.0, 1e-9}), false},
      {doubles({0.0, notANumber}), false},
      {doubles({notANumber, notANumber}), false},
      {doubles({1e-9, inf}), false},
      {doubles({-inf, 0.0}), false},
  };
  for (const ResidualCase& t : cases) {
    std::ostringstream trace;
    trace << t.residuals;
    SCOPED_TRACE(trace.str());
    EXPECT_EQ(nodeSolved(t.residuals), t.solved);
  }
}

// One call of a node solver: the root finder ("all" for every one in turn),
// its iteration limit, whether it reports, and the start vector it was given,
// marked when that vector is the output vector itself.
std::string solverCall(const std::string& name, int maxIter, bool verbose,
                       const vec<double>& start, bool startIsOutput) {
  std::ostringstream text;
  text << name << " limit " << maxIter << (verbose ? " verbose" : " quiet") << " from";
  for (size_t k = 0; k < start.size(); ++k) text << " " << start(k);
  // The mark is added when the start vector is the very object that receives the solution, found
  // by comparing addresses.
  if (startIsOutput) text << " (the output)";
  return text.str();
}

// Records every call and answers call k (from 1) with the solution (10k, -10k)
// and a residual that only call `accepted` brings down far enough; the other
// calls leave rejected[k - 1] as their largest residual, 1e-3 when not given.
class ScriptedSolver {
 public:
  // Example: with accepted 3, calls 1 and 2 return residuals (0, -1e-3), and call 3 returns x =
  // (30, -30) with residuals (0, 1e-8).
  explicit ScriptedSolver(size_t accepted, std::vector<double> rejected = {})
      : accepted(accepted), rejected(rejected) {}

  void operator()(const vec<double>& x0, vec<double>& x, vec<double>& f, bool verbose, int maxIter,
                  std::string name) {
    answer(name, x0, x, f, verbose, maxIter);
  }
  void all(const vec<double>& x0, vec<double>& x, vec<double>& f, bool verbose, int maxIter) {
    answer("all", x0, x, f, verbose, maxIter);
  }

  std::vector<std::string> calls;

 private:
  void answer(const std::string& name, const vec<double>& x0, vec<double>& x, vec<double>& f,
              bool verbose, int maxIter) {
    calls.push_back(solverCall(name, maxIter, verbose, x0, &x0 == &x));
    // k counts calls from 1, because the call has just been recorded.
    const double k = calls.size();
    x = doubles({10 * k, -10 * k});
    // rejected is indexed by call number minus one; calls past its end use 1e-3.
    const double missed = calls.size() <= rejected.size() ? rejected[calls.size() - 1] : 1e-3;
    // The failing residual is negative, so the best-attempt tests only pass if residuals are
    // compared by absolute value. The accepted one, 1e-8, is under the 1e-7 bound.
    f = doubles({0.0, calls.size() == accepted ? 1e-8 : -missed});
  }

  size_t accepted;
  std::vector<double> rejected;
};

TEST(SolveByAttempts, EachAttemptGetsItsRootFinderAndStartValue) {
  const vec<double> time = doubles({0.5, 0.25});
  const vec<double> grid = doubles({1.5, 1.25});
  const vec<double> grid2 = doubles({2.5, 2.25});
  // The expected ladder has six attempts. First come hybridj and hybridjs, quiet with 100
  // iterations each, from the given start. Then comes "all", verbose with 50 iterations, from the
  // same start. Next is "all" again from the third attempt's result (30, -30), passed as the
  // output vector itself. Last come the grid and grid2 starts.
  const std::vector<std::string> ladder = {
      solverCall("hybridj", 100, false, time, false),
      solverCall("hybridjs", 100, false, time, false),
      solverCall("all", 50, true, time, false),
      solverCall("all", 50, true, doubles({30, -30}), true),
      solverCall("all", 50, true, grid, false),
      solverCall("all", 50, true, grid2, false),
  };
  // For each k, exactly the first k attempts must run, and x must hold call k's answer (10k,
  // -10k).
  for (size_t accepted = 1; accepted <= ladder.size(); ++accepted) {
    SCOPED_TRACE("accepted by attempt " + std::to_string(accepted));
    ScriptedSolver solver(accepted);
    vec<double> start = time, x, f;
    double best = 0;
    EXPECT_TRUE(solveByAttempts(
        solver, start, x, f,
        [&](vec<double>& x0, const std::string& method) {
          if (method == "grid") x0 = grid;
          if (method == "grid2") x0 = grid2;
        },
        best));
    EXPECT_EQ(solver.calls,
              std::vector<std::string>(ladder.begin(), ladder.begin() + accepted));
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x(0), 10.0 * accepted);
    EXPECT_EQ(x(1), -10.0 * accepted);
  }
}

// When every attempt fails, the node's report gives the largest residual of
// the best attempt, wherever on the ladder it came; an attempt with a NaN
// residual is never the best.
TEST(SolveByAttempts, AFailedNodeReportsItsBestAttempt) {
  const struct {
    std::vector<double> residuals;
    double best;
  } rows[] = {
      {{4e-3, 3e-3, 1e-3, 2e-3, 5e-3, 6e-3}, 1e-3},
      {{1e-3, 3e-3, 4e-3, 2e-3, 5e-3, 6e-3}, 1e-3},
      {{4e-3, 3e-3, 2e-3, 2e-3, 5e-3, 2e-4}, 2e-4},
      {{notANumber, 3e-3, notANumber, 2e-3, 5e-3, notANumber}, 2e-3},
      {{notANumber, notANumber, notANumber, notANumber, notANumber, 7.0}, 7.0},
  };
  for (const auto& row : rows) {
    std::ostringstream trace;
    for (double r : row.residuals) trace << r << " ";
    SCOPED_TRACE(trace.str());
    // With accepted 0 no call number matches, so all six attempts fail.
    ScriptedSolver solver(0, row.residuals);
    vec<double> start = doubles({0.5, 0.25}), x, f;
    double best = 0;
    EXPECT_FALSE(solveByAttempts(solver, start, x, f, [](vec<double>&, const std::string&) {},
                                 best));
    EXPECT_EQ(solver.calls.size(), 6u);
    EXPECT_EQ(best, row.best);
  }
  // When every attempt is NaN, best must come out NaN, not keep its starting 0.
  ScriptedSolver solver(0, std::vector<double>(6, notANumber));
  vec<double> start = doubles({0.5, 0.25}), x, f;
  double best = 0;
  EXPECT_FALSE(solveByAttempts(solver, start, x, f, [](vec<double>&, const std::string&) {}, best));
  EXPECT_TRUE(std::isnan(best));
}

TEST(LargestResidual, AbsoluteValuesAndNaNFirst) {
  const struct {
    vec<double> residuals;
    double largest;
  } rows[] = {
      {doubles({1e-3, -2e-3, 0.0}), 2e-3},
      {doubles({-5.0}), 5.0},
      {doubles({0.0, 0.0}), 0.0},
      {doubles({1e-3, notANumber, 7.0}), notANumber},
      {doubles({-std::numeric_limits<double>::infinity(), 1.0}),
       std::numeric_limits<double>::infinity()},
  };
  for (const auto& row : rows) {
    std::ostringstream trace;
    trace << row.residuals;
    SCOPED_TRACE(trace.str());
    const double largest = largestResidual(row.residuals);
    if (std::isnan(row.largest))
      EXPECT_TRUE(std::isnan(largest)) << largest;
    else
      EXPECT_EQ(largest, row.largest);
  }
}

// ---------------------------------------------------------------- rebuilding

TEST(UpdatePolicy, RefillsEveryInterpolantFromItsSliceInNodeOrder) {
  // This economy call leaves out the sixth argument that the fixture passes.
  const Par_t par = economy(2, growthRates, persistent, 2.0, -1.0);
  Smolyak grid(1, par.level, par.sspa.domain(0), "constant");
  const vmat<double> nodes = grid.getInterpolationPoints();
  const int P = nodes.getNRows();
  vmat<Smolyak> policies;
  policies.resize(2, 2);
  vec<Smolyak> prices;
  prices.resize(2);
  // Each value encodes its slot as 100·shock + 10·node + agent, so a value read from the wrong
  // slice or in the wrong node order shows up at once.
  NArray perAgent(ints({2, P, 2}), 0.0);
  NArray perShock(ints({2, P}), 0.0);
  for (int s = 0; s < 2; ++s) {
    // Every interpolant is a copy of one grid, so all of them share the node order given by nodes.
    prices(s) = grid;
    for (int j = 0; j < 2; ++j) policies(s, j) = grid;
    for (int p = 0; p < P; ++p) {
      for (int j = 0; j < 2; ++j) perAgent(ints({s, p, j})) = 100 * s + 10 * p + j;
      perShock(ints({s, p})) = -100 * s - 10 * p;
    }
  }
  updatePolicy(perAgent, policies);
  updateQ(perShock, prices);
  for (int s = 0; s < 2; ++s) {
    for (int p = 0; p < P; ++p) {
      const vec<double> node(nodes[p]);
      SCOPED_TRACE("shock " + std::to_string(s) + " node " + std::to_string(p));
      // At its own nodes each refilled interpolant must reproduce its slice to within 1e-10.
      EXPECT_NEAR(policies(s, 0)(node), 100 * s + 10 * p, 1e-10);
      EXPECT_NEAR(policies(s, 1)(node), 100 * s + 10 * p + 1, 1e-10);
      EXPECT_NEAR(prices(s)(node), -100 * s - 10 * p, 1e-10);
    }
  }
}

// ---------------------------------------------------------------- construction

TEST_F(SolverRun, ConstructionListsTheInitialConsumptionAndHoldings) {
  PolicyIteration solver(par);
  Policies policies(solver);
  const struct {
    const char* file;
    vmat<Smolyak>* family;
  } listings[] = {{"output/InitialPolicy_C.out", &policies.C},
                  {"output/InitialPolicy_A.out", &policies.A},
                  {"output/InitialPolicy_B.out", &policies.B}};
  for (const auto& listing : listings) {
    SCOPED_TRACE(listing.file);
    std::string expected;
    // The listing runs with shocks outer and agents inner, printed at 6 digits; a listing exists
    // only for C, A and B.
    for (int s = 0; s < 2; ++s) {
      for (int j = 0; j < 2; ++j) {
        expected += "\nInitial Policy of Agent " + std::to_string(j) + " in shock " +
                    std::to_string(s) + "\n" + policyText((*listing.family)(s, j), 6) + "\n";
      }
    }
    EXPECT_EQ(readFile(listing.file), expected);
  }
}

// ---------------------------------------------------------------- the loop

TEST_F(SolverRun, WithoutIterationsTheFinalFilesHoldTheInitialPolicies) {
  // With no iterations the solver prints nothing and notConverged stays empty, yet each
  // per-iteration log is still created, empty.
  par.maxIter = 0;
  PolicyIteration solver(par);
  EXPECT_EQ(iterate(solver), "");
  EXPECT_EQ(solver.notConverged(), "");
  for (const char* log : {"output/debug.out", "output/deviation.out", "output/policyX.out",
                          "output/focFull.out", "output/convergence.out"}) {
    SCOPED_TRACE(log);
    EXPECT_TRUE(fs::exists(log));
    EXPECT_EQ(readFile(log), "");
  }
  Policies policies(solver);
  std::set<std::string> expectedFiles;
  std::string finalListing;
  for (int s = 0; s < 2; ++s) {
    const std::string z = std::to_string(s);
    for (int j = 0; j < 2; ++j) {
      const std::string agent = std::to_string(j);
      finalListing += "\nFinal Policy of Agent " + agent + " in shock " + z + "\n" +
                      policyText(policies.C(s, j), 6) + "\n";
      EXPECT_EQ(readFile("output/pol/C_" + z + "_" + agent + ".pol"),
                policyText(policies.C(s, j), 16));
      EXPECT_EQ(readFile("output/pol/A_" + z + "_" + agent + ".pol"),
                policyText(policies.A(s, j), 16));
      EXPECT_EQ(readFile("output/pol/B_" + z + "_" + agent + ".pol"),
                policyText(policies.B(s, j), 16));
      EXPECT_EQ(readFile("output/pol/V_" + z + "_" + agent + ".pol"),
                policyText(policies.V(s, j), 16));
      // The expected files are 16 per shock and agent (C, A, B, V) plus QA and QB per shock, 20 in
      // all. Comparing the whole directory as a set rules out any extra file.
      for (const char* kind : {"C_", "A_", "B_", "V_"}) expectedFiles.insert(kind + z + "_" + agent + ".pol");
    }
    EXPECT_EQ(readFile("output/pol/QA_" + z + ".pol"), policyText(policies.QA(s), 16));
    EXPECT_EQ(readFile("output/pol/QB_" + z + ".pol"), policyText(policies.QB(s), 16));
    expectedFiles.insert("QA_" + z + ".pol");
    expectedFiles.insert("QB_" + z + ".pol");
  }
  EXPECT_EQ(readFile("output/FinalPolicy.out"), finalListing);
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator("output/pol"))
    written.insert(entry.path().filename().string());
  EXPECT_EQ(written, expectedFiles);
}

TEST_F(SolverRun, ToleranceAboveTheFirstChangeConvergesInIterationZero) {
  // 1e10 is above any first change, so the loop stops after iteration 0.
  par.tol = 1e10;
  PolicyIteration solver(par);
  const std::string output = iterate(solver);
  // Iteration 0 compares with zeros: the change is the largest consumption.
  Policies policies(solver);
  const vmat<double> nodes = policies.C(0, 1).getInterpolationPoints();
  double largest = 0.0;
  for (int s = 0; s < 2; ++s)
    for (int j = 0; j < 2; ++j)
      for (int p = 0; p < nodes.getNRows(); ++p)
        largest = std::max(largest, std::fabs(policies.C(s, j)(vec<double>(nodes[p]))));
  std::ostringstream change;
  change << "Iteration:   0   Infinity Norm: " << std::setw(10) << largest;
  // A time is at least five characters of digits, spaces, dots, e and signs. The file's line lacks
  // the space before "(CPU)" that stdout has.
  const std::string seconds = "[ 0-9.e+-]{5,} seconds";
  const std::string times = "   Time passed \\(CPU\\):  " + seconds + "   Time passed \\(real\\): " + seconds;
  const std::string fileTimes = "   Time passed\\(CPU\\): " + seconds + "   Time passed \\(real\\): " + seconds;
  const std::string converged = "\nConverged after 0 iterations\n";
  // The head of the line is compared exactly, since its number is known; only the times are
  // matched loosely.
  ASSERT_EQ(output.substr(0, change.str().size()), change.str());
  EXPECT_TRUE(std::regex_match(output.substr(change.str().size()), std::regex(times + converged))) << output;
  const std::string file = readFile("output/convergence.out");
  ASSERT_EQ(file.substr(0, change.str().size()), change.str());
  EXPECT_TRUE(std::regex_match(file.substr(change.str().size()), std::regex(fileTimes + converged))) << file;
  // The solver leaves std::cout at precision 2; TearDown restores the fixture's saved value
  // afterwards.
  EXPECT_EQ(std::cout.precision(), 2);
}

TEST_F(SolverRun, IterationLimitEndsTheLoopSilently) {
  par.maxIter = 2;
  // With tolerance 0 the run can only end at the limit, after iterations 0 and 1.
  par.tol = 0.0;
  PolicyIteration solver(par);
  const std::string output = iterate(solver);
  EXPECT_EQ(convergedAfter(output), -1);
  const std::vector<std::string> progress = readLines("output/convergence.out");
  // The three lines are iteration 0, iteration 1, and the notConverged text; stdout has only the
  // two iteration lines.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[1].substr(0, 14), "Iteration:   1");
  // The log ends with the line that main prints at the end of the run.
  EXPECT_EQ(progress[2], solver.notConverged());
  EXPECT_TRUE(std::regex_match(
      progress[2],
      std::regex("Not converged after 2 iterations: last change [0-9]\\.[0-9]+, tolerance 0")))
      << progress[2];
  // From the second line on, every number has at most two significant digits.
  const std::regex twoDigits("(0\\.0*)?[1-9]\\.?[0-9]?(e[-+][0-9]+)?");
  std::smatch field;
  ASSERT_TRUE(std::regex_search(progress[1], field, std::regex("Infinity Norm: +([^ ]+)")));
  EXPECT_TRUE(std::regex_match(field[1].str(), twoDigits)) << field[1];
  EXPECT_EQ(splitLines(output).size(), 2u);
}

TEST_F(SolverRun, NodeLogsFollowTheNodeOrder) {
  par.maxIter = 1;
  PolicyIteration solver(par);
  iterate(solver);
  const std::vector<std::string> deviation = readLines("output/deviation.out");
  // The first line is the iteration heading. The ten node lines that follow cover two shock states
  // in node order, from -0.5 in shock 0 to 0.5 in shock 1.
  ASSERT_EQ(deviation.size(), 11u);
  EXPECT_EQ(deviation[0], "Iteration: 0");
  // The first node's state is written at precision 6, later ones at precision 3.
  const std::string deviationValue = "      Deviation:    [0-9.e-]+";
  EXPECT_TRUE(std::regex_match(deviation[1], std::regex(nodeHeading(0, "-0.5", 6) + deviationValue)))
      << deviation[1];
  EXPECT_TRUE(std::regex_match(deviation[2], std::regex(nodeHeading(0, "-0.354", 3) + deviationValue)))
      << deviation[2];
  EXPECT_TRUE(std::regex_match(deviation[10], std::regex(nodeHeading(1, "0.5", 3) + deviationValue)))
      << deviation[10];
  const std::vector<std::string> policyX = readLines("output/policyX.out");
  ASSERT_GE(policyX.size(), 7u);
  EXPECT_EQ(policyX[1], nodeHeading(0, "-0.5", 6));
  EXPECT_EQ(policyX[2].substr(0, 18), "Agent: 0       a: ");
  EXPECT_EQ(policyX[3].substr(0, 19), "             q_a:  ");
  EXPECT_EQ(policyX[4], "");
  EXPECT_EQ(policyX[5], "");
  EXPECT_EQ(policyX[6], nodeHeading(0, "-0.353553", 6));
  const std::vector<std::string> focFull = readLines("output/focFull.out");
  ASSERT_GE(focFull.size(), 9u);
  EXPECT_EQ(focFull[1], nodeHeading(0, "-0.5", 6));
  // cVec holds one 14-character field per agent. In focFull.out the second node's heading is
  // written at precision 4.
  EXPECT_EQ(focFull[4].substr(0, 6), "cVec: ");
  EXPECT_EQ(focFull[4].size(), 6u + 2 * 14);
  EXPECT_EQ(focFull[7], nodeHeading(0, "-0.3536", 4));
  EXPECT_EQ(readFile("output/debug.out"), "");
}

TEST_F(SolverRun, GslDefaultErrorHandlerIsBackAfterTheNodes) {
  // gsl_set_error_handler returns the previous handler. Setting null (GSL's default) before the
  // run and reading it back afterwards shows the solver put the default back.
  gsl_set_error_handler(nullptr);
  par.maxIter = 1;
  PolicyIteration solver(par);
  iterate(solver);
  EXPECT_EQ(gsl_set_error_handler(nullptr), nullptr);
}

TEST_F(SolverRun, RepresentativeAgentsPriceLikeTheOneAgentEconomy) {
  // With no idiosyncratic risk the two agents are alike, so at state 0 the prices must match the
  // one-agent guesses. Agent 0 must hold no stock, agent 1 no bond, and agent 0 must consume 1.
  par.maxIter = 2000;
  par.tol = 1e-6;
  PolicyIteration solver(par);
  const std::string output = iterate(solver);
  ASSERT_GE(convergedAfter(output), 1) << output;
  Policies policies(solver);
  const vec<double> zero = doubles({0.0});
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_NEAR(policies.QA(s)(zero), qa(s), 1e-8);
    EXPECT_NEAR(policies.QB(s)(zero), qb(s), 1e-8);
    EXPECT_NEAR(policies.A(s, 0)(zero), 0.0, 1e-8);
    EXPECT_NEAR(policies.B(s, 1)(zero), 0.0, 1e-8);
    EXPECT_NEAR(policies.C(s, 0)(zero), 1.0, 1e-8);
  }
}

TEST_F(SolverRun, RestartFromStoredPoliciesConvergesWithinTwoIterations) {
  // Here the economy changes, so the guesses are rewritten for it. The first solver lives in its
  // own scope and is destroyed before its stored policies are copied into input/pol.
  par = economy(2, growthRates, {{0.8, 0.2}, {0.2, 0.8}}, 2.0, -1.0, 0.5, 0.5);
  par.level = 3;
  par.maxIter = 2000;
  par.tol = 1e-6;
  addIdiosyncraticRisk();
  writeGuesses();
  {
    PolicyIteration first(par);
    const std::string output = iterate(first);
    ASSERT_GE(convergedAfter(output), 1);
  }
  copyPoliciesForRestart("output/pol", "input/pol");
  // With initialPolicyMode 0 the solver starts from input/pol, so the converged policies should
  // need at most one more iteration.
  par.initialPolicyMode = 0;
  PolicyIteration restart(par);
  const int converged = convergedAfter(iterate(restart));
  EXPECT_GE(converged, 0);
  EXPECT_LE(converged, 1);
}

TEST_F(SolverRun, NonFiniteResidualsAreNeverAccepted) {
  // Epstein-Zin with a shock state that reaches no other: its certainty
  // equivalent is 0, raised to a negative power, times 0: every residual NaN.
  par = economy(2, growthRates, {{0.8, 0.2}, {0.0, 0.0}}, 4.0, 2.0, 0.5);
  PolicyIteration solver(par);
  // EXPECT_DEATH_SAYING runs the iteration in a child process; its stderr must end with the Newton
  // message.
  EXPECT_DEATH_SAYING(solver.iteration(), "\nNewton didn't converge\n$");
}

// The progress log says where the root finders gave up: the first shock
// state solves, the second (which reaches no other) has only NaN residuals.
TEST_F(SolverRun, AnUnsolvedNodeIsLocatedInTheProgressLog) {
  par = economy(2, growthRates, {{0.8, 0.2}, {0.0, 0.0}}, 4.0, 2.0, 0.5);
  PolicyIteration solver(par);
  EXPECT_DEATH_SAYING(solver.iteration(), "\nNewton didn't converge\n$");
  // The log names the iteration, the shock state, the node and its coordinates, and the NaN
  // residual that made every attempt fail.
  EXPECT_EQ(readLines("output/convergence.out"),
            std::vector<std::string>{"Newton didn't converge in iteration 0, shock state 1, "
                                     "grid node 0 at (-0.5): largest residual nan"});
}

// A run from stored policies takes every start of its first iteration from
// them, so a node that fails there says so.
TEST_F(SolverRun, AnUnsolvedNodeOfARunFromStoredPoliciesNamesThem) {
  par = economy(2, growthRates, {{0.8, 0.2}, {0.0, 0.0}}, 4.0, 2.0, 0.5);
  // A run with no iterations still writes the pol files, which then serve as the stored policies.
  par.maxIter = 0;
  {
    PolicyIteration first(par);
    iterate(first);
  }
  copyPoliciesForRestart("output/pol", "input/pol");
  par.maxIter = 1;
  par.initialPolicyMode = 0;
  PolicyIteration restart(par);
  EXPECT_DEATH_SAYING(restart.iteration(), "\nNewton didn't converge\n$");
  EXPECT_EQ(readLines("output/convergence.out"),
            std::vector<std::string>{"Newton didn't converge in iteration 0, shock state 1, "
                                     "grid node 0 at (-0.5): largest residual nan; the start "
                                     "came from the stored policies in input/pol/"});
}

// Once the agents trade, stock and bond holdings differ, so a family stored
// or priced in place of another shows.
TEST_F(SolverRun, AfterTradingEachFamilyIsStoredAndPricedApart) {
  addIdiosyncraticRisk();
  par.maxIter = 1;
  PolicyIteration solver(par);
  iterate(solver);
  Policies policies(solver);
  for (int s = 0; s < 2; ++s) {
    const vmat<double> nodes = policies.C(s, 0).getInterpolationPoints();
    for (int p = 0; p < nodes.getNRows(); ++p) {
      const vec<double> node(nodes[p]);
      const double qaNode = policies.QA(s)(node);
      const double qbNode = policies.QB(s)(node);
      for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE("shock " + std::to_string(s) + " node " + std::to_string(p) + " agent " +
                     std::to_string(j));
        const double bond = policies.B(s, j)(node);
        // Each bond holding must be clearly away from zero, or A and B could agree and hide a
        // mix-up between them.
        ASSERT_GT(std::fabs(bond), 1e-6) << "the agents must trade the bond";
        // TotInv = q_a a + q_b b, up to the rounding of the interpolants at their nodes
        EXPECT_NEAR(policies.TotInv(s, j)(node), qaNode * policies.A(s, j)(node) + qbNode * bond,
                    1e-12);
      }
    }
    for (int j = 0; j < 2; ++j) {
      const std::string suffix = std::to_string(s) + "_" + std::to_string(j) + ".pol";
      // Different listings for A and B make the file checks below able to tell the two families
      // apart.
      EXPECT_NE(policyText(policies.A(s, j), 16), policyText(policies.B(s, j), 16));
      EXPECT_EQ(readFile("output/pol/C_" + suffix), policyText(policies.C(s, j), 16));
      EXPECT_EQ(readFile("output/pol/A_" + suffix), policyText(policies.A(s, j), 16));
      EXPECT_EQ(readFile("output/pol/B_" + suffix), policyText(policies.B(s, j), 16));
    }
  }
}
