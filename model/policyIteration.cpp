#include "policyIteration.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_errno.h>

#include "checkedWrite.h"
#include "fatalError.h"
#include "gnuplot.h"
#include "initialisation.h"
#include "nleSolverGsl.h"

namespace {

// A node is accepted once its largest absolute residual is at most this.
const double acceptedResidual = 1e-7;

vec<int> tuple(int i, int j) {
  vec<int> t(2);
  t(0) = i;
  t(1) = j;
  return t;
}

vec<int> tuple(int i, int j, int k) {
  vec<int> t(3);
  t(0) = i;
  t(1) = j;
  t(2) = k;
  return t;
}

double wallClock() {
  timeval now;
  gettimeofday(&now, nullptr);
  return now.tv_sec + now.tv_usec / 1e6;
}

double cpuSeconds(std::clock_t start) { return (std::clock() - start) / 1e6; }

const char* const policyDir = "output/pol/";

const char* const debugLog = "output/debug.out";
const char* const deviationLog = "output/deviation.out";
const char* const policyXLog = "output/policyX.out";
const char* const focFullLog = "output/focFull.out";
const char* const convergenceLog = "output/convergence.out";

// The five logs of one run of the iteration, opened in this order.
struct IterationLogs {
  IterationLogs();

  std::ofstream debug{debugLog};
  std::ofstream deviation{deviationLog};
  std::ofstream policyX{policyXLog};
  std::ofstream focFull{focFullLog};
  std::ofstream convergence{convergenceLog};
};

IterationLogs::IterationLogs() {
  checkWritten(debug, debugLog);
  checkWritten(deviation, deviationLog);
  checkWritten(policyX, policyXLog);
  checkWritten(focFull, focFullLog);
  checkWritten(convergence, convergenceLog);
}

// Every line end flushes, so a write that failed shows at once; checking
// right after it keeps the system's reason from being overwritten.
void checkHeadedLogs(IterationLogs const& logs) {
  checkWritten(logs.deviation, deviationLog);
  checkWritten(logs.policyX, policyXLog);
  checkWritten(logs.focFull, focFullLog);
}

void writeConvergenceLine(IterationLogs& logs, std::string const& line) {
  logs.convergence << line << std::endl;
  checkWritten(logs.convergence, convergenceLog);
}

void writeIterationHeading(IterationLogs& logs, int iter) {
  logs.deviation << "Iteration: " << iter << std::endl;
  logs.policyX << "Iteration: " << iter << std::endl;
  logs.focFull << "Iteration: " << iter << std::endl;
  checkHeadedLogs(logs);
}

// The deviation log's line is ended by the node's results.
void writeNodeHeading(IterationLogs& logs, int shock, vec<double> const& state) {
  logs.deviation << "Z: " << shock << "   s: " << state;
  logs.policyX << "Z: " << shock << "   s: " << state << std::endl;
  logs.focFull << "Z: " << shock << "   s: " << state << std::endl;
  checkHeadedLogs(logs);
}

void writeNodeResults(IterationLogs& logs, Foc_t& foc, vec<double> const& solution,
                      vec<double> const& residuals, vec<double> const& consumption) {
  logs.deviation << std::setprecision(3) << "      Deviation:    " << residuals.norm("inf")
                 << std::endl;
  dispX(solution, &logs.policyX);
  logs.policyX << std::endl << std::endl;
  foc.disp(solution, &logs.focFull);
  logs.focFull << "cVec: " << std::setprecision(4) << consumption << std::endl
               << std::endl
               << std::endl;
  checkHeadedLogs(logs);
}

void writeProgressLine(std::ostream& out, const char* cpuLabel, int iter, double change,
                       double cpu, double wall) {
  out << "Iteration: " << std::setw(3) << iter << "   Infinity Norm: " << std::setw(10) << change
      << cpuLabel << std::setw(5) << cpu << " seconds"
      << "   Time passed (real): " << std::setprecision(2) << std::setw(5) << wall << " seconds"
      << std::endl;
}

// Standard output and the file label the CPU time differently.
void writeProgress(IterationLogs& logs, int iter, double change, std::clock_t cpuStart,
                   double wallStart) {
  const double cpu = cpuSeconds(cpuStart);
  const double wall = wallClock() - wallStart;
  writeProgressLine(std::cout, "   Time passed (CPU):  ", iter, change, cpu, wall);
  writeProgressLine(logs.convergence, "   Time passed(CPU): ", iter, change, cpu, wall);
  checkWritten(logs.convergence, convergenceLog);
}

void writeCaptioned(std::ostream& out, std::string const& path, const char* caption, int agent,
                    int shock, Smolyak& policy) {
  out << std::endl << caption << agent << " in shock " << shock << std::endl;
  out << policy << std::endl;
  checkWritten(out, path);
}

const char* const initialListingC = "output/InitialPolicy_C.out";
const char* const initialListingA = "output/InitialPolicy_A.out";
const char* const initialListingB = "output/InitialPolicy_B.out";
const char* const finalListing = "output/FinalPolicy.out";

void writePolicyFile(std::ofstream& file, std::string const& path, Smolyak& policy) {
  openResult(file, path);
  file.precision(16);
  file << policy;
  closeResult(file, path);
}

// The line that says the iterations ran out, with the last change of
// consumption and the tolerance it did not get below.
std::string notConvergedText(int iterations, double change, double tol) {
  std::ostringstream text;
  text << "Not converged after " << iterations << " iterations: last change " << change
       << ", tolerance " << tol;
  return text.str();
}

// Where the root finders gave up: the iteration, the shock state, the grid
// node by its index and coordinates, and the largest residual of the best
// attempt there.
std::string unsolvedNodeText(int iter, int shock, int point, vec<double> const& state,
                             double residual) {
  std::ostringstream text;
  text << "Newton didn't converge in iteration " << iter << ", shock state " << shock
       << ", grid node " << point << " at (";
  for (int k = 0; k < static_cast<int>(state.size()); ++k) text << (k ? ", " : "") << state(k);
  text << "): largest residual " << residual;
  return text.str();
}

// Added when the first iteration of a run from stored policies fails: the
// stored files gave every start, so they are the first suspect.
const char* const storedStartClause = "; the start came from the stored policies in input/pol/";

NArray zeros(vec<int> const& extents) { return NArray(extents, 0.0); }

vec<double> totalInvestment(double qa, vec<double> const& stock, double qb, vec<double> const& bond) {
  vec<double> investment(static_cast<int>(stock.size()));
  for (int i = 0; i < static_cast<int>(stock.size()); ++i) {
    // TotInv_i = q_a a_i + q_b b_i
    investment(i) = qa * stock(i) + qb * bond(i);
  }
  return investment;
}

}  // namespace

// What one call of iteration() works with: the node lists, the node results
// of the current and the previous iteration, the solver and its vectors, the
// logs and the clocks. Created in this order.
struct PolicyIteration::Run {
  Run(Par_t const& par, vmat<Smolyak>& C, Foc_t* foc);

  vec<vmat<double> > nodes;
  NArray Cnew;
  NArray Cold;
  NArray Anew;
  NArray Bnew;
  NArray qaNew;
  NArray qbNew;
  NArray TotInvNew;
  NArray Vnew;
  NleSolverGsl solver;
  vec<double> solution;
  vec<double> residuals;
  IterationLogs logs;
  std::clock_t cpuStart;
  double wallStart;
  // The change of consumption in the latest iteration.
  double change;
};

namespace {

vec<vmat<double> > nodeLists(vmat<Smolyak>& C) {
  vec<vmat<double> > nodes;
  nodes.resize(C.getNRows());
  for (int s = 0; s < C.getNRows(); ++s) nodes(s) = C(s, 1).getInterpolationPoints();
  return nodes;
}

}  // namespace

PolicyIteration::Run::Run(Par_t const& par, vmat<Smolyak>& C, Foc_t* foc)
    : nodes(nodeLists(C)),
      Cnew(zeros(tuple(par.econ.nShocks, nodes(0).getNRows(), par.econ.nAgents))),
      Cold(Cnew),
      Anew(Cnew),
      Bnew(Cnew),
      qaNew(zeros(tuple(par.econ.nShocks, nodes(0).getNRows()))),
      qbNew(qaNew),
      TotInvNew(Cnew),
      Vnew(Cnew),
      solver(callConditionsGsl, callJacobianGsl, callConJacGsl, foc, 1e-10),
      cpuStart(std::clock()),
      wallStart(wallClock()),
      change(0.0) {}

PolicyIteration::PolicyIteration(Par_t const& parameters)
    : iter(-1), shock(0), point(0), par(&parameters) {
  foc.setPar(par);
  const int S = par->econ.nShocks;
  const int N = par->econ.nAgents;
  C.resize(S, N);
  initialisePolicyC(*par, C);
  A.resize(S, N);
  B.resize(S, N);
  QA.resize(S);
  QB.resize(S);
  initialisePolicyABQ(*par, A, B, QA, QB);
  TotInv.resize(S, N);
  initialisePolicyTotInv(*par, TotInv);
  V.resize(S, N);
  initialiseValueFunction(*par, V);
  writeInitialPolicies();
  const int P = C(0, 0).getInterpolationPoints().getNRows();
  X = zeros(tuple(S, P, static_cast<int>(par->sspa.x0(0).size())));
  if (par->initialPolicyMode == 0) storeInitialSolutions();
}

// A run from stored policies starts every node from the stored solution
// there, which is where a converged run left it; the start vector of the
// shock state can be too far from it for the root finders.
void PolicyIteration::storeInitialSolutions() {
  const int N = par->econ.nAgents;
  vec<double> solution(2 * N);
  for (int s = 0; s < par->econ.nShocks; ++s) {
    const vmat<double> nodes = C(s, 1).getInterpolationPoints();
    for (int p = 0; p < nodes.getNRows(); ++p) {
      const vec<double> state(nodes[p]);
      for (int k = 0; k < N - 1; ++k) {
        solution(2 * k) = A(s, k)(state);
        solution(2 * k + 1) = B(s, k)(state);
      }
      solution(2 * N - 2) = QA(s)(state);
      solution(2 * N - 1) = QB(s)(state);
      X.setOneDim(tuple(s, p, -1), solution);
    }
  }
}

PolicyIteration::~PolicyIteration() = default;

void PolicyIteration::writeInitialPolicies() {
  std::ofstream listC;
  std::ofstream listA;
  std::ofstream listB;
  openResult(listC, initialListingC);
  openResult(listA, initialListingA);
  openResult(listB, initialListingB);
  for (int s = 0; s < par->econ.nShocks; ++s) {
    for (int j = 0; j < par->econ.nAgents; ++j) {
      writeCaptioned(listC, initialListingC, "Initial Policy of Agent ", j, s, C(s, j));
      writeCaptioned(listA, initialListingA, "Initial Policy of Agent ", j, s, A(s, j));
      writeCaptioned(listB, initialListingB, "Initial Policy of Agent ", j, s, B(s, j));
    }
  }
  closeResult(listC, initialListingC);
  closeResult(listA, initialListingA);
  closeResult(listB, initialListingB);
}

void PolicyIteration::handPoliciesToFoc() {
  foc.setPolicyC(C);
  foc.setPolicyABQ(A, B, QA, QB);
  foc.setPolicyTotInv(TotInv);
  foc.setV(V);
}

void PolicyIteration::iteration() {
  handPoliciesToFoc();
  notConvergedLine.clear();
  Run run(*par, C, &foc);
  bool converged = false;
  for (iter = 0; iter < par->maxIter; ++iter) {
    converged = solveIteration(run);
    if (converged) break;
  }
  if (!converged && par->maxIter > 0) reportNotConverged(run);
  closeChecked(run.logs.deviation, deviationLog);
  closeChecked(run.logs.policyX, policyXLog);
  writeFinalPolicies();
  plotConsumptionPolicy();
  plotPrices();
  p_main_logger->info("Policy Iteration ended");
  closeChecked(run.logs.debug, debugLog);
  closeChecked(run.logs.focFull, focFullLog);
  closeChecked(run.logs.convergence, convergenceLog);
}

std::string PolicyIteration::notConverged() const { return notConvergedLine; }

// Returns whether the change of consumption fell below the tolerance.
bool PolicyIteration::solveIteration(Run& run) {
  writeIterationHeading(run.logs, iter);
  for (shock = 0; shock < par->econ.nShocks; ++shock) {
    for (point = 0; point < run.nodes(shock).getNRows(); ++point) solveNode(run);
  }
  run.change = (run.Cnew - run.Cold).norm("inf");
  writeProgress(run.logs, iter, run.change, run.cpuStart, run.wallStart);
  run.Cold = run.Cnew;
  rebuildPolicies(run);
  handPoliciesToFoc();
  if (!(par->tol > run.change)) return false;
  std::cout << "Converged after " << iter << " iterations" << std::endl;
  writeConvergenceLine(run.logs, "Converged after " + std::to_string(iter) + " iterations");
  return true;
}

// The results are written all the same, so that a run from them can go on;
// main reports the line once the run is complete.
void PolicyIteration::reportNotConverged(Run& run) {
  notConvergedLine = notConvergedText(iter, run.change, par->tol);
  writeConvergenceLine(run.logs, notConvergedLine);
}

void PolicyIteration::solveNode(Run& run) {
  const vec<double> state(run.nodes(shock)[point]);
  foc.setState(shock, state);
  vec<double> start;
  getStartingPoint(start, "time");
  writeNodeHeading(run.logs, shock, state);
  gsl_set_error_handler_off();
  double residual;
  const bool solved = solveByAttempts(
      run.solver, start, run.solution, run.residuals,
      [this](vec<double>& x0, const char* method) { getStartingPoint(x0, method); }, residual);
  if (!solved) reportUnsolvedNode(run, state, residual);
  gsl_set_error_handler(nullptr);
  storeNode(run);
}

// Standard output gets the short message; the iteration log and the main log
// say where the root finders gave up.
void PolicyIteration::reportUnsolvedNode(Run& run, vec<double> const& state, double residual) {
  std::string where = unsolvedNodeText(iter, shock, point, state, residual);
  if (iter == 0 && par->initialPolicyMode == 0) where += storedStartClause;
  writeConvergenceLine(run.logs, where);
  p_main_logger->info(where);
  fatalError("Newton didn't converge");
}

void PolicyIteration::storeNode(Run& run) {
  foc(run.solution, run.residuals);
  const vec<double> consumption = foc.c;
  const vec<double> stock = foc.a;
  const vec<double> bond = foc.b;
  const double qa = foc.q_a;
  const double qb = foc.q_b;
  const vec<double> value = foc.computeNextVVec();
  writeNodeResults(run.logs, foc, run.solution, run.residuals, consumption);
  const vec<int> slice = tuple(shock, point, -1);
  run.Cnew.setOneDim(slice, consumption);
  run.Anew.setOneDim(slice, stock);
  run.Bnew.setOneDim(slice, bond);
  run.qaNew(tuple(shock, point)) = qa;
  run.qbNew(tuple(shock, point)) = qb;
  run.TotInvNew.setOneDim(slice, totalInvestment(qa, stock, qb, bond));
  run.Vnew.setOneDim(slice, value);
  X.setOneDim(slice, run.solution);
}

void PolicyIteration::rebuildPolicies(Run const& run) {
  updatePolicy(run.Cnew, C);
  updatePolicy(run.Anew, A);
  updatePolicy(run.Bnew, B);
  updateQ(run.qaNew, QA);
  updateQ(run.qbNew, QB);
  updatePolicy(run.TotInvNew, TotInv);
  updatePolicy(run.Vnew, V);
}

void PolicyIteration::writeFinalPolicies() {
  std::ofstream listing;
  std::ofstream file;
  openResult(listing, finalListing);
  for (int s = 0; s < par->econ.nShocks; ++s) {
    for (int j = 0; j < par->econ.nAgents; ++j) {
      writeCaptioned(listing, finalListing, "Final Policy of Agent ", j, s, C(s, j));
      writePolicyFile(file, policyPath(policyDir, "C", s, j), C(s, j));
      writePolicyFile(file, policyPath(policyDir, "A", s, j), A(s, j));
      writePolicyFile(file, policyPath(policyDir, "B", s, j), B(s, j));
      writePolicyFile(file, policyPath(policyDir, "V", s, j), V(s, j));
    }
    writePolicyFile(file, policyPath(policyDir, "QA", s, -1), QA(s));
    writePolicyFile(file, policyPath(policyDir, "QB", s, -1), QB(s));
  }
  closeResult(listing, finalListing);
}

void PolicyIteration::getStartingPoint(vec<double>& x0, std::string method) {
  if (iter == 0) {
    // From stored policies, X holds the stored solution of every node.
    x0 = par->initialPolicyMode == 0 ? X.getOneDim(tuple(shock, point, -1)) : par->sspa.x0(shock);
    return;
  }
  int back;
  if (method == "time")
    back = 0;
  else if (method == "grid")
    back = 1;
  else if (method == "grid2")
    back = 2;
  else
    return;
  // The first nodes of a shock state have no earlier node; they fall back to
  // their own solution of the previous iteration.
  const int node = point >= back ? point - back : point;
  x0 = X.getOneDim(tuple(shock, node, -1));
}

void PolicyIteration::getPolicies(vmat<Smolyak>& consumption, vmat<Smolyak>& bond,
                                  vmat<Smolyak>& stock, vmat<Smolyak>& investment,
                                  vec<Smolyak>& stockPrice, vec<Smolyak>& bondPrice,
                                  vmat<Smolyak>& value) const {
  consumption = C;
  bond = B;
  stock = A;
  investment = TotInv;
  stockPrice = QA;
  bondPrice = QB;
  value = V;
}

bool nodeSolved(vec<double> const& residuals) {
  for (int k = 0; k < static_cast<int>(residuals.size()); ++k)
    if (!std::isfinite(residuals(k))) return false;
  return residuals.norm("inf") <= acceptedResidual;
}

double largestResidual(vec<double> const& residuals) {
  double largest = 0.0;
  for (int k = 0; k < static_cast<int>(residuals.size()); ++k) {
    if (std::isnan(residuals(k))) return std::numeric_limits<double>::quiet_NaN();
    largest = std::max(largest, std::fabs(residuals(k)));
  }
  return largest;
}

bool attemptAccepted(vec<double> const& residuals, double& best) {
  // fmin passes over a NaN on either side.
  best = std::fmin(best, largestResidual(residuals));
  return nodeSolved(residuals);
}

void updatePolicy(NArray const& values, vmat<Smolyak>& policies) {
  for (int s = 0; s < policies.getNRows(); ++s)
    for (int j = 0; j < policies.getNCols(); ++j)
      policies(s, j).setFunctionValues(values.getOneDim(tuple(s, -1, j)));
}

void updateQ(NArray const& values, vec<Smolyak>& prices) {
  for (int s = 0; s < static_cast<int>(prices.size()); ++s)
    prices(s).setFunctionValues(values.getOneDim(tuple(s, -1)));
}

// Figures of the solved policies and prices.

namespace {

// Points per curve along one state coordinate.
const int curvePoints = 51;

// Every window first draws here; nothing reads it.
const std::string scratchFigure = "output/tmp/asdf";

// File name prefix, title and y label of one kind of figure.
struct Figure {
  const char* file;
  const char* title;
  const char* ylabel;
};

const int policyKinds = 4;
const Figure policyFigures[policyKinds] = {
    {"c_t_", "Consumption Policy ", "Consumption"},
    {"a_t_", "Stock Holdings ", "Stock Holdings"},
    {"b_t_", "Bond Holdings ", "Bond Holdings"},
    {"valueFunction_t_", "Value Function ", "Value"}};

const int priceKinds = 2;
const Figure priceFigure = {"q_t_", "Stock and Bond Price ", "price"};

vec<double> grid(vmat<double> const& box, int k) {
  return linspace(box(k, 0), box(k, 1), curvePoints);
}

// The midpoint of every row of the box.
vec<double> centre(vmat<double> const& box) {
  vec<double> state(box.getNRows());
  for (int m = 0; m < box.getNRows(); ++m) state(m) = box[m].mean();
  return state;
}

// Evaluates the functions along coordinate k of the state, the other
// coordinates held at the centre of the box; series[f] receives functions[f].
void sampleAlong(Smolyak* const* functions, vec<double>* series, int count, vec<double> const& x,
                 int k, vmat<double> const& box) {
  vec<double> state = centre(box);
  for (int f = 0; f < count; ++f) series[f] = vec<double>(curvePoints, 0.0);
  for (int i = 0; i < curvePoints; ++i) {
    state(k) = x(i);
    for (int f = 0; f < count; ++f) series[f](i) = (*functions[f])(state);
  }
}

bool containsNan(vec<double> const& series) {
  for (int i = 0; i < curvePoints; ++i) {
    if (series(i) != series(i)) return true;
  }
  return false;
}

// gnuplot cannot scale an axis over a constant series, so a nearly flat one
// gets its first point raised a little.
void liftFlat(vec<double>& series) {
  if (series.max() - series.min() < 1e-5) series(0) += 1e-5;
}

// Values can be large, so their lift is relative: a hundred-thousandth of the
// largest value, when the series spans less than that.
void liftFlatValue(vec<double>& series) {
  const double top = series.max();
  if (top / 100000 > top - series.min()) series(0) += top / 100000;
}

// Adds one agent's consumption, stock, bond and value curves to the windows
// of the same order.
void plotAgent(Gnuplot* const* windows, vec<double> const& x, vec<double>* series, int agent) {
  liftFlat(series[0]);
  liftFlat(series[1]);
  liftFlat(series[2]);
  liftFlatValue(series[3]);
  const std::string title = "agent " + std::to_string(agent);
  for (int f = 0; f < policyKinds; ++f) windows[f]->plot_xy(x, series[f], title);
}

// Titles and labels windows[f] as figures[f] and writes its figure file.
void finishFigures(Gnuplot* const* windows, Figure const* figures, int count, int iter, int z,
                   int k) {
  const std::string over = "over share of agent " + std::to_string(k) + " in shock " +
                           std::to_string(z) + "  after iteration " + std::to_string(iter);
  const std::string suffix =
      std::to_string(iter) + "_z_" + std::to_string(z) + "_s_" + std::to_string(k);
  for (int f = 0; f < count; ++f)
    windows[f]->cmd("set title \"" + std::string(figures[f].title) + over + "\"");
  for (int f = 0; f < count; ++f) windows[f]->set_xlabel("s_" + std::to_string(k));
  for (int f = 0; f < count; ++f) windows[f]->set_ylabel(figures[f].ylabel);
  for (int f = 0; f < count; ++f)
    windows[f]->save("output/figures/" + std::string(figures[f].file) + suffix);
}

// Closes the windows in reverse order; each close waits for its gnuplot, so
// the figure files are complete when the last one returns.
void closeWindows(Gnuplot* const* windows, int count) {
  for (int f = count - 1; f >= 0; --f) windows[f]->close();
}

// Starts and ends count gnuplot processes that draw nothing: each is
// constructed and cleared before the next, and they end in reverse order.
void idleWindows(int count) {
  if (count == 0) return;
  Gnuplot window("points");
  window.remove_tmpfiles();
  idleWindows(count - 1);
  window.close();
}

}  // namespace

// A gnuplot that fails ends the run with one line. The windows alive at that
// moment are closed by their destructors on the way to it, so no gnuplot
// process is left running and no data file is left behind.
void PolicyIteration::plotConsumptionPolicy() {
  const int N = par->econ.nAgents;
  try {
    for (int z = 0; z < par->econ.nShocks; ++z) {
      for (int k = 0; k < N - 1; ++k) {
        const vec<double> x = grid(par->sspa.domain(z), k);
        // Agent j's curves start at series[policyKinds * j]; all are sampled
        // before any window opens, so a NaN ends the run with none open.
        std::vector<vec<double> > series(policyKinds * N);
        for (int j = 0; j < N; ++j) {
          Smolyak* policies[policyKinds] = {&C(z, j), &A(z, j), &B(z, j), &V(z, j)};
          sampleAlong(policies, &series[policyKinds * j], policyKinds, x, k,
                      par->sspa.domain(0));
        }
        for (int j = 0; j < N; ++j) {
          if (containsNan(series[policyKinds * j])) fatalError("plot contains NAN");
        }
        Gnuplot consumption("lines");
        Gnuplot stock("lines");
        Gnuplot bond("lines");
        Gnuplot value("lines");
        Gnuplot* windows[policyKinds] = {&consumption, &stock, &bond, &value};
        for (Gnuplot* window : windows) window->savetops(scratchFigure);
        for (int j = 0; j < N; ++j) plotAgent(windows, x, &series[policyKinds * j], j);
        finishFigures(windows, policyFigures, policyKinds, iter, z, k);
        closeWindows(windows, policyKinds);
      }
    }
    idleWindows(policyKinds);
  } catch (GnuplotException const& e) {
    fatalError(e.what());
  }
}

void PolicyIteration::plotPrices() {
  try {
    for (int z = 0; z < par->econ.nShocks; ++z) {
      for (int k = 0; k < par->econ.nAgents - 1; ++k) {
        Gnuplot window("lines");
        window.savetops(scratchFigure);
        const vec<double> x = grid(par->sspa.domain(z), k);
        Smolyak* prices[priceKinds] = {&QA(z), &QB(z)};
        vec<double> series[priceKinds];
        sampleAlong(prices, series, priceKinds, x, k, par->sspa.domain(0));
        liftFlat(series[0]);
        liftFlat(series[1]);
        window.plot_xy(x, series[0], "stock price");
        window.plot_xy(x, series[1], "bond price");
        Gnuplot* windows[1] = {&window};
        finishFigures(windows, &priceFigure, 1, iter, z, k);
        window.close();
      }
    }
    idleWindows(1);
  } catch (GnuplotException const& e) {
    fatalError(e.what());
  }
}
