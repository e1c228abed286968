#ifndef FOCT_H
#define FOCT_H

#include <fstream>
#include <string>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "mainKorvat.h"
#include "smolyak.h"
#include "vec.h"
#include "vmat.h"

// The equilibrium conditions at one point of the state space: for shock
// state s, the wealth x of agents 0 .. N-2 and a candidate X = (a_0, b_0, ...,
// a_{N-2}, b_{N-2}, q_a, q_b), the stock and bond Euler residuals of every
// agent, the last one holding what clears both markets. Next-period
// quantities come from the object's own copies of the policies.
//
// The object is one root finder's scratch state: every evaluation rewrites
// the fields below the policies, so evaluations of two points must not
// interleave.
class Foc_t {
 public:
  Foc_t();

  void setPar(Par_t const* par);
  void setPolicyC(vmat<Smolyak> const& C);
  void setPolicyABQ(vmat<Smolyak> const& A, vmat<Smolyak> const& B, vec<Smolyak> const& QA,
                    vec<Smolyak> const& QB);
  void setPolicyTotInv(vmat<Smolyak> const& TotInv);
  void setV(vmat<Smolyak> const& V);

  virtual void setState(int shock, vec<double> const& point);
  virtual double eulerA(int agent, bool);
  virtual double eulerB(int agent, bool);
  virtual void computeNextC(int agent);

  void foc(vec<double> const& X, vec<double>& F, bool);
  void operator()(vec<double> const& X, vec<double>& F);
  void jacobian(vec<double> const& X, vmat<double>& J, bool);
  void splitX(vec<double> const& X);
  double budget(int agent);
  double eulerC(int agent, bool);
  void wealthAccumulation();
  vec<double> computeNextVVec();
  void disp(vec<double> const& X, std::ofstream* file);

  Par_t const* par;
  int N;
  vmat<Smolyak> C;
  vmat<Smolyak> A;
  vmat<Smolyak> B;
  vec<Smolyak> QA;
  vec<Smolyak> QB;
  vmat<Smolyak> TotInv;
  vmat<Smolyak> V;
  vec<double> x;
  vec<double> W;
  int s;
  vec<double> a;
  vec<double> b;
  vec<double> c;
  vec<double> M;
  double q_a;
  double q_b;
  vec<double> qaNext;
  vec<double> qbNext;
  vmat<double> Wnext;
  vmat<double> Cnext;
  vmat<double> Vnext;

 private:
  enum class PolicyKind { consumption, holdings, totalInvestment, unknown };

  static PolicyKind kindOf(std::string const& policyType);

  void sizeScratch(int nShocks);
  void computeGrowthFactors();
  double pricedPayoff(int agent, bool stock);
  void priceBothAssets(int agent);
  void nextStatePrices();
  double nextConsumption(int next, int agent);

  // Fixed for the run: how next-period consumption is formed, and
  // g(j)^(1 - gamma_k) per next shock state j and agent k.
  PolicyKind policyKind;
  vmat<double> growth;
  // The next shock states' prices depend only on the node, so they are read
  // from the price policies once per node instead of once per evaluation.
  bool nodePricesStale;
  // The next-period state of every next shock state, refreshed by each
  // evaluation so that no point is built per interpolant call.
  vec<vec<double> > xNext;
  // Within one evaluation the bond equation reuses the pass that priced the
  // stock for the same agent; outside an evaluation every call prices anew.
  bool evaluating;
  int pricedAgent;
  double stockValue;
  double bondValue;
};

// v^p, continued by its first-order Taylor expansion at floor for v <= floor
// (and for NaN), so that powers of small values stay finite.
double powTaylorMin(double v, double p, double floor);

// The residual function that Foc_t::jacobian hands to jacobianFD.
void callFocSubsref(void* foc, vec<double> const& X, vec<double>& F);

// GSL multiroot callbacks. params is the address of a location that holds the
// Foc_t pointer (the root-finder wrapper passes the address of its user
// pointer field).
int callConditionsGsl(const gsl_vector* x, void* params, gsl_vector* f);
int callJacobianGsl(const gsl_vector* x, void* params, gsl_matrix* J);
int callConJacGsl(const gsl_vector* x, void* params, gsl_vector* f, gsl_matrix* J);

// Listing of a solution vector (holdings per agent, then both prices), to
// the file when given, else to standard output.
void dispX(vec<double> const& X, std::ofstream* file);
// Listing of a residual vector; always on standard output.
void dispF(vec<double> const& F, std::ofstream* file);

#endif
