#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/scratchDir.h"
#include "scratchRun.h"
#include "smolyak.h"
#include "vec.h"
#include "vmat.h"

// Runs that start from the policies of an earlier run, as a researcher makes
// them: copy output/pol/ to input/pol/, set line 5 to 0, run again.

namespace {

namespace fs = std::filesystem;

// The parameter file with the value of line `line` (counted from 1), the text
// after its last "|", replaced.
std::string setLine(const std::string& parameters, int line, const std::string& value) {
  std::vector<std::string> lines = splitLines(parameters);
  std::string& text = lines.at(line - 1);
  text = text.substr(0, text.rfind('|') + 1) + " " + value;
  std::string joined;
  for (const std::string& l : lines) joined += l + "\n";
  return joined;
}

// Two agents of risk aversion 2 and 8 in an annual economy with aggregate
// growth risk: the stock costs about 28 a year's endowment, far from the
// discount factor that every node starts from without stored policies.
std::string riskAversionEconomy(double psi, int level, double wealth) {
  Economy economy;
  economy.level = level;
  economy.tol = 1e-11;
  economy.psi = psi;
  economy.betaAnnual = 0.96;
  economy.wealth = wealth;
  economy.growth = "0.982 1.054";
  economy.aggregateTransition = "0.43 0.57 0.57 0.43";
  std::string parameters = setLine(economy.parameterFile(), 7, "TotInv");
  return setLine(parameters, 10, "1");
}

// Alike agents of risk aversion 5 with power utility on the example's grid.
std::string alikeAgentsEconomy() {
  Economy economy;
  economy.level = 3;
  economy.tol = 1e-11;
  economy.gamma = 5;
  economy.betaAnnual = 0.973;
  economy.wealth = 1;
  economy.growth = "0.982 1.054";
  economy.aggregateTransition = "0.43 0.57 0.57 0.43";
  return setLine(economy.parameterFile(), 7, "TotInv");
}

std::string fromStoredPolicies(const std::string& parameters) {
  return setLine(parameters, 5, "0");
}

// A working directory with the generator scripts and two risk aversions.
class WorkDir : public RunDir {
 public:
  WorkDir() : RunDir("korvat_restart_") {
    linkScripts();
    writeFile(path() / "input/gamma.in", "2 8\n");
  }

  // Runs the program; the number of the converged iteration, -1 when the run
  // failed or did not converge.
  int iterations(const std::string& parameters) const {
    writeParameters(parameters);
    if (!exitedCleanly(run())) return -1;
    std::smatch match;
    const std::string text = out();
    static const std::regex line("\nConverged after (\\d+) iterations\n");
    return std::regex_search(text, match, line) ? std::stoi(match[1]) : -1;
  }

  // input/pol/ becomes a copy of output/pol/ of the last run in `earlier`.
  void storePoliciesOf(const WorkDir& earlier) const {
    fs::remove_all(path() / "input/pol");
    fs::copy(earlier.path() / "output/pol", path() / "input/pol", fs::copy_options::recursive);
  }

  Smolyak policy(const std::string& dir, const std::string& file) const {
    std::ifstream in(path() / dir / file);
    Smolyak interpolant;
    in >> interpolant;
    return interpolant;
  }

  // The values of a policy of the last run at its grid nodes, in node order.
  vec<double> atNodes(const std::string& file) const {
    Smolyak interpolant = policy("output/pol", file);
    const vmat<double> nodes = interpolant.getInterpolationPoints();
    vec<double> values(nodes.getNRows());
    for (int p = 0; p < nodes.getNRows(); ++p) values(p) = interpolant(vec<double>(nodes[p]));
    return values;
  }

  std::string failure() const {
    const std::string text = out();
    return text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
  }
};

}  // namespace

// The restarted run solves every node from the stored solution, so it meets
// the tolerance in its second iteration (the first compares with zeros) and
// prices every node as the first run did. The loop stops on consumption; the
// stock price, a discounted sum of all future payoffs, still moves by about
// 1e-5 of itself per iteration then, the bond price by less than 1e-11.
TEST(Restart, FromItsOwnPoliciesConvergesAtOnceWithTheSamePrices) {
  struct Case {
    const char* economy;
    std::string parameters;
  };
  const Case cases[] = {
      {"power utility, risk aversions 2 and 8", riskAversionEconomy(-1.0, 2, 0.5)},
      {"Epstein-Zin, risk aversions 2 and 8", riskAversionEconomy(1.5, 2, 0.5)},
      {"power utility, alike agents, level 3", alikeAgentsEconomy()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.economy);
    WorkDir work;
    const std::string& parameters = c.parameters;
    ASSERT_GE(work.iterations(parameters), 2) << work.failure();
    const vec<double> stock[2] = {work.atNodes("QA_0.pol"), work.atNodes("QA_1.pol")};
    const vec<double> bond[2] = {work.atNodes("QB_0.pol"), work.atNodes("QB_1.pol")};
    ASSERT_GT(stock[0](0), 10.0);
    work.storePoliciesOf(work);
    const int iterations = work.iterations(fromStoredPolicies(parameters));
    ASSERT_GE(iterations, 0) << work.failure();
    EXPECT_LE(iterations, 1);
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE(s);
      const vec<double> restartedStock = work.atNodes("QA_" + std::to_string(s) + ".pol");
      const vec<double> restartedBond = work.atNodes("QB_" + std::to_string(s) + ".pol");
      ASSERT_EQ(restartedStock.size(), stock[s].size());
      for (int p = 0; p < static_cast<int>(stock[s].size()); ++p) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(restartedStock(p), stock[s](p), 1e-4 * stock[s](p));
        EXPECT_NEAR(restartedBond(p), bond[s](p), 1e-9);
      }
    }
  }
}

// A solution on one grid starts a run on a finer grid or a wider box, which
// then needs fewer iterations than the same run from the one-agent guesses.
TEST(WarmStart, ACoarserSolutionShortensTheRun) {
  struct Case {
    const char* grid;
    int level;
    double wealth;
  };
  const Case cases[] = {{"level 3", 3, 0.5}, {"wider box", 2, 0.75}};
  const std::string coarse = riskAversionEconomy(1.5, 2, 0.5);
  WorkDir first;
  ASSERT_GE(first.iterations(coarse), 0) << first.failure();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    const std::string fine = riskAversionEconomy(1.5, c.level, c.wealth);
    WorkDir cold;
    const int fromGuesses = cold.iterations(fine);
    ASSERT_GE(fromGuesses, 0) << cold.failure();
    WorkDir warm;
    warm.storePoliciesOf(first);
    const int fromCoarse = warm.iterations(fromStoredPolicies(fine));
    ASSERT_GE(fromCoarse, 0) << warm.failure();
    EXPECT_LT(fromCoarse, fromGuesses);
    EXPECT_EQ(warm.policy("output/pol", "C_0_0.pol").getInterpolationPoints().getNRows(),
              cold.policy("output/pol", "C_0_0.pol").getInterpolationPoints().getNRows());
  }
}

// Three agents of the example at level 3 on the box [-1, 1]: from the
// one-agent guesses the run fails in its second iteration.
std::string threeAgentsThatFailLater() {
  const fs::path example = fs::path(KORVAT_SOURCE_DIR) / "examples/two-agents/input";
  std::string parameters = readFile(example / "parameters.in");
  const std::pair<int, const char*> lines[] = {{2, "3"}, {15, "3"}, {16, "-1"}, {17, "1"}, {22, "0 0 0"}};
  for (const auto& line : lines) parameters = setLine(parameters, line.first, line.second);
  return parameters;
}

// The stored policies give every start of a restart's first iteration only:
// a node that fails later does not blame them.
TEST(Restart, ANodeFailingAfterTheFirstIterationDoesNotNameTheStoredPolicies) {
  WorkDir work;
  writeFile(work.path() / "input/gamma.in", "2 5 8\n");
  const std::string parameters = threeAgentsThatFailLater();
  work.writeParameters(setLine(parameters, 3, "0"));
  ASSERT_TRUE(exitedCleanly(work.run())) << work.failure();
  work.storePoliciesOf(work);
  work.writeParameters(fromStoredPolicies(parameters));
  ASSERT_TRUE(abortedBySignal(work.run())) << work.failure();
  const std::vector<std::string> lines = readLines(work.path() / "output/convergence.out");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 15), "Iteration:   0 ");
  EXPECT_EQ(lines[1],
            "Newton didn't converge in iteration 1, shock state 0, grid node 0 at (-1, -1): largest residual nan");
}

// The shipped example: the less risk-averse agent 0 borrows to hold the
// stock, and each agent's consumption rises with its own wealth in every
// shock state (agent 1's wealth is minus agent 0's).
TEST(Example, ConsumptionRisesWithOwnWealthInEveryShockState) {
  WorkDir work;
  const fs::path example = fs::path(KORVAT_SOURCE_DIR) / "examples/two-agents/input";
  fs::copy_file(example / "gamma.in", work.path() / "input/gamma.in",
                fs::copy_options::overwrite_existing);
  const std::string parameters = setLine(readFile(example / "parameters.in"), 6, "200");
  ASSERT_GE(work.iterations(parameters), 0) << work.failure();
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    const std::string z = std::to_string(s);
    const vec<double> own = work.atNodes("C_" + z + "_0.pol");
    const vec<double> other = work.atNodes("C_" + z + "_1.pol");
    for (int p = 1; p < static_cast<int>(own.size()); ++p) {
      SCOPED_TRACE(p);
      EXPECT_GT(own(p) - own(p - 1), 0.01);
      EXPECT_LT(other(p) - other(p - 1), -0.01);
    }
    const vec<double> zero(1, 0.0);
    EXPECT_GT(work.policy("output/pol", "A_" + z + "_0.pol")(zero), 0.1);
    EXPECT_LT(work.policy("output/pol", "B_" + z + "_0.pol")(zero), -1.0);
  }
}
