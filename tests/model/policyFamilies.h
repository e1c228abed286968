#ifndef POLICYFAMILIES_H
#define POLICYFAMILIES_H

#include <filesystem>
#include <sstream>
#include <string>

#include "focT.h"
#include "policyIteration.h"
#include "smolyak.h"
#include "vec.h"
#include "vmat.h"

// Policies as the tests build, write and copy them.

// The seven policy families of a solution: one interpolant per shock state
// and agent, the prices one per shock state.
struct PolicyFamilies {
  PolicyFamilies() = default;

  // Default interpolants for S shock states and N agents.
  PolicyFamilies(int S, int N) {
    for (vmat<Smolyak>* family : {&C, &B, &A, &TotInv, &V}) family->resize(S, N);
    QA.resize(S);
    QB.resize(S);
  }

  explicit PolicyFamilies(PolicyIteration const& solver) {
    solver.getPolicies(C, B, A, TotInv, QA, QB, V);
  }

  void install(Foc_t& foc) const {
    foc.setPolicyC(C);
    foc.setPolicyABQ(A, B, QA, QB);
    foc.setPolicyTotInv(TotInv);
    foc.setV(V);
  }

  vmat<Smolyak> C, B, A, TotInv, V;
  vec<Smolyak> QA, QB;
};

// A policy written at the given precision; policy files hold 16 digits.
inline std::string policyText(Smolyak const& policy, int precision) {
  std::ostringstream out;
  out.precision(precision);
  out << policy;
  return out.str();
}

// Copies the policy files that a run left in from to where a restart reads
// them.
inline void copyPoliciesForRestart(std::filesystem::path const& from,
                                   std::filesystem::path const& to) {
  for (auto const& entry : std::filesystem::directory_iterator(from))
    std::filesystem::copy_file(entry.path(), to / entry.path().filename());
}

#endif
