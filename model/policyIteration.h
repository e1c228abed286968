#ifndef POLICYITERATION_H
#define POLICYITERATION_H

#include <string>

#include "NArray.h"
#include "fatalError.h"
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
  void solveNode(Run& run);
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
};

// A node counts as solved only when every residual is finite and the largest
// absolute residual is at most 1e-7.
bool nodeSolved(vec<double> const& residuals);

// Solves one node by a ladder of attempts and stops at the first one whose
// residuals are accepted: "hybridj", then "hybridjs" from start; every root
// finder from start; every root finder from the best result so far (the
// solution is start and output at once, so each finder starts from the best
// of those before it); every root finder from the start value that
// startingPoint(start, method) gives for "grid", then for "grid2". When no
// attempt is accepted the program ends.
template <class Solver, class StartingPoint>
void solveByAttempts(Solver& solver, vec<double>& start, vec<double>& x, vec<double>& f,
                     StartingPoint startingPoint) {
  solver(start, x, f, false, 100, "hybridj");
  if (nodeSolved(f)) return;
  solver(start, x, f, false, 100, "hybridjs");
  if (nodeSolved(f)) return;
  solver.all(start, x, f, true, 50);
  if (nodeSolved(f)) return;
  solver.all(x, x, f, true, 50);
  if (nodeSolved(f)) return;
  startingPoint(start, "grid");
  solver.all(start, x, f, true, 50);
  if (nodeSolved(f)) return;
  startingPoint(start, "grid2");
  solver.all(start, x, f, true, 50);
  if (nodeSolved(f)) return;
  fatalError("Newton didn't converge");
}

// Refills policy (s, j) with the slice [s, -1, j] of values, one value per
// grid node in node order.
void updatePolicy(NArray const& values, vmat<Smolyak>& policies);
// Refills price s with the slice [s, -1] of values.
void updateQ(NArray const& values, vec<Smolyak>& prices);

#endif
