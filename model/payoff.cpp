#include "payoff.h"

#include <cmath>

const double minC = 1e-4;
const double minK = 1e-4;

namespace {

// Tolerance below a floor within which the main formula still applies.
const double floorTol = 1e-10;

// u'(c) = (1/d) * d^(1-rho) with d = c - cbar, no floor test.
double uPMain(double d, double rho) {
  return (1.0 / d) * std::pow(d, 1.0 - rho);
}

}  // namespace

// u(c) = (c - cbar)^(1-rho)
double u(double c, double rho, double cbar) {
  return std::pow(c - cbar, 1.0 - rho);
}

// Below the floor the marginal utility is continued linearly from
// c0 = cbar + minC, so it stays finite for every consumption.
double uP(double c, double rho, double cbar) {
  if (c > (minC + cbar) - floorTol) return uPMain(c - cbar, rho);
  const double c0 = minC + cbar;
  const double P0 = uPMain(c0 - cbar, rho);
  const double D0 = uPP(c0, rho, cbar);
  // u'(c) ~ u''(c0) * (d - minC) + u'(c0)
  return D0 * ((c - cbar) - minC) + P0;
}

// u''(c) = ((1-rho) - 1) * (c - cbar)^((1-rho) - 2)
double uPP(double c, double rho, double cbar) {
  const double e = 1.0 - rho;
  return (e - 1.0) * std::pow(c - cbar, e - 2.0);
}

// f = A K^alpha L^(1-alpha) + (1 - delta) K
double f(double K, double L, double alpha, double A, double delta) {
  return A * std::pow(K, alpha) * std::pow(L, 1.0 - alpha) + (1.0 - delta) * K;
}

// f_K = A alpha K^(alpha-1) L^(1-alpha) + 1 - delta, linear below minK
double f_K(double K, double L, double alpha, double A, double delta) {
  if (K > minK - floorTol)
    return A * alpha * std::pow(K, alpha - 1.0) * std::pow(L, 1.0 - alpha) + 1.0 - delta;
  return f_K(minK, L, alpha, A, delta) + f_KK(minK, L, alpha, A) * (K - minK);
}

// f_L = (1-alpha) A K^alpha L^(-alpha), linear below minK
double f_L(double K, double L, double alpha, double A) {
  if (K > minK - floorTol)
    return (1.0 - alpha) * A * std::pow(K, alpha) * std::pow(L, -alpha);
  return f_L(minK, L, alpha, A) + f_LK(minK, L, alpha, A) * (K - minK);
}

// f_KK = A alpha (alpha-1) K^(alpha-2) L^(1-alpha)
double f_KK(double K, double L, double alpha, double A) {
  return A * alpha * (alpha - 1.0) * std::pow(K, alpha - 2.0) * std::pow(L, 1.0 - alpha);
}

// f_LK = A alpha (1-alpha) K^(alpha-1) L^(-alpha)
double f_LK(double K, double L, double alpha, double A) {
  return A * alpha * (1.0 - alpha) * std::pow(K, alpha - 1.0) * std::pow(L, -alpha);
}
