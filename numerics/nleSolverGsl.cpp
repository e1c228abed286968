/*
 * Solves a square nonlinear system with GSL's multiroot finders. operator() copies the start into
 * a GSL vector and looks the name up first among the solvers that use the Jacobian callbacks, then
 * among those that use residuals alone. It steps the chosen solver and copies its last point and
 * residuals into x and fx. all() runs each of the eight named solvers from the same start and
 * keeps the result whose largest residual is smallest.
 */
#include "nleSolverGsl.h"

#include <iostream>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multiroots.h>

#include "fatalError.h"

namespace {

// The residual-only root finders ignore the caller's tolerance.
const double residualOnlyTolerance = 1e-10;

// Returns nullptr for any name it does not list, which sends operator() on to the residual-only
// names.
const gsl_multiroot_fdfsolver_type* jacobianSolverType(const std::string& name)
{
    if (name == "newton")
        return gsl_multiroot_fdfsolver_newton;
    if (name == "gnewton")
        return gsl_multiroot_fdfsolver_gnewton;
    if (name == "hybridj")
        return gsl_multiroot_fdfsolver_hybridj;
    if (name == "hybridjs")
        return gsl_multiroot_fdfsolver_hybridsj;
    return nullptr;
}

const gsl_multiroot_fsolver_type* residualSolverType(const std::string& name)
{
    if (name == "hybrids")
        return gsl_multiroot_fsolver_hybrids;
    if (name == "hybrid")
        return gsl_multiroot_fsolver_hybrid;
    if (name == "dnewton")
        return gsl_multiroot_fsolver_dnewton;
    if (name == "broyden")
        return gsl_multiroot_fsolver_broyden;
    return nullptr;
}

// Steps until a step fails, the residual test stops asking to continue, or
// maxIter steps are done; the first step always runs.
template <class Solver, class Iterate>
void iterateSolver(Solver* solver, Iterate iterate, double tolerance, int maxIter)
{
    int count = 0;
    for (;;) {
        // A failed step (for example, no progress) ends the run with the point reached so far, not
        // with an error.
        if (iterate(solver) != GSL_SUCCESS)
            return;
        if (gsl_multiroot_test_residual(solver->f, tolerance) != GSL_CONTINUE)
            return;
        ++count;
        // The count rises only after a step that did not yet pass the test, so maxIter 3 allows at
        // most three steps.
        if (count >= maxIter)
            return;
    }
}

// A solver whose set-up failed (possible only with GSL's error handler off,
// e.g. on a singular starting Jacobian) holds a half-initialised state and
// is not stepped: the run then returns the start vector and its residuals.
void runWithJacobian(const gsl_multiroot_fdfsolver_type* type, gsl_multiroot_function_fdf& system,
                     const gsl_vector* start, double tolerance, int maxIter, vec<double>& x, vec<double>& fx)
{
    gsl_multiroot_fdfsolver* solver = gsl_multiroot_fdfsolver_alloc(type, system.n);
    if (gsl_multiroot_fdfsolver_set(solver, &system, start) == GSL_SUCCESS)
        iterateSolver(solver, gsl_multiroot_fdfsolver_iterate, tolerance, maxIter);
    convertGslVec(solver->x, x);
    convertGslVec(solver->f, fx);
    gsl_multiroot_fdfsolver_free(solver);
}

void runResidualOnly(const gsl_multiroot_fsolver_type* type, gsl_multiroot_function& system,
                     const gsl_vector* start, int maxIter, vec<double>& x, vec<double>& fx)
{
    gsl_multiroot_fsolver* solver = gsl_multiroot_fsolver_alloc(type, system.n);
    if (gsl_multiroot_fsolver_set(solver, &system, start) == GSL_SUCCESS)
        iterateSolver(solver, gsl_multiroot_fsolver_iterate, residualOnlyTolerance, maxIter);
    convertGslVec(solver->x, x);
    convertGslVec(solver->f, fx);
    gsl_multiroot_fsolver_free(solver);
}

bool holdsNaN(const vec<double>& v)
{
    for (size_t k = 0; k < v.size(); ++k)
        if (v(k) != v(k))
            return true;
    return false;
}

}  // namespace

NleSolverGsl::NleSolverGsl(FFun fFun, DfFun dfFun, FdfFun fdfFun, void* params, double epsilon)
    : fFun(fFun), dfFun(dfFun), fdfFun(fdfFun), params(params), epsilon(epsilon)
{
}

// The unnamed bool is not used; the caller's epsilon is the residual tolerance only for the
// Jacobian solvers.
void NleSolverGsl::operator()(vec<double> const& x0, vec<double>& x, vec<double>& fx, bool, int maxIter,
                              std::string name)
{
    const size_t n = x0.size();
    gsl_vector* start = gsl_vector_alloc(n);
    convertGslVec(x0, start);
    if (const gsl_multiroot_fdfsolver_type* type = jacobianSolverType(name)) {
        // The three callbacks are handed over unchecked, so a Jacobian solver needs dfFun and
        // fdfFun set.
        gsl_multiroot_function_fdf system = {fFun, dfFun, fdfFun, n, &params};
        runWithJacobian(type, system, start, epsilon, maxIter, x, fx);
    } else if (const gsl_multiroot_fsolver_type* type = residualSolverType(name)) {
        // Only fFun reaches GSL here, so dfFun and fdfFun may be unset when only these names are
        // used.
        gsl_multiroot_function system = {fFun, n, &params};
        runResidualOnly(type, system, start, maxIter, x, fx);
    } else {
        // An unknown name reaches neither solver list.
        fatalError("policyIteration::callSolver --- unknown solver as input");
    }
    gsl_vector_free(start);
}

void NleSolverGsl::all(vec<double> const& x0, vec<double>& x, vec<double>& fx, bool verbose, int maxIter)
{
    vec<std::string> names(8);
    names(0) = "newton";
    names(1) = "gnewton";
    names(2) = "hybridj";
    names(3) = "hybridjs";
    names(4) = "hybrids";
    names(5) = "hybrid";
    names(6) = "dnewton";
    names(7) = "broyden";
    for (int i = 0; i < 8; ++i) {
        vec<double> xTmp;
        vec<double> fTmp;
        (*this)(x0, xTmp, fTmp, false, maxIter, names(i));
        double deviation = fTmp.norm("inf");
        if (verbose)
            std::cout << "  " << names(i) << ":      Total Deviation:    " << deviation << std::endl;
        // The first result is always kept, and a later one replaces the kept one when the kept
        // residuals hold NaN or have a larger maximum. For example, kept 1e-3 and new 1e-8 means
        // the new one replaces it.
        if (i == 0 || holdsNaN(fx) || fx.norm("inf") > deviation) {
            x = xTmp;
            fx = fTmp;
        }
    }
}
