/*
 * Computes the equilibrium residuals at one node of the state space for a root finder. setPar must
 * come first, since it sizes every scratch vector from the agent and shock counts; setState and
 * the policy setters then fix the node and the interpolants. Each call to foc fills the last
 * agent's holdings from market clearing, forms next-period wealth, and produces consumption and
 * marginal utility for each agent. It then calls computeNextC and one pricing pass that feeds both
 * Euler residuals. The GSL callbacks take the Foc_t pointer out of params, convert vectors and
 * delegate to foc or jacobian.
 */
#include "focT.h"

#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "fatalError.h"
#include "supportFunctions.h"

namespace {

// Every transition that can happen enters the Euler equations, however rare.
bool reachable(double probability) { return probability > 0.0; }

// params points at a location that holds the pointer, so it is dereferenced once as void* before
// the cast.
Foc_t* focFromParams(void* params) { return static_cast<Foc_t*>(*static_cast<void**>(params)); }

}  // namespace

// Every size and parameter is read from par, so setPar must run before any evaluation.
Foc_t::Foc_t()
    : par(nullptr),
      N(0),
      s(0),
      q_a(0.0),
      q_b(0.0),
      policyKind(PolicyKind::unknown),
      nodePricesStale(true),
      evaluating(false),
      pricedAgent(-1),
      stockValue(0.0),
      bondValue(0.0) {}

// N is set before sizeScratch because the scratch vectors are sized by it. The node prices are
// marked stale because the new parameters can change them.
void Foc_t::setPar(Par_t const* parameters) {
  par = parameters;
  N = par->econ.nAgents;
  sizeScratch(par->econ.nShocks);
  policyKind = kindOf(par->policyType);
  computeGrowthFactors();
  nodePricesStale = true;
}

// Fresh zero-filled scratch, also when the object served other parameters
// before: entries of unreachable states are never rewritten by evaluations.
void Foc_t::sizeScratch(int S) {
  x = vec<double>(N - 1, 0.0);
  W = vec<double>(N, 0.0);
  a = vec<double>(N, 0.0);
  b = vec<double>(N, 0.0);
  c = vec<double>(N, 0.0);
  M = vec<double>(N, 0.0);
  qaNext = vec<double>(S, 0.0);
  qbNext = vec<double>(S, 0.0);
  // These are indexed (next shock state, agent). Rows of unreachable states keep whatever was last
  // written there.
  Wnext = vmat<double>(S, N, 0.0);
  Cnext = vmat<double>(S, N, 0.0);
  Vnext = vmat<double>(S, N, 0.0);
  xNext = vec<vec<double> >(S, vec<double>(N - 1, 0.0));
}

// An unknown name is not refused here. Evaluating nextConsumption with that kind calls fatalError.
Foc_t::PolicyKind Foc_t::kindOf(std::string const& policyType) {
  if (policyType == "C") return PolicyKind::consumption;
  if (policyType == "ABQ") return PolicyKind::holdings;
  if (policyType == "TotInv") return PolicyKind::totalInvestment;
  return PolicyKind::unknown;
}

// For example, g_j = 1.02 and gamma_k = 2 give 1.02^-1, about 0.980.
void Foc_t::computeGrowthFactors() {
  growth.resize(par->econ.nShocks, N);
  for (int j = 0; j < par->econ.nShocks; ++j) {
    // G_jk = g_j^(1 - gamma_k)
    for (int k = 0; k < N; ++k) growth(j, k) = std::pow(par->sspa.g(j), 1 - par->econ.gamma(k));
  }
}

void Foc_t::setPolicyC(vmat<Smolyak> const& policies) { C = policies; }

// qaNext and qbNext are read from QA and QB, so new price policies make them stale.
void Foc_t::setPolicyABQ(vmat<Smolyak> const& stock, vmat<Smolyak> const& bond,
                         vec<Smolyak> const& stockPrice, vec<Smolyak> const& bondPrice) {
  A = stock;
  B = bond;
  QA = stockPrice;
  QB = bondPrice;
  nodePricesStale = true;
}

void Foc_t::setPolicyTotInv(vmat<Smolyak> const& policies) { TotInv = policies; }

void Foc_t::setV(vmat<Smolyak> const& policies) { V = policies; }

void Foc_t::setState(int shock, vec<double> const& point) {
  s = shock;
  x = point;
  nodePricesStale = true;
}

void Foc_t::operator()(vec<double> const& X, vec<double>& F) { foc(X, F, true); }

// X has 2N entries: the stock and bond holdings of agents 0 .. N-2, then q_a and q_b. With N = 3
// that is a0, b0, a1, b1, q_a, q_b, and F receives six residuals, two per agent.
void Foc_t::foc(vec<double> const& X, vec<double>& F, bool) {
  F.resize(2 * N);
  splitX(X);
  double wealthOfOthers = 0.0;
  double stockOfOthers = 0.0;
  double bondOfOthers = 0.0;
  for (int k = 0; k < N - 1; ++k) {
    W(k) = x(k);
    wealthOfOthers += x(k);
    stockOfOthers += a(k);
    bondOfOthers += b(k);
  }
  // W_{N-1} = -sum_k x_k: wealth is a claim of one agent on the others
  W(N - 1) = -wealthOfOthers;
  // a_{N-1} = a_supply - sum_k a_k,  b_{N-1} = -sum_k b_k: market clearing
  a(N - 1) = par->econ.a_supply - stockOfOthers;
  b(N - 1) = -bondOfOthers;
  // Must precede the agent loop, because computeNextC reads xNext and Wnext, and pricing reads
  // qaNext.
  wealthAccumulation();
  // While this is set, eulerB reuses the pass eulerA made for the same agent. Resetting
  // pricedAgent afterwards keeps the next evaluation from reusing the last agent's pass with new
  // holdings.
  evaluating = true;
  for (int k = 0; k < N; ++k) {
    c(k) = budget(k);
    // The order matters: c(k) feeds eulerC, which stores M(k), and computeNextC fills Cnext and
    // Vnext before eulerA and eulerB read them.
    eulerC(k, true);
    computeNextC(k);
    F(2 * k) = eulerA(k, true);
    F(2 * k + 1) = eulerB(k, true);
  }
  evaluating = false;
  pricedAgent = -1;
}

// Forward finite differences of foc, through callFocSubsref.
void Foc_t::jacobian(vec<double> const& X, vmat<double>& J, bool) {
  jacobianFD(X, this, callFocSubsref, J, 0);
}

void Foc_t::splitX(vec<double> const& X) {
  for (int k = 0; k < N - 1; ++k) {
    a(k) = X(2 * k);
    b(k) = X(2 * k + 1);
  }
  q_a = X(2 * N - 2);
  q_b = X(2 * N - 1);
}

double Foc_t::budget(int k) {
  // c_k = y_sk + W_k - a_k q_a - b_k q_b
  return par->sspa.y(s, k) + W(k) - a(k) * q_a - b(k) * q_b;
}

double Foc_t::eulerC(int k, bool) {
  // M_k = u'(c_k)
  M(k) = par->econ.uP(c(k), par->econ.rho(k), par->econ.cbar);
  return M(k);
}

void Foc_t::nextStatePrices() {
  for (int j = 0; j < par->econ.nShocks; ++j) {
    qaNext(j) = QA(j)(x);
    qbNext(j) = QB(j)(x);
  }
  nodePricesStale = false;
}

// Next-state prices depend only on the state x, so they are read from the price policies only when
// setState or new parameters or policies have marked them stale.
void Foc_t::wealthAccumulation() {
  if (nodePricesStale) nextStatePrices();
  const vmat<double>& pa = par->sspa.p_a;
  const vmat<double>& pb = par->sspa.p_b;
  for (int j = 0; j < par->econ.nShocks; ++j) {
    for (int k = 0; k < N; ++k) {
      // W'_jk = b_k p_b(s,j) + a_k (q_a'_j + p_a(s,j))
      Wnext(j, k) = b(k) * pb(s, j) + a(k) * (qaNext(j) + pa(s, j));
    }
    for (int k = 0; k < N - 1; ++k) xNext(j)(k) = Wnext(j, k);
  }
}

// xNext(j) holds the first N-1 next-period wealths, the point at which every policy of state j is
// evaluated.
double Foc_t::nextConsumption(int j, int k) {
  vec<double>& next = xNext(j);
  switch (policyKind) {
    case PolicyKind::consumption:
      // c'_jk = C_jk(x'_j)
      return C(j, k)(next);
    case PolicyKind::holdings:
      // c'_jk = W'_jk + y_jk - A_jk(x'_j) q_a'_j - B_jk(x'_j) q_b'_j
      return Wnext(j, k) + par->sspa.y(j, k) - A(j, k)(next) * qaNext(j) -
             B(j, k)(next) * qbNext(j);
    case PolicyKind::totalInvestment:
      // c'_jk = W'_jk + y_jk - TotInv_jk(x'_j)
      return Wnext(j, k) + par->sspa.y(j, k) - TotInv(j, k)(next);
    default:
      fatalError("Policy Type not legit");
  }
}

// States with zero transition probability are skipped, and priceBothAssets skips the same states,
// so their stale entries are never read. When psi is not positive, no value policy is used and V'
// is taken as 1.
void Foc_t::computeNextC(int k) {
  const bool withValue = par->econ.psi > 0;
  for (int j = 0; j < par->econ.nShocks; ++j) {
    if (!reachable(par->sspa.T(s, j))) continue;
    Cnext(j, k) = nextConsumption(j, k);
    Vnext(j, k) = withValue ? V(j, k)(xNext(j)) : 1.0;
  }
}

double Foc_t::pricedPayoff(int k, bool stock) {
  if (pricedAgent != k) priceBothAssets(k);
  return stock ? stockValue : bondValue;
}

// Both Euler equations of an agent share the certainty equivalent and the
// kernel weights, so one pass prices the stock and the bond.
void Foc_t::priceBothAssets(int k) {
  const double gamma = par->econ.gamma(k);
  const double rho = par->econ.rho(k);
  const vmat<double>& T = par->sspa.T;
  const double valueFloor = par->econ.valueFloor;
  double CE = 0.0;
  double stockSum = 0.0;
  double bondSum = 0.0;
  for (int j = 0; j < par->econ.nShocks; ++j) {
    if (!reachable(T(s, j))) continue;
    const double G = growth(j, k);
    // CE = sum_j T_sj g_j^(1-gamma) V'_jk^(1-gamma)
    CE = CE + T(s, j) * G * powTaylorMin(Vnext(j, k), 1 - gamma, valueFloor);
    // w_j = T_sj g_j^(1-gamma) V'_jk^(rho-gamma) u'(c'_jk)
    const double w = T(s, j) * G * powTaylorMin(Vnext(j, k), rho - gamma, valueFloor) *
                     par->econ.uP(Cnext(j, k), rho, par->econ.cbar);
    // sum_j w_j (p_a(s,j) + q_a'_j)  and  sum_j w_j p_b(s,j)
    stockSum = stockSum + w * (par->sspa.p_a(s, j) + qaNext(j));
    bondSum = bondSum + w * par->sspa.p_b(s, j);
  }
  // beta CE^((gamma-rho)/(1-gamma)) sum
  const double factor = std::pow(CE, (gamma - rho) / (1 - gamma));
  stockValue = factor * stockSum * par->econ.beta(k);
  bondValue = factor * bondSum * par->econ.beta(k);
  if (evaluating) pricedAgent = k;
}

double Foc_t::eulerA(int k, bool) {
  // beta CE^((gamma-rho)/(1-gamma)) E[g^(1-gamma) V'^(rho-gamma) u'(c') (p_a + q_a')] - u'(c) q_a
  return pricedPayoff(k, true) - M(k) * q_a;
}

double Foc_t::eulerB(int k, bool) {
  // beta CE^((gamma-rho)/(1-gamma)) E[g^(1-gamma) V'^(rho-gamma) u'(c') p_b] - u'(c) q_b
  return pricedPayoff(k, false) - M(k) * q_b;
}

// Uses the c and xNext left by the most recent evaluation and calls the V policies for every shock
// state, including unreachable ones, whatever psi is.
vec<double> Foc_t::computeNextVVec() {
  const vmat<double>& T = par->sspa.T;
  const double cbar = par->econ.cbar;
  vec<double> value(N);
  for (int i = 0; i < N; ++i) {
    const double gamma = par->econ.gamma(i);
    const double rho = par->econ.rho(i);
    double E = 0.0;
    for (int j = 0; j < par->econ.nShocks; ++j) {
      // E = sum_j T_sj (V_ji(x'_j) g_j)^(1-gamma)
      E = E + T(s, j) * std::pow(V(j, i)(xNext(j)) * par->sspa.g(j), 1 - gamma);
    }
    // V_i = ((c_i - cbar)^(1-rho) + beta E^((1-rho)/(1-gamma)))^(1/(1-rho))
    value(i) = std::pow(std::pow(c(i) - cbar, 1 - rho) +
                            par->econ.beta(i) * std::pow(E, (1 - rho) / (1 - gamma)),
                        1 / (1 - rho));
  }
  return value;
}

// Beyond printing, this leaves a, b, q_a and q_b holding the values split from X.
void Foc_t::disp(vec<double> const& X, std::ofstream* file) {
  dispX(X, file);
  splitX(X);
}

// A NaN v fails the comparison and takes the expansion branch. For example, v = 0, p = -1 and
// floor = 0.1 give 10 + (-100)(-0.1) = 20 instead of an infinite power.
double powTaylorMin(double v, double p, double floor) {
  if (v > floor) return std::pow(v, p);
  // floor^p + p floor^(p-1) (v - floor)
  return std::pow(floor, p) + p * std::pow(floor, p - 1) * (v - floor);
}

void callFocSubsref(void* foc, vec<double> const& X, vec<double>& F) {
  static_cast<Foc_t*>(foc)->foc(X, F, false);
}

// Always reports success to GSL. No failure of the residual evaluation is passed back through the
// return code.
int callConditionsGsl(const gsl_vector* x, void* params, gsl_vector* f) {
  vec<double> X;
  convertGslVec(x, X);
  vec<double> F;
  (*focFromParams(params))(X, F);
  convertGslVec(F, f);
  return 0;
}

int callJacobianGsl(const gsl_vector* x, void* params, gsl_matrix* J) {
  vec<double> X;
  convertGslVec(x, X);
  vmat<double> jac;
  focFromParams(params)->jacobian(X, jac, false);
  convertGslMat(jac, J);
  return 0;
}

// Evaluates the residuals once, then again inside the finite-difference Jacobian.
int callConJacGsl(const gsl_vector* x, void* params, gsl_vector* f, gsl_matrix* J) {
  callConditionsGsl(x, params, f);
  callJacobianGsl(x, params, J);
  return 0;
}

void dispX(vec<double> const& X, std::ofstream* file) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(2);
  if (X.size() == 0) {
    text << "focT:dispX -> input is empty\n";
  } else {
    // A vector of 2N entries gives m = N-1 listed agents. For size 6, 7 / 2 - 1 = 2, and the
    // prices are at entries 4 and 5.
    const int m = (static_cast<int>(X.size()) + 1) / 2 - 1;
    for (int i = 0; i < m; ++i) {
      text << "Agent: " << i << "       a:  " << std::setw(8) << X(2 * i) << "       b:  "
           << std::setw(8) << X(2 * i + 1) << '\n';
    }
    text << "             q_a:  " << std::setw(8) << X(2 * m) << "     q_b:  " << std::setw(8)
         << X(2 * m + 1) << '\n';
  }
  if (file != nullptr)
    *file << text.str();
  else
    std::cout << text.str();
}

void dispF(vec<double> const& F, std::ofstream*) {
  // The precision stays set on std::cout after the call.
  std::cout << std::setprecision(5);
  for (int i = 0; i < static_cast<int>(F.size()) / 2; ++i) {
    std::cout << "Agent: " << i << "   eulerA: " << std::setw(10) << F(2 * i)
              << "   eulerB: " << std::setw(10) << F(2 * i + 1) << std::endl;
  }
}
