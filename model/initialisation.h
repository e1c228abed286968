#ifndef INITIALISATION_H
#define INITIALISATION_H

#include <fstream>
#include <string>

#include "mainKorvat.h"
#include "smolyak.h"
#include "vec.h"
#include "vmat.h"

class initialPolicy;

// The initial policy that fun forwards to; replaced by every registration.
extern initialPolicy* pIP;

// Each reads one line and returns the value after its last "|"
// (-1, -1.0 or "" when the line has none).
int nextValueInt(std::ifstream& in);
double nextValueDouble(std::ifstream& in);
std::string nextValueString(std::ifstream& in);

// Opens path on in for one of the number readers. A missing file, one that is
// not a regular file (a FIFO or a device would block or never end), or one
// that does not start with a number, ends the run with a message naming the
// file, which the readers themselves cannot give.
void openNumberFile(std::ifstream& in, std::string const& path);

// Ends the run when path is larger than what (the given number of numbers)
// can take; a missing or irregular path is left to openNumberFile, which
// names it. Called before the file is opened.
void refuseIfOversized(std::string const& path, double numbers, std::string const& what);

// Reads the parameter file (and input/gamma.in when line 10 asks for it) and
// checks every value before anything is built; the first fault ends the run
// with one line naming the file and the line. Logs nothing: main calls it
// before the progress log exists.
void readParameters(Par_t& par, std::string fileName);
// Reads and checks the chain files, and with stored initial policies every
// stored policy file, before it writes output/shocks.out.
void setParameters(Par_t& par);

// Reads one stored policy file; every fault found in it names the file.
void readPolicy(Smolyak& target, std::string name, int shock, int agent);
// With stored initial policies, before anything is built: every file, in the
// order they are read, is a regular file and holds a policy text of one
// variable per agent but the last, with a level within the size budget as
// line 2's, and as many point lines as its grid has points; a fault names the
// file and its line.
void checkStoredPolicies(Par_t const& par);
// dir + kind + "_" + shock [+ "_" + agent] + ".pol": the name of a policy
// file; prices (agent -1) have no agent.
std::string policyPath(std::string const& dir, std::string const& kind, int shock, int agent);

// With a context: registers that initialPolicy and returns NaN.
// Without: the registered policy's value at x.
double fun(vec<double> const& x, void* context);

void initialisePolicyC(Par_t const& par, vmat<Smolyak>& C);
void initialisePolicyABQ(Par_t const& par, vmat<Smolyak>& A, vmat<Smolyak>& B, vec<Smolyak>& QA,
                         vec<Smolyak>& QB);
void initialisePolicyTotInv(Par_t const& par, vmat<Smolyak>& TotInv);
void initialiseValueFunction(Par_t const& par, vmat<Smolyak>& V);

double zerofun(vec<double> const& x, void* context);
double onefun(vec<double> const& x, void* context);
// With a context: stores the double it points to and returns NaN.
// Without: the stored double.
double constfun(vec<double> const& x, void* context);
// With a context: stores the initialPolicy and Par_t pointers of the
// two-pointer array it points to and returns NaN. Without: 1.0.
double initialValueFunction(vec<double> const& x, void* context);

#endif
