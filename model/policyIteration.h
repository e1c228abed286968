#ifndef POLICYITERATION_H
#define POLICYITERATION_H

#include <limits>
#include <string>

#include "NArray.h"
#include "focT.h"
#include "mainKorvat.h"
#include "smolyak.h"
#include "vec.h"
#include "vmat.h"

// The model's solver: time iteration on the policy interpolants. Every
// iteration solves the first-order conditions at every sparse-grid node of
// every shock state, then rebuilds all policies from the node results; it
// stops when the largest change of consumption at the nodes falls below the
// tolerance or after the configured number of iterations.
class PolicyIteration {
 public:
  explicit PolicyIteration(Par_t const& par);
  ~PolicyIteration();

  void iteration();
  // After iteration(): the line that says the iterations ran out before the
  // change of consumption fell below the tolerance; empty when the run
  // converged or made no iteration.
  std::string notConverged() const;
  void getStartingPoint(vec<double>& x0, std::string method);
  // Copies of the seven policy families.
  void getPolicies(vmat<Smolyak>& consumption, vmat<Smolyak>& bond, vmat<Smolyak>& stock,
                   vmat<Smolyak>& investment, vec<Smolyak>& stockPrice, vec<Smolyak>& bondPrice,
                   vmat<Smolyak>& value) const;
  // The PostScript figures under "output/figures/": per shock state and state
  // coordinate, the agents' consumption, holdings and values, and the prices.
  void plotConsumptionPolicy();
  void plotPrices();

 private:
  struct Run;

  void storeInitialSolutions();
  void writeInitialPolicies();
  void handPoliciesToFoc();
  bool solveIteration(Run& run);
  void reportNotConverged(Run& run);
  void solveNode(Run& run);
  void reportUnsolvedNode(Run& run, vec<double> const& state, double residual);
  void storeNode(Run& run);
  void rebuildPolicies(Run const& run);
  void writeFinalPolicies();

  int iter;
  int shock;
  int point;
  Foc_t foc;
  NArray X;
  Par_t const* par;
  vmat<Smolyak> C;
  vmat<Smolyak> B;
  vmat<Smolyak> A;
  vmat<Smolyak> TotInv;
  vec<Smolyak> QA;
  vec<Smolyak> QB;
  vmat<Smolyak> V;
  std::string notConvergedLine;
};

// A node counts as solved only when every residual is finite and the largest
// absolute residual is at most 1e-7.
bool nodeSolved(vec<double> const& residuals);

// The largest absolute residual; NaN when any residual is NaN.
double largestResidual(vec<double> const& residuals);

// Whether the attempt that left residuals is accepted; best keeps the
// smallest largest residual of the attempts so far (NaN while every one was).
bool attemptAccepted(vec<double> const& residuals, double& best);

// Solves one node by a ladder of attempts and stops at the first one whose
// residuals are accepted: "hybridj", then "hybridjs" from start; every root
// finder from start; every root finder from the best result so far (the
// solution is start and output at once, so each finder starts from the best
// of those before it); every root finder from the start value that
// startingPoint(start, method) gives for "grid", then for "grid2". Returns
// whether an attempt was accepted; best receives the largest residual of the
// best attempt.
template <class Solver, class StartingPoint>
bool solveByAttempts(Solver& solver, vec<double>& start, vec<double>& x, vec<double>& f,
                     StartingPoint startingPoint, double& best) {
  best = std::numeric_limits<double>::quiet_NaN();
  solver(start, x, f, false, 100, "hybridj");
  if (attemptAccepted(f, best)) return true;
  solver(start, x, f, false, 100, "hybridjs");
  if (attemptAccepted(f, best)) return true;
  solver.all(start, x, f, true, 50);
  if (attemptAccepted(f, best)) return true;
  solver.all(x, x, f, true, 50);
  if (attemptAccepted(f, best)) return true;
  startingPoint(start, "grid");
  solver.all(start, x, f, true, 50);
  if (attemptAccepted(f, best)) return true;
  startingPoint(start, "grid2");
  solver.all(start, x, f, true, 50);
  return attemptAccepted(f, best);
}

// Refills policy (s, j) with the slice [s, -1, j] of values, one value per
// grid node in node order.
void updatePolicy(NArray const& values, vmat<Smolyak>& policies);
// Refills price s with the slice [s, -1] of values.
void updateQ(NArray const& values, vec<Smolyak>& prices);

#endif
