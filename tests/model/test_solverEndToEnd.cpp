#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "numerics/scratchDir.h"
#include "scratchRun.h"
#include "smolyak.h"
#include "vec.h"

namespace {

namespace fs = std::filesystem;

class ProgramRun : public ::testing::Test {
 protected:
  ProgramRun() { work.linkScripts(); }

  // Runs the program; returns its wait status.
  int run(const std::string& parameters) {
    work.writeParameters(parameters);
    return work.run();
  }

  std::string output() const { return work.out(); }

  // The interpolant of a policy file, evaluated at the given state.
  double policyAt(const std::string& file, vec<double> const& state) const {
    std::ifstream in(dir / "output/pol" / file);
    Smolyak policy;
    in >> policy;
    return policy(state);
  }

  vec<double> oneAgentPrices(const std::string& file) const {
    std::ifstream in(dir / "output" / file);
    vec<double> prices;
    in >> prices;
    return prices;
  }

  RunDir work{"korvat_e2e_"};
  const fs::path dir = work.path();
};

bool converged(const std::string& output) {
  return std::regex_search(output, std::regex("\nConverged after \\d+ iterations\n"));
}

}  // namespace

// Two alike agents without idiosyncratic risk do not trade at zero wealth, so
// there the prices are those of the one-agent economy.
TEST_F(ProgramRun, AlikeAgentsPriceLikeTheOneAgentEconomy) {
  for (double psi : {-1.0, 1.5}) {
    SCOPED_TRACE(psi);
    Economy economy;
    economy.psi = psi;
    ASSERT_EQ(run(economy.parameterFile()), 0) << output();
    ASSERT_TRUE(converged(output()));
    const vec<double> qS = oneAgentPrices("lucasOneAgent_qS.in");
    const vec<double> qB = oneAgentPrices("lucasOneAgent_qB.in");
    ASSERT_EQ(qS.size(), 2u);
    vec<double> zero(1, 0.0);
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE(s);
      EXPECT_NEAR(policyAt("QA_" + std::to_string(s) + ".pol", zero), qS(s), 1e-8);
      EXPECT_NEAR(policyAt("QB_" + std::to_string(s) + ".pol", zero), qB(s), 1e-8);
    }
  }
}

TEST_F(ProgramRun, TheTwoAgentExampleConvergesAndWritesItsFiles) {
  const fs::path example = fs::path(KORVAT_SOURCE_DIR) / "examples/two-agents";
  writeFile(dir / "input/gamma.in", readFile(example / "input/gamma.in"));
  ASSERT_EQ(run(readFile(example / "input/parameters.in")), 0) << output();
  EXPECT_TRUE(converged(output()));
  for (const char* file : {"InitialPolicy_C.out", "InitialPolicy_A.out", "InitialPolicy_B.out",
                           "debug.out", "deviation.out", "policyX.out", "focFull.out",
                           "convergence.out", "FinalPolicy.out"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::exists(dir / "output" / file));
  }
  EXPECT_EQ(readFile(dir / "output/debug.out"), "");
  int policyFiles = 0;
  for (const auto& entry : fs::directory_iterator(dir / "output/pol")) {
    EXPECT_EQ(entry.path().extension(), ".pol");
    ++policyFiles;
  }
  // C, A, B and V per shock state and agent, QA and QB per shock state.
  EXPECT_EQ(policyFiles, 4 * 2 * 2 + 2 * 2);
  EXPECT_NE(readFile(dir / "output/logs/korvat_main.log").find("Policy Iteration ended"),
            std::string::npos);
}

TEST_F(ProgramRun, ThreeAgentsInFourShockStatesConvergeAtLevelThree) {
  Economy economy;
  economy.level = 3;
  economy.agents = 3;
  economy.tol = 1e-6;
  economy.periodsPerYear = 4;
  economy.betaAnnual = 0.96;
  economy.gamma = 5;
  economy.psi = 1.5;
  economy.growth = "0.995 1.005";
  economy.aggregateTransition = "0.75 0.25 0.25 0.75";
  economy.idiosyncratic = "-0.05 0.05 0; 0.05 -0.05 0";
  economy.idiosyncraticTransition = "0.9 0.1 0.1 0.9";
  ASSERT_EQ(run(economy.parameterFile()), 0) << output();
  EXPECT_TRUE(converged(output()));
}
