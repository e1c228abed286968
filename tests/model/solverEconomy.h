#ifndef SOLVERECONOMY_H
#define SOLVERECONOMY_H

#include <cmath>
#include <vector>

#include "mainKorvat.h"
#include "numerics/vecOf.h"
#include "payoff.h"
#include "vec.h"
#include "vmat.h"

// Small economies for the solver tests, built as readParameters and
// setParameters would leave them.

// N agents with endowment 1 + idio(s, i), a stock paying 1 and a riskless
// bond paying 1/g', common risk aversion gamma, discount factor beta, cbar 0,
// zero stock supply, every wealth box (-w, w), level 2; the node solver starts
// from no holdings and both prices at beta.
inline Par_t economy(int N, std::vector<double> const& g, std::vector<std::vector<double> > const& T,
                     double gamma, double psi, double w = 1.0, double beta = 0.95) {
  const int S = static_cast<int>(g.size());
  Par_t par;
  par.level = 2;
  par.maxIter = 100;
  par.tol = 1e-9;
  par.initialPolicyMode = 1;
  par.nPeriods = 100;
  par.policyType = "C";
  par.cleanUp = false;
  par.econ.gammaFromFile = false;
  par.econ.nAgents = N;
  par.econ.nShocks = S;
  par.econ.psi = psi;
  par.econ.gamma = vec<double>(N, gamma);
  par.econ.rho = vec<double>(N, psi < 0 ? gamma : 1.0 / psi);
  par.econ.beta = vec<double>(N, beta);
  par.econ.u = u;
  par.econ.uP = uP;
  par.econ.cbar = 0.0;
  par.econ.a_supply = 0.0;
  par.econ.iBarWeight = 1.0;
  par.econ.wealthLower = -w;
  par.econ.wealthUpper = w;
  par.sspa.g.resize(S);
  par.sspa.T = vmat<double>(S, S, 0.0);
  par.sspa.p_a = vmat<double>(S, S, 1.0);
  par.sspa.p_b = vmat<double>(S, S, 0.0);
  par.sspa.y = vmat<double>(S, N, 1.0);
  par.sspa.idio = vmat<double>(S, N, 0.0);
  par.sspa.domain.resize(S);
  par.sspa.x0.resize(S);
  for (int s = 0; s < S; ++s) {
    par.sspa.g(s) = g[s];
    for (int j = 0; j < S; ++j) {
      par.sspa.T(s, j) = T[s][j];
      par.sspa.p_b(s, j) = 1.0 / g[j];
    }
    par.sspa.domain(s) = vmat<double>(N - 1, 2, 0.0);
    par.sspa.x0(s) = vec<double>(2 * N, 0.0);
    for (int d = 0; d < N - 1; ++d) {
      par.sspa.domain(s)(d, 0) = -w;
      par.sspa.domain(s)(d, 1) = w;
    }
    par.sspa.x0(s)(2 * N - 2) = beta;
    par.sspa.x0(s)(2 * N - 1) = beta;
  }
  return par;
}

// Gives agent i of shock state s the endowment 1 + shock.
inline void setIdiosyncratic(Par_t& par, int s, int i, double shock) {
  par.sspa.idio(s, i) = shock;
  par.sspa.y(s, i) = 1.0 + shock;
}

// Power-utility prices of the one-agent economy with consumption 1 and the
// payoffs of `economy`, two shock states: the bond costs beta sum_j T g_j^(-gamma);
// the stock price w solves w_s = beta sum_j T g_j^(1-gamma) (1 + w_j).
inline void powerUtilityPrices(Par_t const& par, double gamma, vec<double>& stock,
                               vec<double>& bond) {
  const double beta = par.econ.beta(0);
  double K[2][2];
  bond = vec<double>(2, 0.0);
  for (int s = 0; s < 2; ++s) {
    for (int j = 0; j < 2; ++j) {
      K[s][j] = beta * par.sspa.T(s, j) * std::pow(par.sspa.g(j), 1 - gamma);
      bond(s) += beta * par.sspa.T(s, j) * std::pow(par.sspa.g(j), -gamma);
    }
  }
  // (I - K) w = K 1
  const double r0 = K[0][0] + K[0][1], r1 = K[1][0] + K[1][1];
  const double a = 1 - K[0][0], b = -K[0][1], c = -K[1][0], d = 1 - K[1][1];
  const double det = a * d - b * c;
  stock = doubles({(d * r0 - b * r1) / det, (a * r1 - c * r0) / det});
}

#endif
