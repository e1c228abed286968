#include "inputChecks.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include "fatalError.h"
#include "initialisation.h"
#include "numberFiles.h"
#include "numberWord.h"
#include "smolyak.h"

namespace {

const double gib = 1024.0 * 1024.0 * 1024.0;
// The simulated path holds five series of one double per period, and the
// moments take copies, yearly sums and logarithms of them: at most twelve.
const double simulationSeries = 12.0;
const double simulationBudget = 4.0 * gib;
// Every run holds three copies of every policy (the solver's, the Euler
// equations' and the simulation's), each about a kilobyte per grid point.
const double policyCopies = 3.0;
const double bytesPerGridPoint = 1024.0;
const double policyBudget = 8.0 * gib;
// The transition and payoff matrices, and the two matrix powers and their
// difference that the moments form from the transitions: six S x S doubles.
const double chainMatrices = 6.0;
const double chainBudget = 4.0 * gib;
// Rows of the transition matrix must sum to 1. The generator scripts hold each
// factor of the chain to 1e-10; the rows of their product can add those errors.
const double rowSumTolerance = 1e-8;

// What each of the parameter lines 1 to 19 holds after its last "|", and the
// name a message gives its value.
enum class LineKind { title, integer, real, text };
struct ParameterLine {
  LineKind kind;
  const char* name;
};
const ParameterLine parameterLines[parameterLineCount] = {
    {LineKind::title, "title"}, {LineKind::integer, "level"}, {LineKind::integer, "maxIter"},
    {LineKind::real, "tol"}, {LineKind::integer, "initialPolicyMode"}, {LineKind::real, "nPeriods"},
    {LineKind::text, "policyType"}, {LineKind::integer, "cleanUp"}, {LineKind::integer, "periodsPerYear"},
    {LineKind::integer, "gammaFromFile"}, {LineKind::real, "gamma"}, {LineKind::real, "psi"},
    {LineKind::real, "betaAnnual"}, {LineKind::real, "cbar"}, {LineKind::integer, "nAgents"},
    {LineKind::real, "wealthLower"}, {LineKind::real, "wealthUpper"}, {LineKind::real, "a_supply"},
    {LineKind::real, "iBarWeight"}};
// The chain's lines: growth factors and their transitions, then the rows of
// idiosyncratic shocks and theirs.
const int growthLine = 20;
const int growthTransitionLine = 21;
const int shocksLine = 22;
const int lastChainLine = 23;

// The yearly moments join four periods, and a standard deviation needs two
// of them: with fewer periods the simulation prints NaN moments.
const int minPeriods = 8;
// A Smolyak grid holds at most 21 variables, one per agent but the last.
const int maxAgents = 22;

// The first word of a number line's value; what follows it after white space
// is a comment.
std::string valueWord(std::string const& value, std::string const& where) {
  const std::string word = firstWord(value);
  if (word.empty()) fatalError(where + "no number after the last \"|\"");
  return word;
}

// An integer line's value must be one whole integer that fits an int: strtol
// would take the start of "2.9" or "3000x" and drop the rest, and cut a long
// to an int.
void checkInteger(std::string const& value, std::string const& where) {
  integerWord(valueWord(value, where), where);
}

// A real line's value is a number as every file's.
void checkReal(std::string const& value, std::string const& where) {
  const std::string word = valueWord(value, where);
  double real = 0.0;
  if (!numberWord(word, real, where)) refuseNotANumber(word, where);
}

// The text after the last "|" of line n; a missing line or one without a
// "|" ends the run, saying what korvat reads.
std::string valueOf(std::string const& line, std::string const& where) {
  const std::string::size_type bar = line.rfind('|');
  if (bar == std::string::npos) fatalError(where + "no \"|\" before the value");
  return line.substr(bar + 1);
}

// A transition matrix on line 21 larger than the growth factors of line 20
// give shows line 20 short of factors: the word that ended its list, if
// any, stands where a number is needed.
void refuseShortGrowthLine(NumberRow const& growth, std::size_t transitions, std::string const& file) {
  const std::size_t factors = growth.numbers.size();
  const std::size_t side = static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(transitions))));
  if (side * side != transitions || side <= factors) return;
  const std::string where = lineRef(file, growthLine);
  if (!growth.stop.empty()) refuseNotANumber(growth.stop, where);
  fatalError(where + countText(factors, "growth factor", "growth factors") + ", but the transition matrix of line "
             + std::to_string(growthTransitionLine) + " is " + std::to_string(side) + " x " + std::to_string(side));
}

std::string gibText(double bytes) {
  std::ostringstream text;
  text << std::setprecision(3) << bytes / gib << " GiB";
  return text.str();
}

void checkChainMemory(int S, std::string const& source) {
  const double bytes = chainMatrices * 8.0 * S * S;
  if (bytes > chainBudget)
    fatalError(source + ": " + std::to_string(S) + " shock states need six " + std::to_string(S) + " x "
               + std::to_string(S) + " matrices (transitions, payoffs and the moments' powers), about "
               + gibText(bytes) + ", more than the budget of " + gibText(chainBudget) + " (at most "
               + std::to_string(maxShockStates()) + " shock states)");
}

// C, A, B, TotInv and V per shock state and agent, QA and QB per shock state,
// all at the given level, and the transform factor tables they share; source
// names where the level comes from.
void checkPolicyMemory(Par_t const& par, int level, std::string const& source) {
  const int N = par.econ.nAgents;
  const double policies = (5.0 * N + 2.0) * par.econ.nShocks;
  const double points = Smolyak::gridPointCount(N - 1, level);
  const double bytes = policyCopies * policies * points * bytesPerGridPoint
                       + Smolyak::transformFactorBytes(N - 1, level);
  if (bytes > policyBudget) {
    std::ostringstream message;
    message << std::fixed << std::setprecision(0) << source << ": " << par.econ.nShocks
            << " shock states with " << N << " agents at level " << level << " give " << policies
            << " policies of " << points << " grid points, about " << gibText(bytes)
            << " in all, more than the budget of " << gibText(policyBudget);
    fatalError(message.str());
  }
}

// A stored value as a message shows it: a word of the file below the
// smallest double, which reads as 0, says so.
std::string shownValue(double value, std::string const& word) {
  return readsAsZero(word) ? shownNumber(word) : numberText(value);
}

// Row i of the bounds from its line. The grid's nodes are spread over the
// box from its bounds and midpoint, so these must be finite, and the lower
// bound below the upper.
void readCheckedBoundLine(TextLines& lines, vmat<double>& bounds, int i) {
  const std::vector<double> numbers = readBoundLine(lines);
  if (!std::isfinite(numbers[1] - numbers[0]) || !std::isfinite((numbers[0] + numbers[1]) * 0.5))
    lines.fault("the bounds must lie a finite distance apart, with a finite midpoint");
  if (!(numbers[0] < numbers[1])) {
    std::istringstream words(lines.text);
    std::string lower, upper;
    words >> lower >> upper;
    lines.fault("the lower bound " + shownValue(numbers[0], lower) + " must be below the upper bound "
                + shownValue(numbers[1], upper));
  }
  bounds(i, 0) = numbers[0];
  bounds(i, 1) = numbers[1];
}

// The extrapolation mode "none" gives no value outside the stored box, so
// that box must cover the run's, of which the first bound line not covering
// it is named; every other mode clamps a point into the box.
void checkModeCoversRun(TextLines const& lines, vmat<double> const& bounds, Par_t const& par) {
  if (firstWord(lines.text) != "none") return;
  const double lower = par.econ.wealthLower;
  const double upper = par.econ.wealthUpper;
  for (int i = 0; i < bounds.getNRows(); ++i)
    if (bounds(i, 0) > lower || bounds(i, 1) < upper)
      fatalError(lineRef(lines.file, 3 + i) + "the bounds " + exactText(bounds(i, 0)) + " and "
                 + exactText(bounds(i, 1)) + " do not cover the run's wealth bounds " + exactText(lower)
                 + " and " + exactText(upper) + " (lines 16 and 17 of the parameter file), and the mode "
                 "\"none\" of line " + std::to_string(lines.number) + " gives no value outside them");
}

// A price must be above 0, as the one-agent guesses are; the point lines of
// table start on line firstLine of path.
void checkStoredPrices(vmat<double> const& table, std::string const& path, int firstLine) {
  const int d = table.getNCols() - 1;
  for (int r = 0; r < table.getNRows(); ++r)
    if (!(table(r, d) > 0.0))
      fatalError(lineRef(path, firstLine + r) + "the price must be above 0, is "
                 + shownValue(table(r, d), wordOfLine(path, firstLine + r, d)));
}

// A stored policy text, line by line before the reader meets it, so that a
// fault names its line: the dimension must be the number of state variables,
// the level must fit the budgets as line 2 of the parameter file does, every
// variable needs its two bounds, and every grid point a line of its
// coordinates and value up to the empty line. How many points the grid of a
// box holds is known exactly only once it is built, which the reader checks;
// here the fewest it can hold.
void checkStoredPolicyText(std::string const& path, Par_t const& par, bool price) {
  const int nAgents = par.econ.nAgents;
  std::ifstream in;
  openPolicyFile(in, path);
  TextLines lines(in, path);
  const int d = readIntegerLine(lines, "dimension");
  if (d != nAgents - 1)
    lines.fault("dimension " + std::to_string(d) + ", but " + std::to_string(nAgents)
                + " agents need policies of dimension " + std::to_string(nAgents - 1));
  const int mu = readIntegerLine(lines, "level");
  if (mu < 0) lines.fault("the level must not be negative");
  Smolyak::checkSizeBudget(d, mu, path + ", lines 1 and 2");
  checkPolicyMemory(par, mu, path + ", line 2");
  vmat<double> bounds(d, 2, 0.0);
  for (int i = 0; i < d; ++i) readCheckedBoundLine(lines, bounds, i);
  lines.next();
  checkModeCoversRun(lines, bounds, par);
  const int firstPointLine = lines.number + 1;
  const vmat<double> table = readPointLines(lines, d);
  if (price) checkStoredPrices(table, path, firstPointLine);
  refuseTextAfterPolicy(lines);
  Smolyak::refuseTooFewPointLines(d, mu, bounds, table, path, firstPointLine);
}

}  // namespace

std::string ParameterText::where(int n) const { return lineRef(file, n); }

std::string ParameterText::word(int n) const { return words[n - 1].empty() ? "empty" : words[n - 1]; }

void ParameterText::require(bool ok, int n, std::string const& rule) const {
  if (!ok) fatalError(where(n) + rule + ", is " + word(n));
}

std::string numberText(double x) {
  std::ostringstream text;
  text << x;
  return text.str();
}

ParameterText checkParameterLines(std::string const& file) {
  std::ifstream in(file.c_str());
  ParameterText text{file, ValueWords()};
  std::string line;
  for (int n = 1; n <= parameterLineCount; ++n) {
    const std::string where = lineRef(file, n);
    if (!readLine(in, line, file, n))
      fatalError(where + "missing; korvat reads " + std::to_string(parameterLineCount)
                 + " lines, the file has " + std::to_string(n - 1));
    const std::string value = valueOf(line, where);
    const LineKind kind = parameterLines[n - 1].kind;
    if (kind == LineKind::integer) checkInteger(value, where);
    if (kind == LineKind::real) checkReal(value, where);
    const bool number = kind == LineKind::integer || kind == LineKind::real;
    text.words[n - 1] = number ? shownNumber(firstWord(value)) : shownWord(firstWord(value));
  }
  return text;
}

int countShockStates(std::string const& file) {
  std::ifstream in(file.c_str());
  std::string line;
  NumberRow growth;
  std::size_t transitions = 0;
  int idiosyncratic = 0;
  for (int n = 1; n <= lastChainLine; ++n) {
    if (!readLine(in, line, file, n))
      fatalError(lineRef(file, n) + "missing; the shock states are counted from lines "
                 + std::to_string(growthLine) + " to " + std::to_string(lastChainLine));
    if (n < growthLine) continue;
    const std::string value = valueOf(line, lineRef(file, n));
    if (n == growthLine) growth = readNumberRow(value, file, n);
    if (n == growthTransitionLine) transitions = readNumberRow(value, file, n).numbers.size();
    if (n == shocksLine) idiosyncratic = 1 + static_cast<int>(std::count(value.begin(), value.end(), ';'));
  }
  refuseShortGrowthLine(growth, transitions, file);
  return static_cast<int>(growth.numbers.size()) * idiosyncratic;
}

// Settings the solver and the moments cannot work with.
void checkRunSettings(Par_t const& par, DerivedFrom const& raw, ParameterText const& text) {
  text.require(par.level >= 0, 2, "level must not be negative");
  text.require(par.tol > 0.0, 4, "tol must be above 0");
  text.require(par.initialPolicyMode == 0 || par.initialPolicyMode == 1, 5,
               "initialPolicyMode must be 0 or 1");
  text.require(std::trunc(raw.nPeriods) >= minPeriods, 6,
               "nPeriods must be at least " + std::to_string(minPeriods)
                   + " (the yearly moments join four periods, and a standard deviation needs two"
                     " years)");
  text.require(par.policyType == "C" || par.policyType == "ABQ" || par.policyType == "TotInv", 7,
               "Policy Type not legit: it must be C, ABQ or TotInv");
}

void checkEconomy(Par_t const& par, DerivedFrom const& raw, ParameterText const& text) {
  const Par_t::econ_t& econ = par.econ;
  // The quarterly discount factor is the yearly one to the power 1/periodsPerYear.
  text.require(raw.periodsPerYear >= 1, 9, "periodsPerYear must be at least 1");
  text.require(econ.psi != 0.0, 12, "psi must be a non-zero number");
  text.require(raw.betaAnnual > 0.0, 13, "betaAnnual must be above 0");
  text.require(econ.nAgents >= 2, 15, "nAgents must be at least 2");
  text.require(econ.nAgents <= maxAgents, 15,
               "nAgents must be at most " + std::to_string(maxAgents) + " (a grid holds at most "
                   + std::to_string(maxAgents - 1) + " wealth variables)");
  const std::string bounds = text.file + ", lines 16 and 17: ";
  const std::string values = ", are " + text.word(16) + " and " + text.word(17);
  if (!(econ.wealthLower < econ.wealthUpper))
    fatalError(bounds + "wealthLower must be below wealthUpper" + values);
  // The grids are spread over the box, so its width must be a number.
  if (!std::isfinite(econ.wealthUpper - econ.wealthLower))
    fatalError(bounds + "wealthLower and wealthUpper must be a finite distance apart" + values);
  // The analytical moments are the policies at wealth 0, which a box without
  // it would give at its nearest edge.
  if (!(econ.wealthLower <= 0.0 && 0.0 <= econ.wealthUpper))
    fatalError(bounds + "wealthLower and wealthUpper must hold wealth 0 between them, where the analytical "
               "moments are taken and the simulation starts" + values);
  text.require(econ.a_supply <= 1e-10, 18,
               "Error: a_supply > 0 isn't implemented anymore: a_supply must be at most 1e-10");
}

// One policy is a grid of dimension nAgents - 1 at the parameter file's
// level; the simulation keeps simulationSeries doubles per period; the chain
// and the policies count the shock states of lines 20 to 23.
void checkSizes(Par_t const& par, double nPeriods, ParameterText const& text) {
  Smolyak::checkSizeBudget(par.econ.nAgents - 1, par.level,
                           text.file + ", lines 2 and 15 (level " + std::to_string(par.level) + ", "
                               + std::to_string(par.econ.nAgents) + " agents)");
  const double bytesPerPeriod = simulationSeries * 8.0;
  const double bytes = bytesPerPeriod * std::trunc(nPeriods);
  if (bytes > simulationBudget)
    fatalError(text.where(6) + "nPeriods " + text.word(6) + " needs about " + gibText(bytes)
               + " for the simulated series, more than the budget of " + gibText(simulationBudget)
               + " (at most " + std::to_string(static_cast<int>(simulationBudget / bytesPerPeriod))
               + " periods)");
  checkChainMemory(par.econ.nShocks, text.file + ", lines 20 to 23");
  checkPolicyMemory(par, par.level, text.file + ", lines 2 and 15");
}

// Every risk aversion must be above 0; the model divides by 1 - gamma.
void checkGammaFile(vec<double> const& gamma) {
  for (int i = 0; i < static_cast<int>(gamma.size()); ++i) {
    if (!(gamma(i) > 0.0))
      fatalError(std::string(gammaFile) + ": the risk aversion of agent " + std::to_string(i)
                 + " must be above 0, is " + shownValue(gamma(i), wordOfFile(gammaFile, i)));
    if (gamma(i) == 1.0)
      fatalError(std::string(gammaFile)
                 + ": a risk aversion of 1 is not supported (the model divides by 1 - gamma)");
  }
}

// The most shock states the chain budget allows.
long long maxShockStates() {
  return static_cast<long long>(std::sqrt(chainBudget / (chainMatrices * 8.0)));
}

void checkShockStateCount(Par_t const& par, int rows) {
  if (rows != par.econ.nShocks)
    fatalError(std::string(shockMatrixFile) + ": has " + countText(rows, "shock state", "shock states")
               + ", lines 20 to 23 of the parameter file give " + std::to_string(par.econ.nShocks));
}

// Every row of the transition matrix must be a probability distribution.
void checkTransitionRows(vmat<double> const& T) {
  for (int s = 0; s < T.getNRows(); ++s) {
    double sum = 0.0;
    for (int t = 0; t < T.getNCols(); ++t) {
      if (!(T(s, t) >= 0.0))
        fatalError(lineRef(transMatrixFile, s + 1) + "holds a negative probability");
      sum += T(s, t);
    }
    if (!(std::fabs(sum - 1.0) <= rowSumTolerance))
      fatalError(lineRef(transMatrixFile, s + 1) + "does not sum to 1");
  }
}

// Every growth factor above 0 and every endowment 1 + shock above cbar, so
// that consumption and the payoffs stay where the utility is defined.
void checkShockMatrix(Par_t const& par) {
  const vmat<double>& shocks = par.sspa.shockMatrix;
  const int N = par.econ.nAgents;
  if (shocks.getNCols() < 1 + N)
    fatalError(std::string(shockMatrixFile) + ": needs 1 + nAgents = " + std::to_string(1 + N)
               + " columns (growth, then one endowment shock per agent), has "
               + std::to_string(shocks.getNCols()));
  for (int s = 0; s < shocks.getNRows(); ++s) {
    const std::string row = lineRef(shockMatrixFile, s + 1);
    if (!(shocks(s, 0) > 0.0))
      fatalError(row + "the growth factor must be above 0, is "
                 + shownValue(shocks(s, 0), wordOfLine(shockMatrixFile, s + 1, 0)));
    for (int i = 0; i < N; ++i)
      if (!(1.0 + shocks(s, 1 + i) > par.econ.cbar))
        fatalError(row + "the endowment of agent " + std::to_string(i) + ", 1 + "
                   + numberText(shocks(s, 1 + i)) + ", must be above cbar "
                   + numberText(par.econ.cbar));
  }
}

// The moments' wealth boundaries take shock state i for agent i when the risk
// aversions are per agent, and shock states 0, 1 and S-1 otherwise.
void checkShockCount(Par_t const& par, ParameterText const& text) {
  const int S = par.econ.nShocks;
  const std::string has = text.file + ", lines " + std::to_string(growthLine) + " to "
                          + std::to_string(lastChainLine) + ": " + countText(S, "shock state", "shock states");
  if (par.econ.gammaFromFile && S < par.econ.nAgents - 1)
    fatalError(has + "; with the risk aversions of " + gammaFile
               + " (line 10) the wealth boundaries of the moments need at least nAgents - 1 = "
               + std::to_string(par.econ.nAgents - 1));
  if (!par.econ.gammaFromFile && S < 2)
    fatalError(has + "; the wealth boundaries of the moments need at least 2");
}

void checkPayoffs(const char* path, vmat<double> const& payoffs) {
  for (int s = 0; s < payoffs.getNRows(); ++s)
    for (int t = 0; t < payoffs.getNCols(); ++t)
      if (!(payoffs(s, t) > 0.0))
        fatalError(lineRef(path, s + 1) + "the payoff on the transition to shock state " + std::to_string(t)
                   + " must be above 0, is " + shownValue(payoffs(s, t), wordOfLine(path, s + 1, t)));
}

void checkGuessesPositive(std::string const& path, vec<double> const& guesses, const char* what) {
  for (int s = 0; s < static_cast<int>(guesses.size()); ++s)
    if (!(guesses(s) > 0.0))
      fatalError(path + ", shock state " + std::to_string(s) + ": the " + what
                 + " must be above 0, is " + shownValue(guesses(s), wordOfFile(path, s)));
}

void checkStoredPolicies(Par_t const& par) {
  const int N = par.econ.nAgents;
  for (int s = 0; s < par.econ.nShocks; ++s) {
    for (int a = 0; a < N; ++a)
      for (const char* kind : {"C", "A", "B", "V"})
        checkStoredPolicyText(policyPath("input/pol/", kind, s, a), par, false);
    for (const char* kind : {"QA", "QB"})
      checkStoredPolicyText(policyPath("input/pol/", kind, s, -1), par, true);
  }
}
