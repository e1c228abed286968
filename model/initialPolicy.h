#ifndef INITIALPOLICY_H
#define INITIALPOLICY_H

#include <string>

#include "mainKorvat.h"
#include "smolyak.h"
#include "vec.h"
#include "vmat.h"

// The first guess of one named policy at a state: closed-form guesses from
// the one-agent solution (mode 1) or policies stored by an earlier run (mode 0).
class initialPolicy {
 public:
  initialPolicy();
  explicit initialPolicy(Par_t const& par);

  void setPar(Par_t const& par);
  double operator()(vec<double> const& x);

 private:
  void loadGuesses();
  void loadStoredPolicies();
  double guessValue(vec<double> const& x) const;
  double storedValue(vec<double> const& x);
  double storedPolicyValue(vec<double> const& x);
  std::string storedFiles() const;
  double consumptionGuess(vec<double> const& x) const;

  Par_t const* par;
  vmat<Smolyak> C;
  vmat<Smolyak> A;
  vmat<Smolyak> B;
  vmat<Smolyak> V;
  vec<Smolyak> QA;
  vec<Smolyak> QB;
  vec<double> qS;
  vec<double> qB;
  vec<double> V1;

 public:
  // What the initialiser samples next.
  int agent;
  int shock;
  std::string policy;
};

#endif
