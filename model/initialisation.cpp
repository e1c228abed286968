/*
 * Reads the parameter file and the chain files into Par_t, derives per-period discount factors,
 * risk aversions, endowments and the state box, and fills Smolyak policies with their first
 * values. Policies reach a grid through the callback fun: a call with a context stores an
 * initialPolicy in the global pIP, and a call without one evaluates that policy at the point. Each
 * initialising function builds one initialPolicy and registers it. It then sets the policy's
 * fields for each shock state (and agent) and builds a grid that samples it. readParameters must
 * run before setParameters, which relies on the counts, psi and mode it sets.
 */
#include "initialisation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <log4cpp/Category.hh>

#include "checkedWrite.h"
#include "fatalError.h"
#include "initialPolicy.h"
#include "interruption.h"
#include "inputChecks.h"
#include "numberFiles.h"
#include "payoff.h"
#include "numberWord.h"

// Set only by fun's registering call, to an initialPolicy local to the initialising function that
// is sampling; a later registration replaces it.
initialPolicy* pIP = nullptr;

namespace {

// Reads one line; false when it holds no "|", otherwise the text after the last one.
bool valueText(std::ifstream& in, std::string& text) {
  std::string line;
  std::getline(in, line);
  // The last bar is used, so a label holding bars still gives its value: "beta | yearly | 0.96"
  // gives " 0.96".
  const std::string::size_type bar = line.rfind('|');
  if (bar == std::string::npos) return false;
  text = line.substr(bar + 1);
  return true;
}

void readParameterLines(std::ifstream& in, Par_t& par, DerivedFrom& raw) {
  nextValueInt(in);
  par.level = nextValueInt(in);
  par.maxIter = nextValueInt(in);
  par.tol = nextValueDouble(in);
  par.initialPolicyMode = nextValueInt(in);
  raw.nPeriods = nextValueDouble(in);
  // A comment may follow the policy type as it follows every value.
  par.policyType = firstWord(nextValueString(in));
  par.cleanUp = nextValueInt(in) != 0;
  raw.periodsPerYear = nextValueInt(in);
  par.econ.gammaFromFile = nextValueInt(in) != 0;
  raw.gammaDefault = nextValueDouble(in);
  par.econ.psi = nextValueDouble(in);
  raw.betaAnnual = nextValueDouble(in);
  par.econ.cbar = nextValueDouble(in);
  par.econ.nAgents = nextValueInt(in);
  par.econ.wealthLower = nextValueDouble(in);
  par.econ.wealthUpper = nextValueDouble(in);
  par.econ.a_supply = nextValueDouble(in);
  par.econ.iBarWeight = nextValueDouble(in);
}

void setGamma(Par_t::econ_t& econ, double gammaDefault, ParameterText const& text) {
  if (econ.gammaFromFile) {
    // Per-agent values come from the gamma file and are checked there; otherwise one default
    // serves all agents.
    econ.gamma = readNumberFile(gammaFile, econ.nAgents, "agent");
    checkGammaFile(econ.gamma);
    return;
  }
  text.require(gammaDefault > 0.0, 11, "gamma must be above 0");
  if (gammaDefault == 1.0)
    fatalError(text.where(11)
               + "a risk aversion of 1 is not supported (the model divides by 1 - gamma)");
  econ.gamma = vec<double>(econ.nAgents, gammaDefault);
}

// A negative psi gives every agent the inverse elasticity of its own risk aversion.
void setRho(Par_t::econ_t& econ, ParameterText const& text) {
  if (econ.psi < 0)
    econ.rho = econ.gamma;
  else
    econ.rho = vec<double>(econ.nAgents, 1.0 / econ.psi);
  // With psi below 0, rho copies gamma, which setGamma already keeps off 1, so in practice this
  // refuses psi = 1.
  for (int i = 0; i < econ.nAgents; ++i)
    if (econ.rho(i) == 1.0)
      fatalError(text.where(12) + "psi = 1 gives an inverse elasticity of 1, which is not supported"
                                  " (the model divides by 1 - rho)");
}

void setEndowments(Par_t& par) {
  Par_t::sspa_t& sspa = par.sspa;
  const int S = par.econ.nShocks;
  const int N = par.econ.nAgents;
  sspa.idio.resize(S, N);
  sspa.y.resize(S, N);
  for (int s = 0; s < S; ++s) {
    for (int i = 0; i < N; ++i) {
      // Column 0 of the shock matrix is the growth factor, so agent i reads column 1 + i; a shock
      // of 0.05 gives an endowment of 1.05.
      sspa.idio(s, i) = sspa.shockMatrix(s, 1 + i);
      // y = 1 + idiosyncratic shock
      sspa.y(s, i) = 1.0 + sspa.idio(s, i);
    }
  }
}

void writeMatrixBlock(std::ofstream& out, const char* caption, vmat<double> const& m) {
  out << caption << std::endl << m << std::endl << std::endl << std::endl << std::endl;
}

void writeShockSummary(Par_t::sspa_t const& sspa) {
  const char* const path = "output/shocks.out";
  std::ofstream out;
  openResult(out, path);
  writeMatrixBlock(out, "Par.sspa.p_a", sspa.p_a);
  writeMatrixBlock(out, "Par.sspa.p_b", sspa.p_b);
  out << "Par.sspa.g" << std::endl << sspa.g << std::endl << std::endl << std::endl << std::endl;
  writeMatrixBlock(out, "Par.sspa.y", sspa.y);
  out << "Par.sspa.T" << std::endl << sspa.T << std::endl;
  closeResult(out, path);
}

// The powers of next-period values are exact down to a ten-thousandth of the
// smallest one-agent value, and of 1: below psi 1 the values scale with about
// (1 - beta)^(psi/(1 - psi)) and lie far below 1e-4 in a sound economy.
double valueFloor(int S) {
  // With one-agent values 0.02 and 3 the floor is 1e-4 times 0.02 = 2e-6; with every value above 1
  // it is 1e-4.
  const vec<double> values = readGuessFile(oneAgentValueFile, S);
  checkGuessesPositive(oneAgentValueFile, values, "value");
  // floor = 1e-4 min(1, min_s V_s)
  return 1e-4 * std::min(1.0, values.min());
}

// Every non-last agent starts with an equal share of the stock supply and
// no bonds; both prices start at the discount factor.
void setStateSpace(Par_t& par) {
  const Par_t::econ_t& econ = par.econ;
  const int N = econ.nAgents;
  par.sspa.domain.resize(econ.nShocks);
  par.sspa.x0.resize(econ.nShocks);
  for (int s = 0; s < econ.nShocks; ++s) {
    vmat<double>& box = par.sspa.domain(s);
    // One row per wealth variable, the wealth of each agent but the last, holding its lower and
    // upper bound.
    box.resize(N - 1, 2);
    vec<double>& x0 = par.sspa.x0(s);
    // There are two entries per agent, stock at 2j and bonds at 2j + 1 (left 0), and the last
    // agent's slots hold the stock and bond prices. With three agents: (a/3, 0, a/3, 0, beta,
    // beta).
    x0.resize(2 * N, 0.0);
    for (int j = 0; j < N - 1; ++j) {
      box(j, 0) = econ.wealthLower;
      box(j, 1) = econ.wealthUpper;
      x0(2 * j) = econ.a_supply / N;
    }
    x0(2 * N - 2) = econ.beta.mean();
    x0(2 * N - 1) = econ.beta.mean();
  }
}

// Building a fine grid takes a while, so an interruption that came while
// the input is read is taken up before each.
Smolyak samplePolicy(initialPolicy& ip, Par_t const& par, const char* name, int s, int a) {
  stopIfInterrupted();
  ip.shock = s;
  ip.agent = a;
  ip.policy = name;
  // The grid samples fun, which forwards each node to the registered initialPolicy, over the N - 1
  // wealth variables of the box of shock state s.
  return Smolyak(fun, par.econ.nAgents - 1, par.level, par.sspa.domain(s), true, "constant");
}

// This is the registering call: fun stores ip and returns NaN, which is dropped.
void registerPolicy(initialPolicy& ip) { fun(vec<double>(2, 0.0), &ip); }

// Samples one per-agent policy of every shock state into target.
void initialiseAgentPolicy(Par_t const& par, const char* name, vmat<Smolyak>& target) {
  // A new initialPolicy is built for each policy, so the guess or stored files are read again on
  // every call.
  initialPolicy ip(par);
  registerPolicy(ip);
  for (int s = 0; s < par.econ.nShocks; ++s)
    for (int a = 0; a < par.econ.nAgents; ++a) target(s, a) = samplePolicy(ip, par, name, s, a);
}

}  // namespace

int nextValueInt(std::ifstream& in) {
  std::string text;
  if (!valueText(in, text)) return -1;
  // The base is 10, and any text after the number is dropped; in readParameters,
  // checkParameterLines has checked every line before this reads it.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

double nextValueDouble(std::ifstream& in) {
  std::string text;
  if (!valueText(in, text)) return -1.0;
  return std::strtod(text.c_str(), nullptr);
}

std::string nextValueString(std::ifstream& in) {
  std::string text;
  if (!valueText(in, text)) return "";
  return trimmed(text);
}

void readParameters(Par_t& par, std::string fileName) {
  std::ifstream in;
  openInput(in, fileName, "Unable to open parameter file: " + fileName);
  // Every line's form is checked before any value is parsed, so the reads below meet only
  // well-formed values.
  const ParameterText text = checkParameterLines(fileName);
  DerivedFrom raw;
  readParameterLines(in, par, raw);
  in.close();
  par.econ.nShocks = countShockStates(fileName);
  checkRunSettings(par, raw, text);
  checkEconomy(par, raw, text);
  checkShockCount(par, text);
  checkSizes(par, raw.nPeriods, text);
  par.nPeriods = static_cast<int>(raw.nPeriods);
  // Per-period discount factor: 0.96 a year with 4 periods gives 0.96^(1/4), about 0.9898.
  par.econ.beta = vec<double>(par.econ.nAgents, std::pow(raw.betaAnnual, 1.0 / raw.periodsPerYear));
  // Gamma comes before rho, since a negative psi copies gamma into rho.
  setGamma(par.econ, raw.gammaDefault, text);
  setRho(par.econ, text);
  par.econ.u = u;
  par.econ.uP = uP;
}

void setParameters(Par_t& par) {
  Par_t::sspa_t& sspa = par.sspa;
  const int N = par.econ.nAgents;
  const int S = par.econ.nShocks;
  std::ifstream in;
  readMatrixWithin(in, shockMatrixFile, sspa.shockMatrix, S, 1 + N);
  // The row count must match before checkShockMatrix and setEndowments index S rows.
  checkShockStateCount(par, sspa.shockMatrix.getNRows());
  checkShockMatrix(par);
  readSquareMatrix(in, transMatrixFile, sspa.T, S);
  checkTransitionRows(sspa.T);
  readSquareMatrix(in, payoffStockFile, sspa.p_a, S);
  checkPayoffs(payoffStockFile, sspa.p_a);
  readSquareMatrix(in, payoffBondFile, sspa.p_b, S);
  checkPayoffs(payoffBondFile, sspa.p_b);
  // Only with psi above 0, since only then is the one-agent value file read.
  if (par.econ.psi > 0) par.econ.valueFloor = valueFloor(S);
  // Every check of the stored policies comes before the first file is written.
  if (par.initialPolicyMode == 0) checkStoredPolicies(par);
  sspa.g.resize(S);
  for (int s = 0; s < S; ++s) sspa.g(s) = sspa.shockMatrix(s, 0);
  setEndowments(par);
  writeShockSummary(sspa);
  setStateSpace(par);
  p_main_logger->info("setParameters ended");
}

std::string policyPath(std::string const& dir, std::string const& kind, int shock, int agent) {
  // policyPath("input/pol/", "C", 2, 1) gives input/pol/C_2_1.pol, and policyPath("input/pol/",
  // "QA", 2, -1) gives input/pol/QA_2.pol.
  std::string path = dir + kind + "_" + std::to_string(shock);
  if (agent >= 0) path += "_" + std::to_string(agent);
  return path + ".pol";
}

void readPolicy(Smolyak& target, std::string name, int shock, int agent) {
  stopIfInterrupted();
  const std::string path = policyPath("input/pol/", name, shock, agent);
  std::ifstream in;
  openPolicyFile(in, path);
  readPolicyFile(in, target, path);
}

double fun(vec<double> const& x, void* context) {
  if (context != nullptr) {
    pIP = static_cast<initialPolicy*>(context);
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Needs an earlier registering call; pIP holds the policy of the last one.
  return (*pIP)(x);
}

void initialisePolicyC(Par_t const& par, vmat<Smolyak>& C) { initialiseAgentPolicy(par, "C", C); }

void initialisePolicyABQ(Par_t const& par, vmat<Smolyak>& A, vmat<Smolyak>& B, vec<Smolyak>& QA,
                         vec<Smolyak>& QB) {
  initialPolicy ip(par);
  registerPolicy(ip);
  for (int s = 0; s < par.econ.nShocks; ++s) {
    // One registered policy serves both loops; prices are sampled once per shock state, with agent
    // -1.
    for (int a = 0; a < par.econ.nAgents; ++a) {
      A(s, a) = samplePolicy(ip, par, "A", s, a);
      B(s, a) = samplePolicy(ip, par, "B", s, a);
    }
    QA(s) = samplePolicy(ip, par, "QA", s, -1);
    QB(s) = samplePolicy(ip, par, "QB", s, -1);
  }
}

void initialisePolicyTotInv(Par_t const& par, vmat<Smolyak>& TotInv) {
  initialiseAgentPolicy(par, "totInv", TotInv);
}

void initialiseValueFunction(Par_t const& par, vmat<Smolyak>& V) {
  initialiseAgentPolicy(par, "V", V);
}

double zerofun(vec<double> const&, void*) { return 0.0; }

double onefun(vec<double> const&, void*) { return 1.0; }

double constfun(vec<double> const&, void* context) {
  // Shared by all calls; as a static double it starts at 0 until a registering call sets it.
  static double value;
  if (context == nullptr) return value;
  value = *static_cast<double*>(context);
  return std::numeric_limits<double>::quiet_NaN();
}

double initialValueFunction(vec<double> const&, void* context) {
  // The registered pair; evaluation does not need it.
  [[maybe_unused]] static initialPolicy* pIP;
  [[maybe_unused]] static Par_t const* pPar;
  if (context == nullptr) return 1.0;
  void* const* pointers = static_cast<void* const*>(context);
  pIP = static_cast<initialPolicy*>(pointers[0]);
  pPar = static_cast<Par_t const*>(pointers[1]);
  return std::numeric_limits<double>::quiet_NaN();
}

