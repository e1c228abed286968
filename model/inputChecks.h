#ifndef INPUTCHECKS_H
#define INPUTCHECKS_H

#include <array>
#include <string>

#include "mainKorvat.h"
#include "vec.h"
#include "vmat.h"

// What korvat accepts of its input files, and the budgets of what a run may
// hold: the first fault found ends the run with one line naming the file and
// its line. A number is what numberWord takes, in every file.

inline const char* const gammaFile = "input/gamma.in";
inline const char* const shockMatrixFile = "output/shockMatrix.in";
inline const char* const transMatrixFile = "output/transMatrix.in";
inline const char* const payoffStockFile = "output/p_a.in";
inline const char* const payoffBondFile = "output/p_b.in";
inline const char* const oneAgentValueFile = "output/lucasOneAgent_V.in";

// Parameter-file values that only serve to derive others.
struct DerivedFrom {
  double nPeriods;
  int periodsPerYear;
  double gammaDefault;
  double betaAnnual;
};

// The number of parameter lines that hold korvat's own values.
const int parameterLineCount = 19;
using ValueWords = std::array<std::string, parameterLineCount>;

// The parameter file's name and its values as written: a refused value names
// its line and shows what the line holds.
struct ParameterText {
  std::string file;
  ValueWords words;

  std::string where(int n) const;
  std::string word(int n) const;
  // Ends the run unless ok: "<file>, line <n>: <rule>, is <value>".
  void require(bool ok, int n, std::string const& rule) const;
};

// A number as a message shows it: six significant digits.
std::string numberText(double x);

// Checks that the line readers will meet 19 lines, each ending with LF or
// CR LF and holding a "|", and one whole number on every number line.
ParameterText checkParameterLines(std::string const& file);
// The shock states of the chain of lines 20 to 23, as the generator script
// builds it: one per growth factor of line 20 times one per row (separated
// by ";") of line 22. A line 20 that the transitions of line 21 show short
// is refused.
int countShockStates(std::string const& file);
void checkRunSettings(Par_t const& par, DerivedFrom const& raw, ParameterText const& text);
void checkEconomy(Par_t const& par, DerivedFrom const& raw, ParameterText const& text);
// The grids, the simulation, the chain and the policies within their budgets,
// each blamed on the parameter lines that set it.
void checkSizes(Par_t const& par, double nPeriods, ParameterText const& text);
void checkGammaFile(vec<double> const& gamma);

// Every one-agent price or value (what) above 0: the message names the file
// and the shock state.
void checkGuessesPositive(std::string const& path, vec<double> const& guesses, const char* what);

long long maxShockStates();
// The shock states that lines 20 to 23 give are as many as the moments need.
void checkShockCount(Par_t const& par, ParameterText const& text);
// The chain has the shock states that the parameter file's lines 20 to 23 give.
void checkShockStateCount(Par_t const& par, int rows);
void checkShockMatrix(Par_t const& par);
void checkTransitionRows(vmat<double> const& T);
// Every payoff of a chain file above 0: the stock pays a dividend, the bond
// a unit of consumption; a fault names the file and the row's line.
void checkPayoffs(const char* path, vmat<double> const& payoffs);

// With stored initial policies, before anything is built: every file, in the
// order they are read, is a regular file and holds a policy text of one
// variable per agent but the last, with a level within the size budget as
// line 2's, finite bounds with the lower below the upper (covering the run's
// box where the mode is "none", which gives no value outside them), and
// exactly one point line of coordinates and value per grid point; a fault
// names the file and its line.
void checkStoredPolicies(Par_t const& par);

#endif
