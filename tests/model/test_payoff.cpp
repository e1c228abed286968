/*
 * Tests the utility functions u, uP and uPP and the production functions f, f_K, f_L, f_KK and
 * f_LK against hand-worked values. Marginal utility is checked above and below its floor at minC +
 * cbar, where it must continue along its tangent line and stay finite. The capital derivatives are
 * checked below minK in the same way.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "payoff.h"

namespace {

// When relTol is 0 the case needs EXPECT_DOUBLE_EQ equality; otherwise the allowed error is relTol
// times |expected|.
struct UtilityCase {
  const char* what;
  double (*fn)(double, double, double);
  double c, rho, cbar;
  double expected;
  double relTol;
};

TEST(Payoff, UtilityAndItsDerivatives) {
  // The cases fit u = (c - cbar)^(1 - rho), uP = (c - cbar)^-rho and uPP = -rho (c - cbar)^(-rho -
  // 1), with a floor 1e-4 above cbar. For example, uP(0, 2, 0) is 1e8 plus the slope 2e12 times
  // the distance 1e-4, which gives 3e8.
  const UtilityCase cases[] = {
      {"u(2, 3, 0)", u, 2, 3, 0, 0.25, 0},
      {"u(1.5, 0.5, 0.5)", u, 1.5, 0.5, 0.5, 1.0, 0},
      {"u with rho 1 is 1", u, 3, 1, 0, 1.0, 0},
      {"uP(2, 3, 0)", uP, 2, 3, 0, 0.125, 0},
      {"uP at the floor uses the main formula", uP, 1.0001, 2, 1, 1e8, 1e-9},
      {"uP below the floor continues linearly", uP, 0, 2, 0, 3e8, 1e-12},
      {"uP far below the floor stays finite", uP, -1, 2, 0, 2e12 * 1.0001 + 1e8, 1e-12},
      {"uPP(2, 3, 0)", uPP, 2, 3, 0, -0.1875, 0},
  };
  for (const UtilityCase& t : cases) {
    SCOPED_TRACE(t.what);
    const double value = t.fn(t.c, t.rho, t.cbar);
    if (t.relTol == 0)
      EXPECT_DOUBLE_EQ(value, t.expected);
    else
      EXPECT_NEAR(value, t.expected, t.relTol * std::fabs(t.expected));
  }
}

TEST(Payoff, MarginalUtilityIsContinuousAtTheFloor) {
  const double cbar = 0.3;
  // c0 lies exactly on the floor. One billionth below it, uP must agree to 1e-4 relative and be
  // larger, since marginal utility falls as consumption rises.
  const double c0 = minC + cbar;
  const double above = uP(c0, 4.0, cbar);
  const double below = uP(c0 - 1e-9, 4.0, cbar);
  EXPECT_NEAR(below, above, 1e-4 * above);
  EXPECT_GT(below, above);
}

TEST(Payoff, MarginalUtilityIsLinearBelowTheFloor) {
  // Equal differences over two unit steps show that uP is a straight line below the floor, and its
  // slope must equal uPP at the floor.
  const double d1 = uP(-1.0, 2.0, 0.0) - uP(-2.0, 2.0, 0.0);
  const double d2 = uP(-2.0, 2.0, 0.0) - uP(-3.0, 2.0, 0.0);
  EXPECT_NEAR(d1, d2, 1e-12 * std::fabs(d1));
  EXPECT_NEAR(d1, uPP(minC, 2.0, 0.0), 1e-12 * std::fabs(d1));
}

TEST(Payoff, MarginalUtilityOfNonFiniteInputsEnds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A NaN consumption or an infinite cbar must give NaN back.
  EXPECT_TRUE(std::isnan(uP(nan, 2.0, 0.0)));
  EXPECT_TRUE(std::isnan(uP(1.0, 2.0, inf)));
}

struct ProductionCase {
  const char* what;
  double value;
  double expected;
};

TEST(Payoff, ProductionHelpers) {
  const double K = 2.0, L = 1.0, alpha = 0.5, A = 2.0, delta = 0.1;
  // With K = 2, L = 1, alpha = 0.5, A = 2 and delta = 0.1, the values fit f = A K^alpha
  // L^(1-alpha) + (1-delta) K: 2·√2 + 0.9·2. f_K is alpha A K^(alpha-1) + 0.9.
  const ProductionCase cases[] = {
      {"f", f(K, L, alpha, A, delta), 2.0 * std::sqrt(2.0) + 0.9 * 2.0},
      {"f_K", f_K(K, L, alpha, A, delta), 1.0 / std::sqrt(2.0) + 0.9},
      {"f_L", f_L(K, L, alpha, A), std::sqrt(2.0)},
      {"f_KK", f_KK(K, L, alpha, A), -0.5 * std::pow(2.0, -1.5)},
      {"f_LK", f_LK(K, L, alpha, A), 0.5 / std::sqrt(2.0)},
  };
  for (const ProductionCase& t : cases) {
    SCOPED_TRACE(t.what);
    EXPECT_NEAR(t.value, t.expected, 1e-14);
  }
}

TEST(Payoff, ProductionDerivativesContinueLinearlyBelowTheCapitalFloor) {
  const double L = 1.0, alpha = 0.3, A = 1.0, delta = 0.1;
  const double K = -1.0;
  // K = -1 lies below minK, so both derivatives must equal their tangent lines taken at minK.
  EXPECT_DOUBLE_EQ(f_K(K, L, alpha, A, delta),
                   f_K(minK, L, alpha, A, delta) + f_KK(minK, L, alpha, A) * (K - minK));
  EXPECT_DOUBLE_EQ(f_L(K, L, alpha, A), f_L(minK, L, alpha, A) + f_LK(minK, L, alpha, A) * (K - minK));
}

}  // namespace
