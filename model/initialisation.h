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

// Reads the parameter file (and input/gamma.in when line 10 asks for it) and
// checks every value and budget before anything is built; the first fault
// ends the run with one line naming the file and the line. Logs nothing: main calls it
// before the progress log exists.
void readParameters(Par_t& par, std::string fileName);
// Reads and checks the chain files, and with stored initial policies every
// stored policy file, before it writes output/shocks.out.
void setParameters(Par_t& par);

// Reads one stored policy file; every fault found in it names the file.
void readPolicy(Smolyak& target, std::string name, int shock, int agent);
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
