#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "smolyak.h"
#include "vec.h"

// Whole runs of the program in a scratch working directory.

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program's parameter file with the chain description the generator
// scripts read after line 19.
struct Economy {
  int level = 1;
  int maxIter = 3000;
  double tol = 1e-10;
  int agents = 2;
  int periodsPerYear = 1;
  double gamma = 4;
  double psi = -1;
  double betaAnnual = 0.9;
  double wealth = 0.5;
  const char* growth = "0.98 1.03";
  const char* aggregateTransition = "0.8 0.2 0.3 0.7";
  const char* idiosyncratic = "0 0";
  const char* idiosyncraticTransition = "1";

  std::string parameterFile() const {
    std::ostringstream text;
    text << "solver end-to-end run |\n"
         << "level | " << level << "\n"
         << "maxIter | " << maxIter << "\n"
         << "tol | " << tol << "\n"
         << "initialPolicyMode | 1\n"
         << "nPeriods | 100\n"
         << "policyType | C\n"
         << "cleanUp | 0\n"
         << "periodsPerYear | " << periodsPerYear << "\n"
         << "gammaFromFile | 0\n"
         << "gamma | " << gamma << "\n"
         << "psi | " << psi << "\n"
         << "betaAnnual | " << betaAnnual << "\n"
         << "cbar | 0\n"
         << "nAgents | " << agents << "\n"
         << "wealthLower | " << -wealth << "\n"
         << "wealthUpper | " << wealth << "\n"
         << "a_supply | 0\n"
         << "iBarWeight | 1\n"
         << "growth | " << growth << "\n"
         << "aggregate transition | " << aggregateTransition << "\n"
         << "idiosyncratic shocks | " << idiosyncratic << "\n"
         << "idiosyncratic transition | " << idiosyncraticTransition << "\n";
    return text.str();
  }
};

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvat_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directories(dir / "input");
    for (const char* script : {"genMarkov.py", "lucasOneAgent.py"})
      fs::create_symlink(fs::path(KORVAT_SOURCE_DIR) / "scripts" / script, dir / script);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the program; returns its exit status.
  int run(const std::string& parameters) {
    std::ofstream(dir / "input/parameters.in") << parameters;
    const std::string command = "cd '" + dir.string() + "' && '" + KORVAT_BINARY +
                                "' > stdout.txt 2> stderr.txt";
    return std::system(command.c_str());
  }

  std::string output() const { return readFile(dir / "stdout.txt"); }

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

  fs::path dir;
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
  // C, A and B per shock state and agent, QA and QB per shock state.
  EXPECT_EQ(policyFiles, 3 * 4 * 2 + 2 * 4);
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
