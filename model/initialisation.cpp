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

// Every risk aversion must be above 0; the model divides by 1 - gamma.
void checkGammaFile(vec<double> const& gamma) {
  for (int i = 0; i < static_cast<int>(gamma.size()); ++i) {
    if (!(gamma(i) > 0.0)) {
      std::ostringstream value;
      value << gamma(i);
      fatalError(std::string(gammaFile) + ": the risk aversion of agent " + std::to_string(i)
                 + " must be above 0, is " + value.str());
    }
    if (gamma(i) == 1.0)
      fatalError(std::string(gammaFile)
                 + ": a risk aversion of 1 is not supported (the model divides by 1 - gamma)");
  }
}

void setGamma(Par_t::econ_t& econ, double gammaDefault, ParameterText const& text) {
  if (econ.gammaFromFile) {
    refuseIfNotRegularFile(gammaFile);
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

void readMatrixFile(std::ifstream& in, const char* path, vmat<double>& m) {
  openNumberFile(in, path);
  in >> m;
  in.close();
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
    if (!(std::fabs(sum - 1.0) <= 1e-8))
      fatalError(std::string(transMatrixFile) + ": row " + std::to_string(s) + " does not sum to 1");
  }
}

void checkShockProcess(Par_t const& par) {
  const Par_t::sspa_t& sspa = par.sspa;
  const int N = par.econ.nAgents;
  if (sspa.shockMatrix.getNCols() < 1 + N)
    fatalError(std::string(shockMatrixFile) + ": needs 1 + nAgents = " + std::to_string(1 + N)
               + " columns (growth, then one endowment shock per agent), has "
               + std::to_string(sspa.shockMatrix.getNCols()));
  checkSquare(sspa.T, transMatrixFile, par.econ.nShocks);
  checkSquare(sspa.p_a, payoffStockFile, par.econ.nShocks);
  checkSquare(sspa.p_b, payoffBondFile, par.econ.nShocks);
  checkTransitionRows(sspa.T);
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

// C, A, B, TotInv and V per shock state and agent, QA and QB per shock state,
// and the transform factor tables they share.
void checkPolicyMemory(Par_t const& par) {
  const int N = par.econ.nAgents;
  const double policies = (5.0 * N + 2.0) * par.econ.nShocks;
  const double points = Smolyak::gridPointCount(N - 1, par.level);
  const double bytes = policyCopies * policies * points * bytesPerGridPoint
                       + Smolyak::transformFactorBytes(N - 1, par.level);
  if (bytes > policyBudget) {
    std::ostringstream message;
    message << std::fixed << std::setprecision(0) << shockMatrixFile << ": " << par.econ.nShocks
            << " shock states with " << N << " agents at level " << par.level << " give " << policies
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

// The lines of one stored policy file, counted from 1 as an editor shows them.
struct PolicyLines {
  explicit PolicyLines(std::string const& path) : path(path), in(path.c_str()), number(0) {
    if (!in.is_open()) fatalError("read in of Policy failed --- cannot open " + path);
  }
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

// How many numbers the line starts with, read as the vector reader reads them.
int leadingNumbers(std::string const& line) {
  std::istringstream text(line);
  double x = 0.0;
  int count = 0;
  while (text >> x) ++count;
  return count;
}

// A stored policy text, line by line before the reader meets it, so that a
// fault names its line: the dimension must be the number of state variables,
// the grid must fit the budget, every variable needs its two bounds, and
// every point line its coordinates and value up to the empty line.
void checkStoredPolicyText(std::string const& path, int nAgents) {
  PolicyLines lines(path);
  const int d = integerLine(lines, "dimension");
  if (d != nAgents - 1)
    lines.fault("dimension " + std::to_string(d) + ", but " + std::to_string(nAgents)
                + " agents need policies of dimension " + std::to_string(nAgents - 1));
  const int mu = integerLine(lines, "level");
  if (mu < 0) lines.fault("the level must not be negative");
  Smolyak::checkSizeBudget(d, mu, path + ", lines 1 and 2");
  for (int i = 0; i < d; ++i) {
    lines.next();
    const int count = leadingNumbers(lines.text);
    if (count != 2) lines.fault("a bound line needs 2 numbers, holds " + std::to_string(count));
  }
  lines.next();
  int points = 0;
  while (lines.next() && !lines.text.empty()) {
    const int count = leadingNumbers(lines.text);
    if (count < d + 1)
      lines.fault("a point line needs " + std::to_string(d + 1) + " numbers (" + std::to_string(d)
                  + (d == 1 ? " coordinate" : " coordinates") + " and the value), holds "
                  + std::to_string(count));
    ++points;
  }
  if (points == 0) lines.fault("no point line");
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

void setParameters(Par_t& par) {
  Par_t::sspa_t& sspa = par.sspa;
  std::ifstream in;
  readMatrixFile(in, shockMatrixFile, sspa.shockMatrix);
  readMatrixFile(in, transMatrixFile, sspa.T);
  par.econ.nShocks = sspa.shockMatrix.getNRows();
  sspa.g.resize(par.econ.nShocks);
  for (int s = 0; s < par.econ.nShocks; ++s) sspa.g(s) = sspa.shockMatrix(s, 0);
  readMatrixFile(in, payoffStockFile, sspa.p_a);
  readMatrixFile(in, payoffBondFile, sspa.p_b);
  checkShockProcess(par);
  checkShockCount(par);
  checkPolicyMemory(par);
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
  std::ifstream in(path.c_str());
  if (!in.is_open()) fatalError("read in of Policy failed --- cannot open " + path);
  const FatalErrorSource source(path);
  in >> target;
}

void checkStoredPolicies(Par_t const& par) {
  const int N = par.econ.nAgents;
  for (int s = 0; s < par.econ.nShocks; ++s) {
    for (int a = 0; a < N; ++a)
      for (const char* kind : {"C", "A", "B", "V"})
        checkStoredPolicyText(policyPath("input/pol/", kind, s, a), N);
    for (const char* kind : {"QA", "QB"}) checkStoredPolicyText(policyPath("input/pol/", kind, s, -1), N);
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
