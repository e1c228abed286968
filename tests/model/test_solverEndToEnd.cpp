#include <sys/wait.h>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "momentsText.h"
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

// The digits a moments file prints of a price.
std::string printed(double price) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(5) << price;
  return text.str();
}

// The one-agent economy of consumption 1 whose growth is drawn anew each
// period, g with probability p.
struct IidOneAgent {
  IidOneAgent(double beta, double gamma, double rho, std::vector<double> const& g,
              std::vector<double> const& p) {
    double mu = 0.0, bondSum = 0.0;
    for (std::size_t j = 0; j < g.size(); ++j) {
      // mu = E[g^(1-gamma)],  E[g^-gamma]
      mu += p[j] * std::pow(g[j], 1 - gamma);
      bondSum += p[j] * std::pow(g[j], -gamma);
    }
    // kappa = beta mu^((1-rho)/(1-gamma))
    const double kappa = beta * std::pow(mu, (1 - rho) / (1 - gamma));
    // q_a = kappa / (1 - kappa)
    stock = kappa / (1 - kappa);
    // q_b = beta mu^((gamma-rho)/(1-gamma)) E[g^-gamma]
    bond = beta * std::pow(mu, (gamma - rho) / (1 - gamma)) * bondSum;
    // V^(1-rho) = 1 / (1 - kappa)
    const double logValue = -std::log(1 - kappa) / (1 - rho);
    // The logarithms of the powers of the value that the prices take:
    // (V g)^(1-gamma), V^(rho-gamma) and E^((gamma-rho)/(1-gamma)).
    double largest = std::fabs((rho - gamma) * logValue);
    for (double gj : g) largest = std::max(largest, std::fabs((1 - gamma) * (logValue + std::log(gj))));
    largest = std::max(largest, std::fabs((gamma - rho) * logValue + std::log(mu) * (gamma - rho) / (1 - gamma)));
    withinDoubles = kappa < 1 && largest < std::log(DBL_MAX);
  }

  double stock;
  double bond;
  bool withinDoubles;
};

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

// Alike agents price as the one-agent economy for every elasticity of
// substitution whose values and their powers stay within the doubles, however
// small the values get below psi 1; closer to 1 the run is refused naming
// line 12. Annual and quarterly, power utility (psi -1) among them.
TEST_F(ProgramRun, AlikeAgentsPriceLikeTheOneAgentEconomyForEveryPsiOrNameLine12) {
  const double gamma = 5;
  const std::vector<double> p = {0.3, 0.7};
  const struct {
    int periodsPerYear;
    const char* growth;
    std::vector<double> psis;
  } tables[] = {
      {1, "0.98 1.03", {0.5, 0.75, 0.85, 0.9, 0.95, 0.97, 0.99, 1.01, 1.05, 2, 5, -1}},
      {4, "0.995 1.01", {0.5, 0.8, 0.9, 0.95, 0.97, 0.98, 0.99, 1.01, 1.02, 1.05, 1.5, 5, -1}},
  };
  for (const auto& table : tables) {
    const double beta = std::pow(0.96, 1.0 / table.periodsPerYear);
    std::vector<double> g;
    std::istringstream growth(table.growth);
    for (double x; growth >> x;) g.push_back(x);
    for (double psi : table.psis) {
      SCOPED_TRACE("periods per year " + std::to_string(table.periodsPerYear) + ", psi " +
                   std::to_string(psi));
      Economy economy;
      economy.periodsPerYear = table.periodsPerYear;
      economy.betaAnnual = 0.96;
      economy.gamma = gamma;
      economy.psi = psi;
      economy.growth = table.growth;
      economy.aggregateTransition = "0.3 0.7 0.3 0.7";
      const IidOneAgent oneAgent(beta, gamma, psi < 0 ? gamma : 1 / psi, g, p);
      const int status = run(economy.parameterFile());
      if (!oneAgent.withinDoubles) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        std::ostringstream psiText;
        psiText << psi;
        EXPECT_EQ(work.err(), "lucasOneAgent.py: input/parameters.in, line 12: psi " +
                                  psiText.str() + " is too close to 1 for the one-agent value: V or "
                                  "its powers leave the range of doubles\n");
        continue;
      }
      ASSERT_EQ(status, 0) << output();
      ASSERT_TRUE(converged(output()));
      const std::string moments = readFile(dir / "output/anaMoments.out");
      for (double q : valuesAfter(moments, "q_a:")) EXPECT_EQ(printed(q), printed(oneAgent.stock));
      for (double q : valuesAfter(moments, "q_b:")) EXPECT_EQ(printed(q), printed(oneAgent.bond));
    }
  }
}

// A transition of probability 5e-9 into a state of growth 0.4 weighs 0.4^-19
// times as much under risk aversion 20: it moves the prices in their first
// digit, so it must enter them. Power utility: w = (I - K)^-1 K 1 with
// K(s, j) = beta T(s, j) g_j^(1-gamma), and q_b(s) = beta sum_j T(s, j) g_j^-gamma.
TEST_F(ProgramRun, ARareTransitionEntersThePrices) {
  Economy economy;
  economy.betaAnnual = 0.96;
  economy.gamma = 20;
  economy.wealth = 0.1;
  economy.growth = "0.4 1.02";
  economy.aggregateTransition = "0 1 5e-9 0.999999995";
  const double beta = 0.96, gamma = 20, g[] = {0.4, 1.02};
  const double T[2][2] = {{0, 1}, {5e-9, 0.999999995}};
  double K[2][2], bond[2] = {0, 0};
  for (int s = 0; s < 2; ++s)
    for (int j = 0; j < 2; ++j) {
      K[s][j] = beta * T[s][j] * std::pow(g[j], 1 - gamma);
      bond[s] += beta * T[s][j] * std::pow(g[j], -gamma);
    }
  const double r0 = K[0][0] + K[0][1], r1 = K[1][0] + K[1][1];
  const double det = (1 - K[0][0]) * (1 - K[1][1]) - K[0][1] * K[1][0];
  const double stock[] = {((1 - K[1][1]) * r0 + K[0][1] * r1) / det,
                          ((1 - K[0][0]) * r1 + K[1][0] * r0) / det};
  ASSERT_EQ(run(economy.parameterFile()), 0) << output();
  ASSERT_TRUE(converged(output()));
  const std::string moments = readFile(dir / "output/anaMoments.out");
  const std::vector<double> qa = valuesAfter(moments, "q_a:"), qb = valuesAfter(moments, "q_b:");
  ASSERT_EQ(qa.size(), 2u);
  ASSERT_EQ(qb.size(), 2u);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(printed(qa[s]), printed(stock[s]));
    EXPECT_EQ(printed(qb[s]), printed(bond[s]));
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
