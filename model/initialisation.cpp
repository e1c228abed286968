#include "initialisation.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include <log4cpp/Category.hh>

#include "checkedWrite.h"
#include "fatalError.h"
#include "initialPolicy.h"
#include "payoff.h"
#include "supportFunctions.h"

initialPolicy* pIP = nullptr;

namespace {

// Parameter-file values that only serve to derive others.
struct DerivedFrom {
  double nPeriods;
  int periodsPerYear;
  double gammaDefault;
  double betaAnnual;
};

const char* const gammaFile = "input/gamma.in";
const char* const shockMatrixFile = "output/shockMatrix.in";
const char* const transMatrixFile = "output/transMatrix.in";
const char* const payoffStockFile = "output/p_a.in";
const char* const payoffBondFile = "output/p_b.in";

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
// A number of a chain or guess file at full precision with its blanks takes
// under 30 bytes; a file beyond this allowance holds far more than numbers.
const double bytesPerNumber = 128.0;
const double spareFileBytes = 4096.0;
// Rows of the transition matrix must sum to 1. The generator scripts hold each
// factor of the chain to 1e-10; the rows of their product can add those errors.
const double rowSumTolerance = 1e-8;

// Reads one line; false when it holds no "|", otherwise the text after the last one.
bool valueText(std::ifstream& in, std::string& text) {
  std::string line;
  std::getline(in, line);
  const std::string::size_type bar = line.rfind('|');
  if (bar == std::string::npos) return false;
  text = line.substr(bar + 1);
  return true;
}

// What each of the parameter lines 1 to 19 holds after its last "|", and the
// name a message gives its value.
enum class LineKind { title, integer, real, text };
struct ParameterLine {
  LineKind kind;
  const char* name;
};
const int parameterLineCount = 19;
const ParameterLine parameterLines[parameterLineCount] = {
    {LineKind::title, "title"}, {LineKind::integer, "level"}, {LineKind::integer, "maxIter"},
    {LineKind::real, "tol"}, {LineKind::integer, "initialPolicyMode"}, {LineKind::real, "nPeriods"},
    {LineKind::text, "policyType"}, {LineKind::integer, "cleanUp"}, {LineKind::integer, "periodsPerYear"},
    {LineKind::integer, "gammaFromFile"}, {LineKind::real, "gamma"}, {LineKind::real, "psi"},
    {LineKind::real, "betaAnnual"}, {LineKind::real, "cbar"}, {LineKind::integer, "nAgents"},
    {LineKind::real, "wealthLower"}, {LineKind::real, "wealthUpper"}, {LineKind::real, "a_supply"},
    {LineKind::real, "iBarWeight"}};

// The yearly moments join four periods, and a standard deviation needs two
// of them: with fewer periods the simulation prints NaN moments.
const int minPeriods = 8;
// A Smolyak grid holds at most 21 variables, one per agent but the last.
const int maxAgents = 22;

std::string trimmed(std::string const& text) {
  std::string::size_type first = 0;
  std::string::size_type last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// The text with every byte outside printable ASCII written as \xHH, so that a
// message shows what the file holds.
std::string printable(std::string const& text) {
  std::string shown;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown;
}

// The first word of text: what follows its leading white space, up to the next.
std::string firstWord(std::string const& text) {
  std::string::size_type first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  std::string::size_type last = first;
  while (last < text.size() && !std::isspace(static_cast<unsigned char>(text[last]))) ++last;
  return text.substr(first, last - first);
}

// Where a fault of the parameter file lies: "<file>, line <n>: ".
std::string lineRef(std::string const& file, int n) {
  return file + ", line " + std::to_string(n) + ": ";
}

// strtol reads a long, which the integer reader would cut to an int silently.
bool fitsInt(std::string const& text) {
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
}

// The value of a number line must be one whole number, then white space or
// the end of the line: the readers would take the start of "2.9", "-0,5" or
// "3000x" and drop the rest. Integers must fit an int, reals be finite.
void checkNumber(std::string const& value, ParameterLine const& line, std::string const& where) {
  const char* start = value.c_str();
  char* end = nullptr;
  const bool integer = line.kind == LineKind::integer;
  const double real = integer ? std::strtol(start, &end, 10) : std::strtod(start, &end);
  if (end == start) fatalError(where + "no number after the last \"|\"");
  const std::string word = printable(firstWord(value));
  // The readers stop at a NUL byte, which the line may hold before its end.
  if (end != start + value.size() && !std::isspace(static_cast<unsigned char>(*end)))
    fatalError(where + word + (integer ? " is not an integer" : " is not a number")
               + " (a number ends at white space or at the end of the line)");
  if (integer && !fitsInt(value))
    fatalError(where + word + " does not fit an integer (-2147483648 to 2147483647)");
  if (!std::isfinite(real)) fatalError(where + line.name + " must be a finite number, is " + word);
}

// The values of lines 1 to 19 as written, for the messages that quote them.
using ValueWords = std::array<std::string, parameterLineCount>;

// Checks that the line readers will meet 19 lines, each ending with LF or
// CR LF and holding a "|", and one whole number on every number line; a
// fault ends the run naming the line. Returns the value of each line as written.
ValueWords checkParameterLines(std::string const& file) {
  std::ifstream in(file.c_str());
  ValueWords words;
  std::string line;
  for (int n = 1; n <= parameterLineCount; ++n) {
    const std::string where = lineRef(file, n);
    if (!std::getline(in, line))
      fatalError(where + "missing; korvat reads " + std::to_string(parameterLineCount)
                 + " lines, the file has " + std::to_string(n - 1));
    const std::string::size_type cr = line.find('\r');
    if (cr != std::string::npos && cr + 1 != line.size())
      fatalError(where + "a carriage return alone ends a line; the lines must end with LF or CR LF");
    const std::string::size_type bar = line.rfind('|');
    if (bar == std::string::npos) fatalError(where + "no \"|\" before the value");
    const std::string value = line.substr(bar + 1);
    const ParameterLine& kind = parameterLines[n - 1];
    if (kind.kind == LineKind::integer || kind.kind == LineKind::real) {
      checkNumber(value, kind, where);
      words[n - 1] = printable(firstWord(value));
    } else {
      words[n - 1] = printable(trimmed(value));
    }
  }
  return words;
}

// The parameter file's name and its values as written: a refused value names
// its line and shows what the line holds.
struct ParameterText {
  std::string file;
  ValueWords words;

  std::string where(int n) const { return lineRef(file, n); }
  std::string word(int n) const { return words[n - 1].empty() ? "empty" : words[n - 1]; }
  // Ends the run unless ok: "<file>, line <n>: <rule>, is <value>".
  void require(bool ok, int n, std::string const& rule) const {
    if (!ok) fatalError(where(n) + rule + ", is " + word(n));
  }
};

void readParameterLines(std::ifstream& in, Par_t& par, DerivedFrom& raw) {
  nextValueInt(in);
  par.level = nextValueInt(in);
  par.maxIter = nextValueInt(in);
  par.tol = nextValueDouble(in);
  par.initialPolicyMode = nextValueInt(in);
  raw.nPeriods = nextValueDouble(in);
  par.policyType = nextValueString(in);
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
  text.require(econ.a_supply <= 1e-10, 18,
               "Error: a_supply > 0 isn't implemented anymore: a_supply must be at most 1e-10");
}

std::string gibText(double bytes) {
  std::ostringstream text;
  text << std::setprecision(3) << bytes / gib << " GiB";
  return text.str();
}

// One policy is a grid of dimension nAgents - 1 at the parameter file's
// level; the simulation keeps simulationSeries doubles per period.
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
}

// A number as a message shows it: six significant digits.
std::string numberText(double x) {
  std::ostringstream text;
  text << x;
  return text.str();
}

// Every risk aversion must be above 0; the model divides by 1 - gamma.
void checkGammaFile(vec<double> const& gamma) {
  for (int i = 0; i < static_cast<int>(gamma.size()); ++i) {
    if (!(gamma(i) > 0.0))
      fatalError(std::string(gammaFile) + ": the risk aversion of agent " + std::to_string(i)
                 + " must be above 0, is " + numberText(gamma(i)));
    if (gamma(i) == 1.0)
      fatalError(std::string(gammaFile)
                 + ": a risk aversion of 1 is not supported (the model divides by 1 - gamma)");
  }
}

void setGamma(Par_t::econ_t& econ, double gammaDefault, ParameterText const& text) {
  if (econ.gammaFromFile) {
    std::ifstream in;
    openNumberFile(in, gammaFile);
    in >> econ.gamma;
    if (static_cast<int>(econ.gamma.size()) != econ.nAgents)
      fatalError("gamma.in has wrong format or number of entries -- abort()");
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
  for (int i = 0; i < econ.nAgents; ++i)
    if (econ.rho(i) == 1.0)
      fatalError(text.where(12) + "psi = 1 gives an inverse elasticity of 1, which is not supported"
                                  " (the model divides by 1 - rho)");
}

// The most shock states the chain budget allows.
long long maxShockStates() {
  return static_cast<long long>(std::sqrt(chainBudget / (chainMatrices * 8.0)));
}

// The numbers of one matrix row; every word must be a finite number whole.
std::vector<double> rowNumbers(std::string const& line, std::string const& where) {
  std::istringstream words(line);
  std::vector<double> numbers;
  for (std::string word; words >> word;) {
    std::istringstream text(word);
    double x = 0.0;
    if (!(text >> x) || !text.eof())
      fatalError(where + ": number " + std::to_string(numbers.size() + 1) + " is not a finite number");
    numbers.push_back(x);
  }
  return numbers;
}

// One matrix per chain file: rows of finite numbers up to the first blank
// line, then nothing but blank lines.
void readMatrixFile(std::ifstream& in, const char* path, vmat<double>& m) {
  openNumberFile(in, path);
  std::vector<std::vector<double> > rows;
  std::string line;
  while (std::getline(in, line) && !trimmed(line).empty())
    rows.push_back(rowNumbers(line, std::string(path) + ": row " + std::to_string(rows.size())));
  if (rows.empty()) fatalError(std::string(path) + ": no matrix row before the first blank line");
  for (int lineNo = static_cast<int>(rows.size()) + 2; std::getline(in, line); ++lineNo)
    if (!trimmed(line).empty())
      fatalError(std::string(path) + ": line " + std::to_string(lineNo)
                 + " follows the blank line that ends the matrix, but is not blank");
  in.close();
  m.resize(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < m.getNRows(); ++i) {
    if (rows[i].size() != rows[0].size())
      fatalError(std::string(path) + ": row " + std::to_string(i) + " holds "
                 + std::to_string(rows[i].size()) + (rows[i].size() == 1 ? " number" : " numbers")
                 + ", row 0 holds " + std::to_string(rows[0].size()));
    for (int j = 0; j < m.getNCols(); ++j) m(i, j) = rows[i][j];
  }
}

std::string shapeText(vmat<double> const& m) {
  return std::to_string(m.getNRows()) + " x " + std::to_string(m.getNCols());
}

void checkSquare(vmat<double> const& m, const char* path, int S) {
  if (m.getNRows() != S || m.getNCols() != S)
    fatalError(std::string(path) + ": must be " + std::to_string(S) + " x " + std::to_string(S)
               + " (one row and column per shock state), is " + shapeText(m));
}

// Every row of the transition matrix must be a probability distribution.
void checkTransitionRows(vmat<double> const& T) {
  for (int s = 0; s < T.getNRows(); ++s) {
    double sum = 0.0;
    for (int t = 0; t < T.getNCols(); ++t) {
      if (!(T(s, t) >= 0.0))
        fatalError(std::string(transMatrixFile) + ": row " + std::to_string(s)
                   + " holds a negative or invalid probability");
      sum += T(s, t);
    }
    if (!(std::fabs(sum - 1.0) <= rowSumTolerance))
      fatalError(std::string(transMatrixFile) + ": row " + std::to_string(s) + " does not sum to 1");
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
    const std::string row = std::string(shockMatrixFile) + ": row " + std::to_string(s);
    if (!(shocks(s, 0) > 0.0))
      fatalError(row + ": the growth factor " + numberText(shocks(s, 0)) + " must be above 0");
    for (int i = 0; i < N; ++i)
      if (!(1.0 + shocks(s, 1 + i) > par.econ.cbar))
        fatalError(row + ": the endowment of agent " + std::to_string(i) + ", 1 + "
                   + numberText(shocks(s, 1 + i)) + ", must be above cbar "
                   + numberText(par.econ.cbar));
  }
}

// The moments' wealth boundaries take shock state i for agent i when the risk
// aversions are per agent, and shock states 0, 1 and S-1 otherwise.
void checkShockCount(Par_t const& par) {
  const int S = par.econ.nShocks;
  const std::string has = std::string(shockMatrixFile) + ": has " + std::to_string(S)
                          + (S == 1 ? " shock state" : " shock states");
  if (par.econ.gammaFromFile && S < par.econ.nAgents - 1)
    fatalError(has + "; with the risk aversions of " + gammaFile
               + " the wealth boundaries of the moments need at least nAgents - 1 = "
               + std::to_string(par.econ.nAgents - 1));
  if (!par.econ.gammaFromFile && S < 2)
    fatalError(has + "; the wealth boundaries of the moments need at least 2");
}

void checkChainMemory(int S) {
  const double bytes = chainMatrices * 8.0 * S * S;
  if (bytes > chainBudget)
    fatalError(std::string(shockMatrixFile) + ": " + std::to_string(S) + " shock states need six "
               + std::to_string(S) + " x " + std::to_string(S)
               + " matrices (transitions, payoffs and the moments' powers), about " + gibText(bytes)
               + ", more than the budget of " + gibText(chainBudget) + " (at most "
               + std::to_string(maxShockStates()) + " shock states)");
}

// Reads one of the square chain files after its size is known to fit S x S numbers.
void readSquareMatrix(std::ifstream& in, const char* path, vmat<double>& m, int S) {
  const std::string shape = std::to_string(S) + " x " + std::to_string(S) + " numbers";
  refuseIfOversized(path, static_cast<double>(S) * S, shape);
  readMatrixFile(in, path, m);
  checkSquare(m, path, S);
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

void setEndowments(Par_t& par) {
  Par_t::sspa_t& sspa = par.sspa;
  const int S = par.econ.nShocks;
  const int N = par.econ.nAgents;
  sspa.idio.resize(S, N);
  sspa.y.resize(S, N);
  for (int s = 0; s < S; ++s) {
    for (int i = 0; i < N; ++i) {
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
  std::ofstream out(path);
  checkWritten(out, path);
  writeMatrixBlock(out, "Par.sspa.p_a", sspa.p_a);
  writeMatrixBlock(out, "Par.sspa.p_b", sspa.p_b);
  out << "Par.sspa.g" << std::endl << sspa.g << std::endl << std::endl << std::endl << std::endl;
  writeMatrixBlock(out, "Par.sspa.y", sspa.y);
  out << "Par.sspa.T" << std::endl << sspa.T << std::endl;
  closeChecked(out, path);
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
    box.resize(N - 1, 2);
    vec<double>& x0 = par.sspa.x0(s);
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

Smolyak samplePolicy(initialPolicy& ip, Par_t const& par, const char* name, int s, int a) {
  ip.shock = s;
  ip.agent = a;
  ip.policy = name;
  return Smolyak(fun, par.econ.nAgents - 1, par.level, par.sspa.domain(s), true, "constant");
}

// A FIFO or a device would block the open or never end; a directory would
// read as an empty file.
void openPolicyFile(std::ifstream& in, std::string const& path) {
  refuseIfNotRegularFile(path);
  in.open(path.c_str());
  if (!in.is_open()) fatalError("read in of Policy failed --- cannot open " + path);
}

// The lines of one stored policy file, counted from 1 as an editor shows them.
struct PolicyLines {
  explicit PolicyLines(std::string const& path) : path(path), number(0) { openPolicyFile(in, path); }
  bool next() {
    ++number;
    return static_cast<bool>(std::getline(in, text));
  }
  [[noreturn]] void fault(std::string const& what) const {
    fatalError(path + ", line " + std::to_string(number) + ": " + what);
  }
  std::string path;
  std::ifstream in;
  std::string text;
  int number;
};

int integerLine(PolicyLines& lines, const char* what) {
  lines.next();
  std::istringstream text(lines.text);
  int value = 0;
  if (!(text >> value)) lines.fault(std::string("the ") + what + " must be an integer");
  return value;
}

// The numbers the line starts with, read as the vector reader reads them.
std::vector<double> leadingNumbers(std::string const& line) {
  std::istringstream text(line);
  std::vector<double> numbers;
  for (double x = 0.0; text >> x;) numbers.push_back(x);
  return numbers;
}

// Row i of the bounds from its line. The grid's nodes are spread over the
// box from its bounds and midpoint, so these must be finite.
void readBoundLine(PolicyLines& lines, vmat<double>& bounds, int i) {
  lines.next();
  const std::vector<double> numbers = leadingNumbers(lines.text);
  if (numbers.size() != 2)
    lines.fault("a bound line needs 2 numbers, holds " + std::to_string(numbers.size()));
  if (!std::isfinite(numbers[1] - numbers[0]) || !std::isfinite((numbers[0] + numbers[1]) * 0.5))
    lines.fault("the bounds must lie a finite distance apart, with a finite midpoint");
  bounds(i, 0) = numbers[0];
  bounds(i, 1) = numbers[1];
}

// A stored policy text, line by line before the reader meets it, so that a
// fault names its line: the dimension must be the number of state variables,
// the level must fit the budgets as line 2 of the parameter file does, every
// variable needs its two bounds, and every grid point a line of its
// coordinates and value up to the empty line.
void checkStoredPolicyText(std::string const& path, Par_t const& par) {
  const int nAgents = par.econ.nAgents;
  PolicyLines lines(path);
  const int d = integerLine(lines, "dimension");
  if (d != nAgents - 1)
    lines.fault("dimension " + std::to_string(d) + ", but " + std::to_string(nAgents)
                + " agents need policies of dimension " + std::to_string(nAgents - 1));
  const int mu = integerLine(lines, "level");
  if (mu < 0) lines.fault("the level must not be negative");
  Smolyak::checkSizeBudget(d, mu, path + ", lines 1 and 2");
  checkPolicyMemory(par, mu, path + ", line 2");
  vmat<double> bounds(d, 2, 0.0);
  for (int i = 0; i < d; ++i) readBoundLine(lines, bounds, i);
  lines.next();
  int points = 0;
  while (lines.next() && !lines.text.empty()) {
    const int count = static_cast<int>(leadingNumbers(lines.text).size());
    if (count < d + 1)
      lines.fault("a point line needs " + std::to_string(d + 1) + " numbers (" + std::to_string(d)
                  + (d == 1 ? " coordinate" : " coordinates") + " and the value), holds "
                  + std::to_string(count));
    ++points;
  }
  if (points == 0) lines.fault("no point line");
  const double gridPoints = Smolyak::leastGridPointCount(d, mu, bounds);
  if (points < gridPoints)
    lines.fault("the policy text has " + std::to_string(points) + " point lines for "
                + std::to_string(static_cast<long long>(gridPoints)) + " grid points");
}

void registerPolicy(initialPolicy& ip) { fun(vec<double>(2, 0.0), &ip); }

// Samples one per-agent policy of every shock state into target.
void initialiseAgentPolicy(Par_t const& par, const char* name, vmat<Smolyak>& target) {
  initialPolicy ip(par);
  registerPolicy(ip);
  for (int s = 0; s < par.econ.nShocks; ++s)
    for (int a = 0; a < par.econ.nAgents; ++a) target(s, a) = samplePolicy(ip, par, name, s, a);
}

}  // namespace

void openNumberFile(std::ifstream& in, std::string const& path) {
  refuseIfNotRegularFile(path);
  in.open(path.c_str());
  if (!in.is_open()) fatalError(path + ": cannot be opened");
  double first;
  if (!(in >> first)) fatalError(path + ": does not start with a number");
  in.seekg(0);
}

int nextValueInt(std::ifstream& in) {
  std::string text;
  if (!valueText(in, text)) return -1;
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
  refuseIfNotRegularFile(fileName);
  std::ifstream in(fileName.c_str());
  if (!in.is_open()) fatalError("Unable to open parameter file: " + fileName);
  const ParameterText text{fileName, checkParameterLines(fileName)};
  DerivedFrom raw;
  readParameterLines(in, par, raw);
  in.close();
  checkRunSettings(par, raw, text);
  checkEconomy(par, raw, text);
  checkSizes(par, raw.nPeriods, text);
  par.nPeriods = static_cast<int>(raw.nPeriods);
  par.econ.beta = vec<double>(par.econ.nAgents, std::pow(raw.betaAnnual, 1.0 / raw.periodsPerYear));
  setGamma(par.econ, raw.gammaDefault, text);
  setRho(par.econ, text);
  par.econ.u = u;
  par.econ.uP = uP;
}

void refuseIfOversized(std::string const& path, double numbers, std::string const& what) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;
  const double allowed = numbers * bytesPerNumber + spareFileBytes;
  if (info.st_size > allowed) {
    std::ostringstream message;
    message << std::fixed << std::setprecision(0) << path << ": " << static_cast<double>(info.st_size)
            << " bytes, more than " << what << " can take (at most " << allowed << " bytes)";
    fatalError(message.str());
  }
}

void setParameters(Par_t& par) {
  Par_t::sspa_t& sspa = par.sspa;
  const int N = par.econ.nAgents;
  std::ifstream in;
  refuseIfOversized(shockMatrixFile, static_cast<double>(maxShockStates()) * (1 + N),
                    std::to_string(maxShockStates()) + " rows (the most shock states) of 1 + nAgents = "
                        + std::to_string(1 + N) + " numbers");
  readMatrixFile(in, shockMatrixFile, sspa.shockMatrix);
  const int S = sspa.shockMatrix.getNRows();
  par.econ.nShocks = S;
  checkShockMatrix(par);
  checkShockCount(par);
  checkChainMemory(S);
  checkPolicyMemory(par, par.level, shockMatrixFile);
  readSquareMatrix(in, transMatrixFile, sspa.T, S);
  checkTransitionRows(sspa.T);
  readSquareMatrix(in, payoffStockFile, sspa.p_a, S);
  readSquareMatrix(in, payoffBondFile, sspa.p_b, S);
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
  std::string path = dir + kind + "_" + std::to_string(shock);
  if (agent >= 0) path += "_" + std::to_string(agent);
  return path + ".pol";
}

void readPolicy(Smolyak& target, std::string name, int shock, int agent) {
  const std::string path = policyPath("input/pol/", name, shock, agent);
  std::ifstream in;
  openPolicyFile(in, path);
  const FatalErrorSource source(path);
  in >> target;
}

void checkStoredPolicies(Par_t const& par) {
  const int N = par.econ.nAgents;
  for (int s = 0; s < par.econ.nShocks; ++s) {
    for (int a = 0; a < N; ++a)
      for (const char* kind : {"C", "A", "B", "V"})
        checkStoredPolicyText(policyPath("input/pol/", kind, s, a), par);
    for (const char* kind : {"QA", "QB"})
      checkStoredPolicyText(policyPath("input/pol/", kind, s, -1), par);
  }
}

double fun(vec<double> const& x, void* context) {
  if (context != nullptr) {
    pIP = static_cast<initialPolicy*>(context);
    return std::numeric_limits<double>::quiet_NaN();
  }
  return (*pIP)(x);
}

void initialisePolicyC(Par_t const& par, vmat<Smolyak>& C) { initialiseAgentPolicy(par, "C", C); }

void initialisePolicyABQ(Par_t const& par, vmat<Smolyak>& A, vmat<Smolyak>& B, vec<Smolyak>& QA,
                         vec<Smolyak>& QB) {
  initialPolicy ip(par);
  registerPolicy(ip);
  for (int s = 0; s < par.econ.nShocks; ++s) {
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
