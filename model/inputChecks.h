#ifndef INPUTCHECKS_H
#define INPUTCHECKS_H

#include <array>
#include <fstream>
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

std::string trimmed(std::string const& text);
// A number as a message shows it: six significant digits.
std::string numberText(double x);

// Checks that the line readers will meet 19 lines, each ending with LF or
// CR LF and holding a "|", and one whole number on every number line.
ParameterText checkParameterLines(std::string const& file);
// The shock states of the chain of lines 20 to 23, as the generator script
// builds it: one per growth factor of line 20 times one per row (separated
// by ";") of line 22.
int countShockStates(std::string const& file);
void checkRunSettings(Par_t const& par, DerivedFrom const& raw, ParameterText const& text);
void checkEconomy(Par_t const& par, DerivedFrom const& raw, ParameterText const& text);
// The grids, the simulation, the chain and the policies within their budgets,
// each blamed on the parameter lines that set it.
void checkSizes(Par_t const& par, double nPeriods, ParameterText const& text);
void checkGammaFile(vec<double> const& gamma);

// Opens path on in for one of the number readers. A missing file, one that is
// not a regular file (a FIFO or a device would block or never end), or one
// that does not start with a number, ends the run with a message naming the
// file, which the readers themselves cannot give.
void openNumberFile(std::ifstream& in, std::string const& path);
// Ends the run when path is larger than what (the given number of numbers)
// can take; a missing or irregular path is left to openNumberFile, which
// names it. Called before the file is opened.
void refuseIfOversized(std::string const& path, double numbers, std::string const& what);
// The numbers of path up to the first word that is not one; there must be
// exactly count, one per perWhat.
vec<double> readNumberFile(std::string const& path, int count, std::string const& perWhat);
// Every one-agent price above 0: the message names the file and the shock state.
void checkGuessPrices(std::string const& path, vec<double> const& prices);

// One matrix per chain file: rows of numbers up to the first blank line,
// then nothing but blank lines; rows as long as the first.
void readMatrixFile(std::ifstream& in, const char* path, vmat<double>& m);
// Reads one of the square chain files after its size is known to fit S x S numbers.
void readSquareMatrix(std::ifstream& in, const char* path, vmat<double>& m, int S);
long long maxShockStates();
// The chain has the shock states that the parameter file's lines 20 to 23 give.
void checkShockStateCount(Par_t const& par, int rows);
void checkShockMatrix(Par_t const& par);
void checkShockCount(Par_t const& par);
void checkTransitionRows(vmat<double> const& T);

// A FIFO or a device would block the open or never end; a directory would
// read as an empty file.
void openPolicyFile(std::ifstream& in, std::string const& path);
// With stored initial policies, before anything is built: every file, in the
// order they are read, is a regular file and holds a policy text of one
// variable per agent but the last, with a level within the size budget as
// line 2's, finite bounds with the lower below the upper, and exactly one
// point line of coordinates and value per grid point; a fault names the file
// and its line.
void checkStoredPolicies(Par_t const& par);

#endif
