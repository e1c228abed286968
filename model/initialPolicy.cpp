/*
 * Gives the first value of one named policy at a state point, for the grids that initialisation
 * samples through fun. Construction picks by par->initialPolicyMode: a nonzero mode reads
 * per-shock price guesses of the one-agent solution, and a zero mode reads every stored C, A, B,
 * V, QA and QB policy of input/pol. Before each evaluation the caller sets the public shock, agent
 * and policy fields. operator() then takes the branch of the same mode, so only the data loaded
 * for that mode are read. An unknown policy name ends the run.
 */
#include "initialPolicy.h"

#include <cmath>
#include <string>

#include "fatalError.h"
#include "initialisation.h"
#include "inputChecks.h"
#include "numberFiles.h"
#include "numberWord.h"

namespace {

// A price guess of a shock state, which the one-agent solution keeps above 0.
vec<double> readPriceGuesses(std::string const& path, int nShocks) {
  const vec<double> prices = readGuessFile(path, nShocks);
  checkGuessesPositive(path, prices, "price");
  return prices;
}

}  // namespace

// Leaves par null: setPar must give it before operator() is called, since operator() dereferences
// it.
initialPolicy::initialPolicy() : par(nullptr), agent(0), shock(0) {}

initialPolicy::initialPolicy(Par_t const& p) : par(&p), agent(0), shock(0) {
  if (par->initialPolicyMode != 0)
    loadGuesses();
  else
    loadStoredPolicies();
}

void initialPolicy::setPar(Par_t const& p) { par = &p; }

void initialPolicy::loadGuesses() {
  const int S = par->econ.nShocks;
  qS = readPriceGuesses("output/lucasOneAgent_qS.in", S);
  qB = readPriceGuesses("output/lucasOneAgent_qB.in", S);
  if (par->econ.psi > 0) V1 = readGuessFile(oneAgentValueFile, S);
}

void initialPolicy::loadStoredPolicies() {
  const int S = par->econ.nShocks;
  const int N = par->econ.nAgents;
  C.resize(S, N);
  A.resize(S, N);
  B.resize(S, N);
  V.resize(S, N);
  QA.resize(S);
  QB.resize(S);
  for (int s = 0; s < S; ++s) {
    for (int a = 0; a < N; ++a) {
      readPolicy(C(s, a), "C", s, a);
      readPolicy(A(s, a), "A", s, a);
      readPolicy(B(s, a), "B", s, a);
      readPolicy(V(s, a), "V", s, a);
    }
    // Prices have one policy per shock state; agent -1 gives a file name without an agent part.
    readPolicy(QA(s), "QA", s, -1);
    readPolicy(QB(s), "QB", s, -1);
  }
}

double initialPolicy::operator()(vec<double> const& x) {
  if (par->initialPolicyMode == 0) return storedValue(x);
  return guessValue(x);
}

double initialPolicy::guessValue(vec<double> const& x) const {
  const Par_t::econ_t& econ = par->econ;
  if (policy == "C") return consumptionGuess(x);
  // Each agent starts with an equal share of the stock supply; with a_supply 0 every agent starts
  // at 0.
  if (policy == "A" || policy == "totInv") return econ.a_supply / econ.nAgents;
  if (policy == "B") return 0.0;
  if (policy == "V") return econ.psi > 0 ? par->sspa.y(shock, agent) : 1.0;
  if (policy == "QA") return qS(shock);
  if (policy == "QB") return qB(shock);
  fatalError("initialPolicy:cpp unknown policy requested");
}

// Endowment plus wealth; the last agent holds minus the others' wealth.
double initialPolicy::consumptionGuess(vec<double> const& x) const {
  const double y = par->sspa.y(shock, agent);
  // With three agents, x = (0.2, -0.1) and y = 1, agent 0 gets 1.2 and agent 2 gets 1 - 0.1 = 0.9.
  if (agent < par->econ.nAgents - 1) return y + x(agent);
  return y - x.sum();
}

// A stored policy must give a value at every grid point of the run: the
// mode "none" gives none outside its box.
double initialPolicy::storedValue(vec<double> const& x) {
  const double value = storedPolicyValue(x);
  // A NaN or an infinity, as a stored grid can give outside its box, ends the run with a message
  // naming the files and the point.
  if (!std::isfinite(value))
    fatalError(storedFiles() + ": the initial value at the grid point " + pointText(x) + " is "
               + exactText(value) + ", not a finite number");
  return value;
}

double initialPolicy::storedPolicyValue(vec<double> const& x) {
  if (policy == "C") return C(shock, agent)(x);
  if (policy == "A") return A(shock, agent)(x);
  if (policy == "B") return B(shock, agent)(x);
  if (policy == "V") return V(shock, agent)(x);
  if (policy == "QA") return QA(shock)(x);
  if (policy == "QB") return QB(shock)(x);
  // Total investment is not stored; it is what the iteration itself would store.
  // totInv = q_a * a + q_b * b
  if (policy == "totInv")
    return QA(shock)(x) * A(shock, agent)(x) + QB(shock)(x) * B(shock, agent)(x);
  fatalError("initialPolicy:cpp unknown policy requested");
}

std::string initialPolicy::storedFiles() const {
  const std::string dir = "input/pol/";
  // Total investment draws on four stored files, so a fault names all of them.
  if (policy == "totInv")
    return policyPath(dir, "QA", shock, -1) + ", " + policyPath(dir, "A", shock, agent) + ", "
           + policyPath(dir, "QB", shock, -1) + " and " + policyPath(dir, "B", shock, agent);
  const bool price = policy == "QA" || policy == "QB";
  return policyPath(dir, policy, shock, price ? -1 : agent);
}
