#ifndef NLESOLVERGSL_H
#define NLESOLVERGSL_H

#include <string>

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include "vec.h"

// Runs GSL's multidimensional root finders, chosen by name, on a square
// system given as GSL callbacks. GSL receives the address of `params`, so
// each callback reads the caller's pointer through one dereference; the
// object must not move while a root finder runs.
class NleSolverGsl
{
public:
    typedef int (*FFun)(const gsl_vector* x, void* params, gsl_vector* f);
    typedef int (*DfFun)(const gsl_vector* x, void* params, gsl_matrix* J);
    typedef int (*FdfFun)(const gsl_vector* x, void* params, gsl_vector* f, gsl_matrix* J);

    NleSolverGsl(FFun fFun, DfFun dfFun, FdfFun fdfFun, void* params, double epsilon);

    void operator()(vec<double> const& x0, vec<double>& x, vec<double>& fx, bool, int maxIter,
                    std::string name);
    void all(vec<double> const& x0, vec<double>& x, vec<double>& fx, bool verbose, int maxIter);

private:
    FFun fFun;
    DfFun dfFun;
    FdfFun fdfFun;
    void* params;
    double epsilon;
};

#endif
