/*
 * Checks Foc_t, which turns a guess X (stock and bond holdings of every agent but the last, then
 * the stock and bond prices) into two Euler residuals per agent, stock first. It also checks
 * powTaylorMin, the Jacobian, the GSL adapters and the listing helpers. Each case builds an
 * economy, points the Foc at it with setPar, installs interpolated policies through Policies,
 * fixes shock and state with setState, and then evaluates. The scratch members an evaluation
 * leaves (holdings, wealth, consumption, next-period wealth, consumption, values and prices) are
 * then read directly or through eulerA, eulerB and computeNextVVec. Expected numbers come from
 * closed forms or from the formulas written out again in PlainFormulas and compared bit for bit.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>
#include <gtest/gtest.h>

#include "focT.h"
#include "mainKorvat.h"
#include "numerics/fatalMessage.h"
#include "policyFamilies.h"
#include "smolyak.h"
#include "solverEconomy.h"

namespace {

// NaN written into a policy propagates through any arithmetic, so a NaN residual shows that the
// policy was read.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// value0 + slope * (first coordinate), sampled at the grid nodes.
Smolyak linearPolicy(Par_t const& par, double value0, double slope = 0.0) {
  // The state has nAgents - 1 coordinates, which matches the state vectors passed to setState: one
  // for two agents and two for three.
  Smolyak policy(par.econ.nAgents - 1, par.level, par.sspa.domain(0), "constant");
  const vmat<double> nodes = policy.getInterpolationPoints();
  vec<double> v(nodes.getNRows());
  for (int r = 0; r < nodes.getNRows(); ++r) v(r) = value0 + slope * nodes(r, 0);
  policy.setFunctionValues(v);
  return policy;
}

// The seven policy families, each interpolant a constant unless changed.
struct Policies : PolicyFamilies {
  // Builds the no-trade plan: consumption equals the endowment y(s,k), holdings and total
  // investment are zero, values are 1, and prices are constants per shock state.
  Policies(Par_t const& par, vec<double> const& stockPrice, vec<double> const& bondPrice)
      : PolicyFamilies(par.econ.nShocks, par.econ.nAgents) {
    for (int s = 0; s < par.econ.nShocks; ++s) {
      for (int k = 0; k < par.econ.nAgents; ++k) {
        C(s, k) = linearPolicy(par, par.sspa.y(s, k));
        A(s, k) = linearPolicy(par, 0.0);
        B(s, k) = linearPolicy(par, 0.0);
        TotInv(s, k) = linearPolicy(par, 0.0);
        V(s, k) = linearPolicy(par, 1.0);
      }
      QA(s) = linearPolicy(par, stockPrice(s));
      QB(s) = linearPolicy(par, bondPrice(s));
    }
  }
};

// Leaves the Foc holding the scratch state of this evaluation, which the tests inspect after the
// call returns.
vec<double> residualsAt(Foc_t& foc, int shock, vec<double> const& state, vec<double> const& X) {
  foc.setState(shock, state);
  vec<double> F;
  foc(X, F);
  return F;
}

// Each row of the transition matrix sums to one; growth rates are given per shock state.
const std::vector<std::vector<double> > persistent = {{0.8, 0.2}, {0.3, 0.7}};
const std::vector<double> growthRates = {0.98, 1.03};

}  // namespace

// ---------------------------------------------------------------- powTaylorMin

struct PowCase {
  double v, p, expected;
};

// Above the floor the result is v^p; below it, the tangent line at the floor. For example, v = 0
// and p = 2 with floor 1e-4 give 1e-8 + 2e-4 * (0 - 1e-4) = -1e-8.
TEST(PowTaylorMin, PowerAboveTheFloorLinearAtAndBelowIt) {
  const PowCase cases[] = {
      {2.0, 3.0, 8.0},
      {0.25, -0.5, 2.0},
      {1e-4, 2.0, std::pow(1e-4, 2.0)},
      {1e-4, -3.0, std::pow(1e-4, -3.0)},
      {0.0, 2.0, 1e-8 - 2e-8},
      {-1e-4, 0.5, std::pow(1e-4, 0.5) + 0.5 * std::pow(1e-4, -0.5) * -2e-4},
  };
  for (const PowCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.v) + "^" + std::to_string(t.p));
    // A relative tolerance of 4e-16 allows about two units in the last place of the expected
    // value.
    EXPECT_NEAR(powTaylorMin(t.v, t.p, 1e-4), t.expected, 4e-16 * std::fabs(t.expected));
  }
  // Exactly at the floor, the result must be the plain power, bit for bit.
  EXPECT_EQ(powTaylorMin(1e-4, 2.5, 1e-4), std::pow(1e-4, 2.5));
  EXPECT_TRUE(std::isnan(powTaylorMin(notANumber, 2.0, 1e-4)));
}

// ---------------------------------------------------------------- residuals

class RepresentativeAgents : public ::testing::Test {
 protected:
  void SetUp() override {
    // A psi of -1 is used together with rho = gamma for power utility, as
    // PowerUtilityNeverReadsTheValuePolicies shows.
    par = economy(2, growthRates, persistent, gamma, -1.0);
    // Fills qa and qb per shock state; the next test shows that no trade at these prices zeroes
    // every residual.
    powerUtilityPrices(par, gamma, qa, qb);
    foc.setPar(&par);
    Policies(par, qa, qb).install(foc);
  }

  // X layout for two agents: agent 0's stock and bond holdings, then q_a and q_b.
  vec<double> noTrade(int s) const { return doubles({0.0, 0.0, qa(s), qb(s)}); }

  const double gamma = 4.0;
  Par_t par;
  vec<double> qa, qb;
  Foc_t foc;
};

TEST_F(RepresentativeAgents, NoTradeAtTheOneAgentPricesSolvesEveryEulerEquation) {
  for (const char* type : {"C", "ABQ", "TotInv"}) {
    // The Foc is pointed at par again after each edit, as every test that changes par does.
    par.policyType = type;
    foc.setPar(&par);
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE(std::string(type) + " shock " + std::to_string(s));
      // With two agents the state is the single coordinate, agent 0's wealth.
      const vec<double> F = residualsAt(foc, s, doubles({0.0}), noTrade(s));
      ASSERT_EQ(F.size(), 4u);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(F(k), 0.0, 1e-13);
    }
  }
}

TEST_F(RepresentativeAgents, StockResidualsComeFirstBondResidualsSecond) {
  vec<double> X = noTrade(0);
  // With zero holdings, raising q_b leaves consumption unchanged, so only the price term of each
  // bond residual moves. It moves by exactly -0.01, which puts bond residuals at the odd indices.
  X(3) += 0.01;
  const vec<double> F = residualsAt(foc, 0, doubles({0.0}), X);
  EXPECT_NEAR(F(0), 0.0, 1e-13);
  EXPECT_NEAR(F(2), 0.0, 1e-13);
  EXPECT_NEAR(F(1), -0.01, 1e-13);
  EXPECT_NEAR(F(3), -0.01, 1e-13);
}

TEST_F(RepresentativeAgents, TheLastAgentClearsBothMarkets) {
  // Agent 0 holds a = 0.3, b = -0.2 at q_a = 0.9 and q_b = 0.96, starting from wealth 0.25.
  const vec<double> X = doubles({0.3, -0.2, 0.9, 0.96});
  residualsAt(foc, 1, doubles({0.25}), X);
  // The last agent takes the opposite positions (stock supply is zero here), and its wealth is
  // minus the sum of the others'.
  EXPECT_EQ(foc.a(1), -0.3);
  EXPECT_EQ(foc.b(1), 0.2);
  EXPECT_EQ(foc.W(1), -0.25);
  // c_k = y + W_k - a_k q_a - b_k q_b
  EXPECT_DOUBLE_EQ(foc.c(0), 1.0 + 0.25 - 0.3 * 0.9 + 0.2 * 0.96);
  EXPECT_DOUBLE_EQ(foc.c(1), 1.0 - 0.25 + 0.3 * 0.9 - 0.2 * 0.96);
  EXPECT_EQ(foc.q_a, 0.9);
  EXPECT_EQ(foc.q_b, 0.96);
}

TEST(FocLayout, ThreeAgentsWithStockSupply) {
  Par_t par = economy(3, growthRates, persistent, 3.0, -1.0);
  // The last agent's stock holding is a_supply minus the others' holdings: -0.3 - (0.1 - 0.4) = 0.
  // Its bond holding is -(0.2 + 0.5) = -0.7, and its wealth is -(0.2 - 0.5) = 0.3.
  par.econ.a_supply = -0.3;
  Foc_t foc;
  foc.setPar(&par);
  Policies(par, doubles({5.0, 5.0}), doubles({0.9, 0.9})).install(foc);
  foc.setState(0, doubles({0.2, -0.5}));
  vec<double> F;
  foc(doubles({0.1, 0.2, -0.4, 0.5, 5.0, 0.9}), F);
  EXPECT_EQ(F.size(), 6u);
  EXPECT_DOUBLE_EQ(foc.W(2), 0.3);
  EXPECT_NEAR(foc.a(2), 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(foc.b(2), -0.7);
  // next-period wealth W'_jk = b_k p_b + a_k (q_a' + p_a)
  EXPECT_NEAR(foc.Wnext(1, 2), -0.7 / 1.03, 1e-15);
  EXPECT_DOUBLE_EQ(foc.Wnext(0, 0), 0.2 / 0.98 + 0.1 * 6.0);
}

// Next-period prices are the price policies evaluated at the current state. QA(1) = 2 + 0.5 x
// gives 2.2 at x = 0.4 and 1.8 at x = -0.4, and QB(1) = 0.9 - 0.1 x gives 0.86 at x = 0.4.
TEST_F(RepresentativeAgents, NextPricesAreReadAtTheCurrentState) {
  Policies policies(par, qa, qb);
  policies.QA(1) = linearPolicy(par, 2.0, 0.5);
  policies.QB(1) = linearPolicy(par, 0.9, -0.1);
  policies.install(foc);
  residualsAt(foc, 0, doubles({0.4}), doubles({0.5, 0.0, 1.0, 1.0}));
  EXPECT_NEAR(foc.qaNext(1), 2.2, 1e-13);
  EXPECT_NEAR(foc.qbNext(1), 0.86, 1e-13);
  // A new state and new price policies are seen at once.
  residualsAt(foc, 0, doubles({-0.4}), doubles({0.5, 0.0, 1.0, 1.0}));
  EXPECT_NEAR(foc.qaNext(1), 1.8, 1e-13);
  policies.QA(1) = linearPolicy(par, 3.0);
  policies.install(foc);
  residualsAt(foc, 0, doubles({-0.4}), doubles({0.5, 0.0, 1.0, 1.0}));
  EXPECT_NEAR(foc.qaNext(1), 3.0, 1e-13);
}

TEST_F(RepresentativeAgents, TheThreePolicyTypesAgreeOnTheSamePlan) {
  // Holdings (0.01, -0.02) at next prices (q_a', q_b') leave W' + y - 0.01 q_a' + 0.02 q_b'.
  Policies policies(par, qa, qb);
  // Holds a = 0.01, b = 0.02 today. The first evaluation only fills Wnext, which depends on these
  // holdings and on the constant price policies that the reinstall below leaves unchanged.
  const vec<double> X = doubles({0.01, 0.02, qa(0), qb(0)});
  residualsAt(foc, 0, doubles({0.0}), X);
  for (int j = 0; j < 2; ++j) {
    for (int k = 0; k < 2; ++k) {
      const double investment = 0.01 * qa(j) - 0.02 * qb(j);
      policies.A(j, k) = linearPolicy(par, 0.01);
      policies.B(j, k) = linearPolicy(par, -0.02);
      policies.TotInv(j, k) = linearPolicy(par, investment);
      // Consumption is set to equal what the A, B and TotInv policies imply, so each policy type
      // rebuilds the same next consumption.
      policies.C(j, k) = linearPolicy(par, foc.Wnext(j, k) + 1.0 - investment);
    }
  }
  policies.install(foc);
  vec<double> reference;
  for (const char* type : {"C", "ABQ", "TotInv"}) {
    SCOPED_TRACE(type);
    par.policyType = type;
    foc.setPar(&par);
    const vec<double> F = residualsAt(foc, 0, doubles({0.0}), X);
    if (reference.size() == 0) reference = F;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(F(k), reference(k), 1e-12 * std::fabs(reference(k)));
    // A clearly nonzero residual keeps the agreement across policy types from being trivial.
    EXPECT_GT(std::fabs(F(0)), 1e-3);
  }
}

TEST_F(RepresentativeAgents, EulerEquationsCalledAloneReadTheCurrentNextPeriodValues) {
  const vec<double> F = residualsAt(foc, 1, doubles({0.2}), doubles({0.05, -0.1, qa(1), qb(1)}));
  EXPECT_EQ(foc.eulerA(1, true), F(2));
  EXPECT_EQ(foc.eulerB(1, true), F(3));
  // Raising next consumption lowers marginal utility at gamma = 4. eulerA and eulerB therefore
  // drop, showing that they reread Cnext from the scratch state rather than recomputing it.
  foc.Cnext(0, 1) *= 1.1;
  EXPECT_LT(foc.eulerA(1, true), F(2));
  EXPECT_LT(foc.eulerB(1, true), F(3));
}

TEST_F(RepresentativeAgents, UnknownPolicyTypeIsFatal) {
  // Type names are matched case-sensitively, so lower-case "c" is rejected.
  par.policyType = "c";
  foc.setPar(&par);
  foc.setState(0, doubles({0.0}));
  vec<double> F;
  EXPECT_FATAL(foc(noTrade(0), F), "Policy Type not legit");
}

// Only a transition of probability 0 stays out of the Euler equations; one
// however rare enters them. Next-period policies that are NaN in shock
// state 1 show whether that state was read.
TEST(FocFilter, OnlyTransitionsOfProbability0StayOutOfTheEulerEquations) {
  // Each row pairs a probability of moving from state 0 to state 1 with whether state 1's NaN
  // policies should reach the residuals.
  const struct {
    double toState1;
    bool entersEuler;
  } rows[] = {{0.0, false}, {1e-300, true}, {1e-9, true}, {1e-8, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.toState1);
    Par_t par = economy(2, growthRates, {{1.0 - row.toState1, row.toState1}, {0.5, 0.5}}, 4.0, 2.0);
    Foc_t foc;
    foc.setPar(&par);
    Policies policies(par, doubles({5.0, 5.0}), doubles({0.9, 0.9}));
    for (int k = 0; k < 2; ++k) {
      policies.C(1, k) = linearPolicy(par, notANumber);
      policies.V(1, k) = linearPolicy(par, notANumber);
    }
    policies.install(foc);
    const vec<double> F = residualsAt(foc, 0, doubles({0.1}), doubles({0.2, 0.1, 5.0, 0.9}));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(std::isnan(F(k)), row.entersEuler) << k;
    // Next-period wealth is filled for state 1 even when its probability is zero: b = 0.1 pays
    // 1/1.03 and a = 0.2 pays 6.
    EXPECT_DOUBLE_EQ(foc.Wnext(1, 0), 0.1 / 1.03 + 0.2 * 6.0);
    const vec<double> V = foc.computeNextVVec();
    // The value update does not skip zero-probability states, and 0 times NaN is NaN, so both
    // values are NaN in every row.
    EXPECT_TRUE(std::isnan(V(0)));
    EXPECT_TRUE(std::isnan(V(1)));
  }
}

// The Euler residuals and the value update written out term by term in the
// order of their definition, from the scratch state an evaluation leaves:
// reading the next prices once per node, fixing the growth factors per run and
// pricing both assets in one pass must not change a single bit.
class PlainFormulas : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row 0 reaches state 2 with probability 1e-12, which must still count. Row 1 reaches it with
    // probability exactly 0, which must be skipped.
    par = economy(3, {0.97, 1.01, 1.04}, {{0.6, 0.4 - 1e-12, 1e-12}, {0.5, 0.5, 0.0}, {0.1, 0.1, 0.8}},
                  5.0, 1.5);
    par.econ.valueFloor = 1e-5;
    par.econ.gamma = doubles({3.0, 5.0, 7.0});
    par.econ.cbar = 0.05;
    par.policyType = "ABQ";
    for (int s = 0; s < 3; ++s)
      for (int j = 0; j < 3; ++j) par.sspa.p_a(s, j) = 1.0 + 0.1 * j - 0.05 * s;
    // endowments that differ by shock state and agent
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 3; ++k) setIdiosyncratic(par, s, k, 0.1 * s - 0.05 * k);
    foc.setPar(&par);
    Policies policies(par, doubles({5.0, 5.5, 6.0}), doubles({0.9, 0.95, 0.97}));
    for (int j = 0; j < 3; ++j) {
      policies.QA(j) = linearPolicy(par, 5.0 + j, 0.3);
      policies.QB(j) = linearPolicy(par, 0.9 + 0.02 * j, -0.05);
      for (int k = 0; k < 3; ++k) {
        policies.A(j, k) = linearPolicy(par, 0.01 * (k - 1), 0.02);
        policies.B(j, k) = linearPolicy(par, -0.03 * (k - 1), 0.01);
        policies.V(j, k) = linearPolicy(par, 1.0 + 0.1 * j + 0.05 * k, 0.2);
      }
      // the last agent's values lie a little above the floor of the value powers
      policies.V(j, 2) = linearPolicy(par, 2e-5 + 3e-5 * j);
    }
    policies.install(foc);
  }

  // x'_j: the first N - 1 entries of row j of Wnext.
  vec<double> nextState(int j) const { return doubles({foc.Wnext(j, 0), foc.Wnext(j, 1)}); }

  // Sums run over j in the same order as the Foc, so floating-point rounding matches bit for bit.
  // A transition that is not strictly positive (zero or NaN) is skipped.
  double residual(int k, bool stock) const {
    const double gamma = par.econ.gamma(k), rho = par.econ.rho(k);
    double CE = 0.0, S = 0.0;
    for (int j = 0; j < 3; ++j) {
      const double T = par.sspa.T(foc.s, j);
      if (!(T > 0.0)) continue;
      const double G = std::pow(par.sspa.g(j), 1 - gamma);
      CE = CE + T * G * powTaylorMin(foc.Vnext(j, k), 1 - gamma, par.econ.valueFloor);
      const double payoff =
          stock ? par.sspa.p_a(foc.s, j) + foc.qaNext(j) : par.sspa.p_b(foc.s, j);
      S = S + T * G * powTaylorMin(foc.Vnext(j, k), rho - gamma, par.econ.valueFloor) *
                  par.econ.uP(foc.Cnext(j, k), rho, par.econ.cbar) * payoff;
    }
    // Certainty-equivalent power times the discounted weighted payoff, minus the price weighted by
    // M(k).
    return std::pow(CE, (gamma - rho) / (1 - gamma)) * S * par.econ.beta(k) -
           foc.M(k) * (stock ? foc.q_a : foc.q_b);
  }

  // Value update ((c - cbar)^(1-rho) + beta E^((1-rho)/(1-gamma)))^(1/(1-rho)), with E summed over
  // every j, including zero-probability ones.
  double value(int i) {
    const double gamma = par.econ.gamma(i), rho = par.econ.rho(i);
    double E = 0.0;
    for (int j = 0; j < 3; ++j)
      E = E + par.sspa.T(foc.s, j) *
                  std::pow(foc.V(j, i)(nextState(j)) * par.sspa.g(j), 1 - gamma);
    return std::pow(std::pow(foc.c(i) - par.econ.cbar, 1 - rho) +
                        par.econ.beta(i) * std::pow(E, (1 - rho) / (1 - gamma)),
                    1 / (1 - rho));
  }

  Par_t par;
  Foc_t foc;
};

TEST_F(PlainFormulas, EveryResidualAndValueToTheLastBit) {
  const vec<double> X = doubles({0.02, -0.01, -0.03, 0.04, 5.3, 0.93});
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE("shock " + std::to_string(s));
    const vec<double> state = doubles({0.1 * s - 0.2, 0.15});
    // Two evaluations at the node: the second reads the prices kept from the first.
    residualsAt(foc, s, state, doubles({0.0, 0.0, 0.0, 0.0, 5.0, 0.9}));
    vec<double> F;
    foc(X, F);
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE("next shock " + std::to_string(j));
      EXPECT_EQ(foc.qaNext(j), foc.QA(j)(state));
      EXPECT_EQ(foc.qbNext(j), foc.QB(j)(state));
      // Prices are checked for every j above this line. Consumption and values are checked only
      // where the transition has positive probability.
      if (!(par.sspa.T(s, j) > 0.0)) continue;
      for (int k = 0; k < 3; ++k) {
        const vec<double> next = nextState(j);
        EXPECT_EQ(foc.Cnext(j, k), foc.Wnext(j, k) + par.sspa.y(j, k) -
                                       foc.A(j, k)(next) * foc.qaNext(j) -
                                       foc.B(j, k)(next) * foc.qbNext(j));
        EXPECT_EQ(foc.Vnext(j, k), foc.V(j, k)(next));
      }
    }
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE("agent " + std::to_string(k));
      EXPECT_EQ(F(2 * k), residual(k, true));
      EXPECT_EQ(F(2 * k + 1), residual(k, false));
    }
    const vec<double> V = foc.computeNextVVec();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(V(i), value(i)) << "agent " << i;
  }
}

// setPar resizes every scratch member to the new agent count and sets it to zero: 3 shocks by 2
// agents, and a single state coordinate.
TEST_F(PlainFormulas, NewParametersStartFromZeroScratch) {
  residualsAt(foc, 0, doubles({0.1, 0.15}), doubles({0.02, -0.01, -0.03, 0.04, 5.3, 0.93}));
  Par_t two = economy(2, {0.97, 1.01, 1.04}, {{0.6, 0.4, 0.0}, {0.2, 0.5, 0.3}, {0.1, 0.1, 0.8}},
                      5.0, 1.5);
  foc.setPar(&two);
  ASSERT_EQ(foc.Cnext.getNRows(), 3);
  ASSERT_EQ(foc.Cnext.getNCols(), 2);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(foc.qaNext(j), 0.0);
    EXPECT_EQ(foc.qbNext(j), 0.0);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(std::to_string(j) + "," + std::to_string(k));
      EXPECT_EQ(foc.Wnext(j, k), 0.0);
      EXPECT_EQ(foc.Cnext(j, k), 0.0);
      EXPECT_EQ(foc.Vnext(j, k), 0.0);
    }
  }
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(foc.W(k), 0.0);
    EXPECT_EQ(foc.a(k), 0.0);
    EXPECT_EQ(foc.b(k), 0.0);
    EXPECT_EQ(foc.c(k), 0.0);
    EXPECT_EQ(foc.M(k), 0.0);
  }
  EXPECT_EQ(foc.x.size(), 1u);
  EXPECT_EQ(foc.x(0), 0.0);
}

// ---------------------------------------------------------------- Epstein-Zin

// Two identical shock states: deterministic growth g. Then V^(1-rho) =
// 1 / (1 - beta g^(1-rho)), the bond costs beta g^(-rho) and the stock
// beta g^(1-rho) / (1 - beta g^(1-rho)), whatever the risk aversion.
class DeterministicGrowth : public ::testing::Test {
 protected:
  void SetUp() override {
    par = economy(2, {g, g}, {{0.4, 0.6}, {0.5, 0.5}}, gamma, psi);
    // Beta is 0.95 here. With g = 1.02 and rho = 2/3, discount is 0.95 * 1.02^(1/3), about 0.9563,
    // so qa is about 21.88 and qb = 0.95 * 1.02^(-2/3), about 0.9375.
    const double discount = 0.95 * std::pow(g, 1 - rho);
    value = std::pow(1 / (1 - discount), 1 / (1 - rho));
    qa = discount / (1 - discount);
    qb = 0.95 * std::pow(g, -rho);
    foc.setPar(&par);
    policies.reset(new Policies(par, doubles({qa, qa}), doubles({qb, qb})));
    setValue(value);
  }

  void setValue(double v) {
    for (int s = 0; s < 2; ++s)
      for (int k = 0; k < 2; ++k) policies->V(s, k) = linearPolicy(par, v);
    policies->install(foc);
  }

  const double g = 1.02, gamma = 6.0, psi = 1.5, rho = 1.0 / psi;
  double value, qa, qb;
  Par_t par;
  Foc_t foc;
  std::unique_ptr<Policies> policies;
};

TEST_F(DeterministicGrowth, ClosedFormPricesSolveTheEulerEquations) {
  // At no trade with these closed-form prices, every residual vanishes to 1e-12 whatever the
  // transition probabilities, since both states are identical.
  const vec<double> F = residualsAt(foc, 1, doubles({0.0}), doubles({0.0, 0.0, qa, qb}));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(F(k), 0.0, 1e-12) << k;
}

TEST_F(DeterministicGrowth, ValueRecursionKeepsItsFixedPoint) {
  residualsAt(foc, 0, doubles({0.0}), doubles({0.0, 0.0, qa, qb}));
  const vec<double> V = foc.computeNextVVec();
  EXPECT_NEAR(V(0), value, 1e-12 * value);
  EXPECT_NEAR(V(1), value, 1e-12 * value);
}

TEST_F(DeterministicGrowth, ValueIsReadWithPositivePsiAndOnlyItsScaleCancels) {
  // Making the two states differ means that tilting values across them can matter.
  par.sspa.g(1) = 0.97;
  foc.setPar(&par);
  const vec<double> state = doubles({0.2});
  const vec<double> X = doubles({0.1, -0.1, qa, qb});
  const vec<double> reference = residualsAt(foc, 0, state, X);
  // Scaling every value by s scales the certainty-equivalent term by s^(gamma-rho) and the sum by
  // s^(rho-gamma), so the residuals stay unchanged.
  setValue(3.0 * value);
  const vec<double> scaled = residualsAt(foc, 0, state, X);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(scaled(k), reference(k), 1e-12) << k;
  policies->V(1, 0) = linearPolicy(par, 2.0 * value);
  policies->install(foc);
  const vec<double> tilted = residualsAt(foc, 0, state, X);
  EXPECT_GT(std::fabs(tilted(0) - reference(0)), 1e-6);
}

TEST_F(DeterministicGrowth, PowerUtilityNeverReadsTheValuePolicies) {
  par.econ.psi = -1.0;
  // Power utility: psi of -1 with rho equal to gamma for both agents.
  par.econ.rho = vec<double>(2, gamma);
  foc.setPar(&par);
  setValue(notANumber);
  const vec<double> F = residualsAt(foc, 0, doubles({0.1}), doubles({0.1, -0.1, qa, qb}));
  // Finite residuals despite NaN value policies show that the values do not reach the residuals in
  // this case.
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(F(k))) << k;
}

// ---------------------------------------------------------------- copies

TEST_F(RepresentativeAgents, PoliciesAreCopiedNotShared) {
  Policies policies(par, qa, qb);
  policies.install(foc);
  // The Foc keeps its own copies, so poisoning the Policies object after install leaves the
  // no-trade residuals at zero.
  for (int k = 0; k < 2; ++k) policies.C(1, k).setFunctionValues(vec<double>(5, notANumber));
  const vec<double> F = residualsAt(foc, 0, doubles({0.0}), noTrade(0));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(F(k), 0.0, 1e-13);
}

// ---------------------------------------------------------------- Jacobian and GSL

TEST_F(RepresentativeAgents, JacobianIsTheForwardDifferenceMatrix) {
  const vec<double> state = doubles({0.3});
  const vec<double> X = doubles({0.1, -0.2, 1.1 * qa(0), 0.9 * qb(0)});
  foc.setState(0, state);
  vmat<double> J;
  // Column i is the forward difference of every residual in X(i) with step 1e-8, rebuilt here bit
  // for bit.
  foc.jacobian(X, J, false);
  ASSERT_EQ(J.getNRows(), 4);
  ASSERT_EQ(J.getNCols(), 4);
  vec<double> F0, F1;
  foc(X, F0);
  for (int i = 0; i < 4; ++i) {
    vec<double> Xp = X;
    Xp(i) += 1e-8;
    foc(Xp, F1);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(J(j, i), (F1(j) - F0(j)) / 1e-8) << j << "," << i;
  }
}

TEST_F(RepresentativeAgents, GslAdaptersReachTheFocThroughTheUserPointerSlot) {
  const vec<double> X = doubles({0.1, -0.2, qa(1), qb(1)});
  foc.setState(1, doubles({-0.3}));
  vec<double> F;
  foc(X, F);
  vmat<double> J;
  foc.jacobian(X, J, false);

  // The adapters take the address of a void* that points at the Foc, not the Foc's own address.
  void* slot = &foc;
  gsl_vector* x = gsl_vector_alloc(4);
  gsl_vector* f = gsl_vector_alloc(4);
  gsl_matrix* jac = gsl_matrix_alloc(4, 4);
  convertGslVec(X, x);
  // A return of 0 means success in GSL. f must match the Foc's own residuals exactly.
  EXPECT_EQ(callConditionsGsl(x, &slot, f), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(gsl_vector_get(f, k), F(k));
  // Clearing f and jac between calls shows that each adapter filled them itself.
  gsl_vector_set_all(f, 0.0);
  EXPECT_EQ(callConJacGsl(x, &slot, f, jac), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(gsl_vector_get(f, i), F(i));
    for (int j = 0; j < 4; ++j) EXPECT_EQ(gsl_matrix_get(jac, i, j), J(i, j));
  }
  gsl_matrix_set_all(jac, 0.0);
  EXPECT_EQ(callJacobianGsl(x, &slot, jac), 0);
  EXPECT_EQ(gsl_matrix_get(jac, 2, 1), J(2, 1));
  gsl_matrix_free(jac);
  gsl_vector_free(f);
  gsl_vector_free(x);
}

// ---------------------------------------------------------------- listings

struct ListingCase {
  vec<double> X;
  const char* expected;
};

TEST(DispX, ListsHoldingsPerAgentThenPrices) {
  const ListingCase cases[] = {
      {doubles({0.5, -0.25, 1.5, 0.75}),
       "Agent: 0       a:      0.50       b:     -0.25\n"
       "             q_a:      1.50     q_b:      0.75\n"},
      {doubles({1.0, 2.0, -3.0, 4.0, 12345.678, 0.001}),
       "Agent: 0       a:      1.00       b:      2.00\n"
       "Agent: 1       a:     -3.00       b:      4.00\n"
       "             q_a:  12345.68     q_b:      0.00\n"},
      {vec<double>(), "focT:dispX -> input is empty\n"},
  };
  const std::string path = ::testing::TempDir() + "dispX.out";
  for (const ListingCase& t : cases) {
    SCOPED_TRACE(t.expected);
    {
      // The inner scope closes the file so its contents are flushed before being read back.
      std::ofstream file(path.c_str());
      // Given a stream, dispX writes there; given nullptr, it writes to standard output. It prints
      // each agent's holdings with two fixed decimals, then the prices, so 12345.678 prints as
      // 12345.68 and 0.001 as 0.00.
      dispX(t.X, &file);
    }
    std::ifstream in(path.c_str());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), t.expected);
    ::testing::internal::CaptureStdout();
    dispX(t.X, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), t.expected);
  }
  std::remove(path.c_str());
}

TEST(DispF, ListsResidualPairsOnStandardOutputAtPrecisionFive) {
  const std::streamsize before = std::cout.precision();
  ::testing::internal::CaptureStdout();
  // Residuals print in pairs per agent at five significant digits, so -1.234567 prints as -1.2346
  // and 3e-9 as 3e-09.
  dispF(doubles({0.5, -1.234567, 3e-9, 2.0}), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Agent: 0   eulerA:        0.5   eulerB:    -1.2346\n"
            "Agent: 1   eulerA:      3e-09   eulerB:          2\n");
  // dispF leaves std::cout at precision 5, so the earlier precision is restored afterwards.
  EXPECT_EQ(std::cout.precision(), 5);
  std::cout.precision(before);
}

TEST_F(RepresentativeAgents, DispListsAndSplitsTheSolution) {
  const std::string path = ::testing::TempDir() + "disp.out";
  {
    std::ofstream file(path.c_str());
    // Besides listing X the way dispX does, disp splits it into the Foc's holdings and prices.
    foc.disp(doubles({0.5, -0.25, 1.5, 0.75}), &file);
  }
  EXPECT_EQ(foc.a(0), 0.5);
  EXPECT_EQ(foc.b(0), -0.25);
  EXPECT_EQ(foc.q_a, 1.5);
  EXPECT_EQ(foc.q_b, 0.75);
  std::ifstream in(path.c_str());
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "Agent: 0       a:      0.50       b:     -0.25");
  std::remove(path.c_str());
}
