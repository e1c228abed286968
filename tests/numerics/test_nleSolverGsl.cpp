/*
 * Tests NleSolverGsl, which runs one of eight GSL multiroot finders chosen by name, or all of them
 * in turn, and writes the root and the residual there into the caller's vectors. Each system is a
 * struct of static callbacks with the GSL signatures, and its counting context travels through the
 * solver's user pointer. GSL hands each callback the address of that stored pointer, so contextOf
 * dereferences twice. The tests cover how names map to GSL types, the step and tolerance rules,
 * how runs chain through one vector, and which run all keeps. Some tests switch GSL's error
 * handler off and restore it afterwards, so that the solver's failures are returned instead of
 * aborting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multiroots.h>

#include "nleSolverGsl.h"
#include "numerics/fatalMessage.h"
#include "numerics/vecOf.h"
#include "vec.h"

namespace {

// The order matters: the verbose report of all prints one line per name in exactly this order.
// keptRun also counts these eight names as eight runs.
const std::vector<std::string> solverNames = {"newton",  "gnewton", "hybridj", "hybridjs",
                                              "hybrids", "hybrid",  "dnewton", "broyden"};

// GSL hands every callback the address of the solver's stored user pointer.
template <class Context>
Context& contextOf(void* params)
{
    // params points at a void* slot that holds the context, so it is cast and dereferenced once
    // for the slot and again for the object. FailedSetUp builds the same layout by hand with
    // &bareParams.
    return *static_cast<Context*>(*static_cast<void**>(params));
}

// The system 2 x0 + x1^2 - 3 = 0, x0^2 - x1 = 0 with the root (1, 1); the
// context counts the evaluations.
struct Parabola {
    // Counts f and df evaluations, and counts one fdf as a single evaluation.
    int calls = 0;

    static int f(const gsl_vector* x, void* params, gsl_vector* f)
    {
        ++contextOf<Parabola>(params).calls;
        const double x0 = gsl_vector_get(x, 0);
        const double x1 = gsl_vector_get(x, 1);
        gsl_vector_set(f, 0, 2 * x0 + x1 * x1 - 3);
        gsl_vector_set(f, 1, x0 * x0 - x1);
        return GSL_SUCCESS;
    }

    static int df(const gsl_vector* x, void* params, gsl_matrix* J)
    {
        ++contextOf<Parabola>(params).calls;
        gsl_matrix_set(J, 0, 0, 2);
        gsl_matrix_set(J, 0, 1, 2 * gsl_vector_get(x, 1));
        gsl_matrix_set(J, 1, 0, 2 * gsl_vector_get(x, 0));
        gsl_matrix_set(J, 1, 1, -1);
        return GSL_SUCCESS;
    }

    static int fdf(const gsl_vector* x, void* params, gsl_vector* f, gsl_matrix* J)
    {
        Parabola::f(x, params, f);
        Parabola::df(x, params, J);
        // fdf has gone through both f and df, which each added one, so it takes one back. That
        // makes a start at the root cost exactly 2: one call at set-up and one for the step.
        --contextOf<Parabola>(params).calls;
        return GSL_SUCCESS;
    }
};

// The one-dimensional equation x^2 - 4 = 0: a Newton step from 1 lands on
// 2.5, the next on 2.05.
struct Square {
    // Square ignores params, so its solvers may be built with a nullptr context.
    static int f(const gsl_vector* x, void*, gsl_vector* f)
    {
        // A Newton step is x - (x^2 - 4) / (2x). From 1 that is 1 + 3/2 = 2.5, and from 2.5 it is
        // 2.5 - 2.25/5 = 2.05.
        gsl_vector_set(f, 0, gsl_vector_get(x, 0) * gsl_vector_get(x, 0) - 4);
        return GSL_SUCCESS;
    }

    static int df(const gsl_vector* x, void*, gsl_matrix* J)
    {
        gsl_matrix_set(J, 0, 0, 2 * gsl_vector_get(x, 0));
        return GSL_SUCCESS;
    }

    static int fdf(const gsl_vector* x, void* params, gsl_vector* f, gsl_matrix* J)
    {
        Square::f(x, params, f);
        return Square::df(x, params, J);
    }
};

class ParabolaSolver : public ::testing::Test
{
protected:
    Parabola system;
    // The solver holds &system, so the calls counter builds up over every solve within one test.
    NleSolverGsl solver{Parabola::f, Parabola::df, Parabola::fdf, &system, 1e-10};
    const vec<double> start = doubles({1.3, 0.8});
};

}  // namespace

TEST_F(ParabolaSolver, EveryNamedRootFinderConverges)
{
    for (const std::string& name : solverNames) {
        SCOPED_TRACE(name);
        vec<double> x;
        vec<double> fx;
        solver(start, x, fx, false, 100, name);
        ASSERT_EQ(x.size(), 2u);
        ASSERT_EQ(fx.size(), 2u);
        EXPECT_NEAR(x(0), 1.0, 1e-8);
        EXPECT_NEAR(x(1), 1.0, 1e-8);
        EXPECT_LT(fx.norm("1"), 1e-9);
    }
}

// Even with a zero residual at the start, newton still takes one step rather than returning at
// once.
TEST_F(ParabolaSolver, StartAtTheRootStillTakesOneStep)
{
    vec<double> x;
    vec<double> fx;
    // newton evaluates the system once when it is set and once per step
    solver(doubles({1, 1}), x, fx, false, 100, "newton");
    // One evaluation at set-up and one for the single step, with fdf counting as one.
    EXPECT_EQ(system.calls, 2);
    EXPECT_EQ(x(0), 1.0);
    EXPECT_EQ(fx(0), 0.0);
}

TEST(NleSolverGslIterations, FirstStepAlwaysRunsAndMaxIterBoundsTheRest)
{
    const struct {
        int maxIter;
        double expected;
    } cases[] = {{-1, 2.5}, {0, 2.5}, {1, 2.5}, {2, 2.05}};
    NleSolverGsl solver(Square::f, Square::df, Square::fdf, nullptr, 1e-10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxIter);
        vec<double> x;
        vec<double> fx;
        solver(doubles({1}), x, fx, false, c.maxIter, "newton");
        EXPECT_NEAR(x(0), c.expected, 1e-14);
        EXPECT_NEAR(fx(0), c.expected * c.expected - 4, 1e-13);
    }
}

TEST(NleSolverGslTolerance, OnlyTheJacobianRootFindersStopAtTheCallersTolerance)
{
    // Newton steps on x^2 - 4 from 1: 2.5, 2.05 (residual 0.2025), then
    // 2.05 - 0.2025 / 4.1 (residual 0.0024); dnewton keeps to 1e-10.
    const struct {
        const char* name;
        double epsilon;
        double expected;
    } cases[] = {{"newton", 0.5, 2.05}, {"newton", 1e-2, 2.05 - 0.2025 / 4.1}, {"dnewton", 0.5, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.epsilon));
        NleSolverGsl solver(Square::f, Square::df, Square::fdf, nullptr, c.epsilon);
        vec<double> x;
        vec<double> fx;
        solver(doubles({1}), x, fx, false, 100, c.name);
        EXPECT_NEAR(x(0), c.expected, 3e-11);
    }
}

TEST(NleSolverGslIterations, OneVectorAsStartAndResult)
{
    NleSolverGsl solver(Square::f, Square::df, Square::fdf, nullptr, 1e-10);
    vec<double> x = doubles({1});
    vec<double> fx;
    // Each call takes one step from whatever the previous call left in x: first from 1 to 2.5,
    // then from 2.5 to 2.05. So the start is read before the result is written into the same
    // vector.
    solver(x, x, fx, false, 1, "newton");
    solver(x, x, fx, false, 1, "newton");
    EXPECT_NEAR(x(0), 2.05, 1e-14);
}

// Passing one vector as both start and result chains the root finders: each
// run reads the start afresh, so after the first run nothing is evaluated at
// the original start again.
TEST(NleSolverGslAll, OneVectorAsStartAndResultChainsTheRootFinders)
{
    struct StartVisits {
        int count = 0;
        static int f(const gsl_vector* x, void* params, gsl_vector* f)
        {
            // Counts only evaluations exactly at the original start of 1.0. If each finder
            // restarted from there, the count would reach eight.
            if (gsl_vector_get(x, 0) == 1.0)
                ++contextOf<StartVisits>(params).count;
            return Square::f(x, params, f);
        }
        static int fdf(const gsl_vector* x, void* params, gsl_vector* fv, gsl_matrix* J)
        {
            StartVisits::f(x, params, fv);
            return Square::df(x, params, J);
        }
    };
    StartVisits visits;
    NleSolverGsl solver(StartVisits::f, Square::df, StartVisits::fdf, &visits, 1e-10);
    vec<double> x = doubles({1});
    vec<double> fx;
    // near the root broyden's Jacobian estimate collapses, an error GSL would abort on
    gsl_error_handler_t* previousHandler = gsl_set_error_handler_off();
    // With maxIter 1, each finder takes one step from the point the previous one left in x.
    solver.all(x, x, fx, false, 1);
    gsl_set_error_handler(previousHandler);
    EXPECT_EQ(visits.count, 1) << "only the first root finder starts at the original start";
    // 2.5 * 2.5 - 4 = 2.25 is the residual after newton's single step from 1. The kept result must
    // be better than that.
    EXPECT_LT(std::fabs(fx(0)), 2.5 * 2.5 - 4) << "later root finders improve on the first one's step";
}

TEST_F(ParabolaSolver, UnknownOrWrongCaseNameAborts)
{
    // Matching is exact and case-sensitive: a capitalised name, an unknown name or an empty name
    // is fatal.
    for (const std::string name : {"secant", "Newton", "HYBRIDJ", "hybridsj", ""}) {
        SCOPED_TRACE(name);
        vec<double> x;
        vec<double> fx;
        EXPECT_FATAL(solver(start, x, fx, false, 10, name), "policyIteration::callSolver --- unknown solver as input");
    }
}

TEST_F(ParabolaSolver, AllPrintsItsReportOnlyWhenVerbose)
{
    vec<double> x;
    vec<double> fx;
    ::testing::internal::CaptureStdout();
    // Without verbose, all prints nothing at all.
    solver.all(start, x, fx, false, 50);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    solver.all(start, x, fx, true, 50);
    std::istringstream report(::testing::internal::GetCapturedStdout());
    std::string line;
    for (const std::string& name : solverNames) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::getline(report, line));
        // Each report line is two spaces, the name, a colon and six spaces, then "Total
        // Deviation:" and four spaces, then the residual value.
        const std::string head = "  " + name + ":      Total Deviation:    ";
        EXPECT_EQ(line.substr(0, head.size()), head);
        EXPECT_LT(std::stod(line.substr(head.size())), 1e-9);
    }
    EXPECT_FALSE(std::getline(report, line));
    EXPECT_NEAR(x(0), 1.0, 1e-8);
    EXPECT_NEAR(x(1), 1.0, 1e-8);
}

// A system whose residual is a fixed vector per root-finder run, so that the
// test decides what each run delivers. A run is recognised by its first
// evaluation, at the start vector; the Jacobian is the identity, so the
// four Jacobian solvers step away from the start at once. GSL's error
// handler is off because the residual-only solvers meet a singular
// finite-difference Jacobian.
class AllKeepRule : public ::testing::Test
{
protected:
    struct Scripted {
        std::vector<std::vector<double>> residuals;
        std::vector<double> start;
        // Starts at -1 so that the first evaluation at the start makes it run 0.
        int run = -1;
    };

    static int f(const gsl_vector* x, void* params, gsl_vector* f)
    {
        Scripted& s = contextOf<Scripted>(params);
        // A run is recognised only by an exact match with the start. This works because keptRun
        // passes the start in a vector separate from x, so each of the eight finders begins from
        // the same point.
        if (gsl_vector_get(x, 0) == s.start[0] && gsl_vector_get(x, 1) == s.start[1])
            ++s.run;
        // Runs past the last scripted entry reuse it. With five entries, runs 4 to 7, the four
        // residual-only finders, all deliver entry 4.
        const std::vector<double>& r = s.residuals[std::min<size_t>(s.run, s.residuals.size() - 1)];
        gsl_vector_set(f, 0, r[0]);
        gsl_vector_set(f, 1, r[1]);
        return GSL_SUCCESS;
    }

    static int df(const gsl_vector*, void*, gsl_matrix* J)
    {
        gsl_matrix_set_identity(J);
        return GSL_SUCCESS;
    }

    static int fdf(const gsl_vector* x, void* params, gsl_vector* fv, gsl_matrix* J)
    {
        f(x, params, fv);
        return df(x, params, J);
    }

    void SetUp() override { previousHandler = gsl_set_error_handler_off(); }
    void TearDown() override { gsl_set_error_handler(previousHandler); }

    // Runs all and returns the index of the run whose residuals were kept.
    int keptRun(std::vector<std::vector<double>> residuals)
    {
        // maxIter 3 gives every finder a few steps. The returned residual is always the scripted
        // one for that run.
        Scripted script{residuals, {0.25, -0.75}};
        NleSolverGsl solver(f, df, fdf, &script, 1e-10);
        vec<double> x;
        vec<double> fx;
        solver.all(doubles(script.start), x, fx, false, 3);
        // A count of 7 means eight runs, one per name in solverNames.
        EXPECT_EQ(script.run, 7) << "each of the eight runs starts at the start vector";
        for (size_t r = 0; r < residuals.size(); ++r)
            if (fx(1) == residuals[r][1])
                return static_cast<int>(r);
        return -1;
    }

    gsl_error_handler_t* previousHandler = nullptr;
};

TEST_F(AllKeepRule, SmallestLargestResidualWinsAndTiesKeepTheEarlier)
{
    const double big = 1e6;
    const struct {
        const char* label;
        std::vector<std::vector<double>> residuals;
        int expected;
    } cases[] = {
        {"first run only", {{1, 0.1}, {2, 0.2}, {3, 0.3}, {4, 0.4}, {big, 0.5}}, 0},
        {"strictly smaller replaces", {{3, 0.1}, {2, 0.2}, {1, 0.3}, {4, 0.4}, {big, 0.5}}, 2},
        {"tie keeps the earlier", {{3, 0.1}, {2, 0.2}, {-2, 0.3}, {2, 0.4}, {big, 0.5}}, 1},
        {"kept NaN is replaced by anything", {{NAN, 0.1}, {50, 0.2}, {60, 0.3}, {70, 0.4}, {big, 0.5}}, 1},
        {"NaN norm never replaces", {{3, 0.1}, {0.2, NAN}, {4, 0.3}, {5, 0.4}, {big, 0.5}}, 0},
        {"late residual-only result", {{3, 0.1}, {3, 0.2}, {3, 0.3}, {3, 0.4}, {0.5, 0.25}}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(keptRun(c.residuals), c.expected);
    }
}

// f(x) = (x0 - 1, max(x1, 0) - 1) starting at x1 < 0: the finite-difference
// Jacobian has a zero column, so the hybrid solvers' set-up fails.
class FailedSetUp : public ::testing::Test
{
protected:
    struct Counter {
        int calls = 0;
    };

    static int f(const gsl_vector* x, void* params, gsl_vector* f)
    {
        // Same double dereference as contextOf, written out for a plain counter.
        ++static_cast<Counter*>(*static_cast<void**>(params))->calls;
        gsl_vector_set(f, 0, gsl_vector_get(x, 0) - 1);
        // From x1 = -2 the max clamps to 0, so a small change in x1 leaves f unchanged and the
        // finite-difference Jacobian gets a zero second column.
        gsl_vector_set(f, 1, std::max(gsl_vector_get(x, 1), 0.0) - 1);
        return GSL_SUCCESS;
    }

    void SetUp() override { previousHandler = gsl_set_error_handler_off(); }
    void TearDown() override { gsl_set_error_handler(previousHandler); }

    gsl_error_handler_t* previousHandler = nullptr;
};

TEST_F(FailedSetUp, ReturnsTheStartVectorWithoutStepping)
{
    const struct {
        const char* name;
        const gsl_multiroot_fsolver_type* type;
    } cases[] = {{"hybrids", gsl_multiroot_fsolver_hybrids}, {"hybrid", gsl_multiroot_fsolver_hybrid}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counter bare;
        void* bareParams = &bare;
        // Builds the GSL system directly, with the same pointer-to-slot layout, to count the
        // evaluations a failed set-up makes on its own.
        gsl_multiroot_function system = {f, 2, &bareParams};
        gsl_vector* start = gsl_vector_alloc(2);
        gsl_vector_set(start, 0, 3.0);
        gsl_vector_set(start, 1, -2.0);
        gsl_multiroot_fsolver* s = gsl_multiroot_fsolver_alloc(c.type, 2);
        ASSERT_NE(gsl_multiroot_fsolver_set(s, &system, start), GSL_SUCCESS);
        gsl_multiroot_fsolver_free(s);
        gsl_vector_free(start);

        Counter counted;
        // Only the residual-only finders are used here, so no Jacobian callbacks are supplied.
        NleSolverGsl solver(f, nullptr, nullptr, &counted, 1e-10);
        vec<double> x;
        vec<double> fx;
        solver(doubles({3.0, -2.0}), x, fx, false, 10, c.name);
        // The wrapper makes no evaluations beyond the failed set-up. It returns the start and f
        // there: (3 - 1, 0 - 1) = (2, -1).
        EXPECT_EQ(counted.calls, bare.calls) << "no evaluation beyond the set-up";
        EXPECT_EQ(x(0), 3.0);
        EXPECT_EQ(x(1), -2.0);
        EXPECT_EQ(fx(0), 2.0);
        EXPECT_EQ(fx(1), -1.0);
    }
}

namespace {

// The badly scaled system 1000 (x0^2 - 4) = 0, x1 - 3 = 0 from (0.01, 0.01):
// the Newton step overshoots the first trust region, and the scaled and the
// unscaled hybrid methods cut it differently, so one step tells every family
// apart from its neighbours.
struct Stretched {
    static int f(const gsl_vector* x, void*, gsl_vector* f)
    {
        const double x0 = gsl_vector_get(x, 0);
        gsl_vector_set(f, 0, 1000 * (x0 * x0 - 4));
        gsl_vector_set(f, 1, gsl_vector_get(x, 1) - 3);
        return GSL_SUCCESS;
    }

    static int df(const gsl_vector* x, void*, gsl_matrix* J)
    {
        gsl_matrix_set(J, 0, 0, 2000 * gsl_vector_get(x, 0));
        gsl_matrix_set(J, 0, 1, 0);
        gsl_matrix_set(J, 1, 0, 0);
        gsl_matrix_set(J, 1, 1, 1);
        return GSL_SUCCESS;
    }

    static int fdf(const gsl_vector* x, void* params, gsl_vector* f, gsl_matrix* J)
    {
        Stretched::f(x, params, f);
        return Stretched::df(x, params, J);
    }
};

// One step of a GSL root finder of the given family, driven directly.
std::vector<double> oneGslStep(const gsl_multiroot_fdfsolver_type* jacobianType,
                               const gsl_multiroot_fsolver_type* residualType, const gsl_vector* start)
{
    // Stretched ignores params, so the slot only needs to exist and can hold null.
    void* params = nullptr;
    gsl_vector* x = gsl_vector_alloc(2);
    if (jacobianType) {
        gsl_multiroot_function_fdf system = {Stretched::f, Stretched::df, Stretched::fdf, 2, &params};
        gsl_multiroot_fdfsolver* s = gsl_multiroot_fdfsolver_alloc(jacobianType, 2);
        gsl_multiroot_fdfsolver_set(s, &system, start);
        gsl_multiroot_fdfsolver_iterate(s);
        // The solver owns s->x, so the point is copied out before the solver is freed.
        gsl_vector_memcpy(x, s->x);
        gsl_multiroot_fdfsolver_free(s);
    } else {
        gsl_multiroot_function system = {Stretched::f, 2, &params};
        gsl_multiroot_fsolver* s = gsl_multiroot_fsolver_alloc(residualType, 2);
        gsl_multiroot_fsolver_set(s, &system, start);
        gsl_multiroot_fsolver_iterate(s);
        gsl_vector_memcpy(x, s->x);
        gsl_multiroot_fsolver_free(s);
    }
    std::vector<double> result = {gsl_vector_get(x, 0), gsl_vector_get(x, 1)};
    gsl_vector_free(x);
    return result;
}

}  // namespace

TEST(NleSolverGslFamilies, EachNameRunsItsOwnGslRootFinder)
{
    const struct {
        const char* name;
        const gsl_multiroot_fdfsolver_type* jacobianType;
        const gsl_multiroot_fsolver_type* residualType;
    } cases[] = {
        {"newton", gsl_multiroot_fdfsolver_newton, nullptr},
        {"gnewton", gsl_multiroot_fdfsolver_gnewton, nullptr},
        {"hybridj", gsl_multiroot_fdfsolver_hybridj, nullptr},
        {"hybridjs", gsl_multiroot_fdfsolver_hybridsj, nullptr},
        {"hybrids", nullptr, gsl_multiroot_fsolver_hybrids},
        {"hybrid", nullptr, gsl_multiroot_fsolver_hybrid},
        {"dnewton", nullptr, gsl_multiroot_fsolver_dnewton},
        {"broyden", nullptr, gsl_multiroot_fsolver_broyden},
    };
    gsl_vector* start = gsl_vector_alloc(2);
    gsl_vector_set_all(start, 0.01);
    // Without this guard, a system that gave both hybrid methods the same step could not catch a
    // mix-up between the names hybridj and hybridjs.
    EXPECT_NE(oneGslStep(gsl_multiroot_fdfsolver_hybridj, nullptr, start),
              oneGslStep(gsl_multiroot_fdfsolver_hybridsj, nullptr, start))
        << "the system must tell the scaled hybrid method from the unscaled one";
    NleSolverGsl solver(Stretched::f, Stretched::df, Stretched::fdf, nullptr, 1e-10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vec<double> x;
        vec<double> fx;
        // With maxIter 1 this is exactly one step from the same start as the direct GSL run. Both
        // do the same arithmetic, so the check uses exact equality.
        solver(doubles({0.01, 0.01}), x, fx, false, 1, c.name);
        EXPECT_EQ(elements(x), oneGslStep(c.jacobianType, c.residualType, start));
    }
    gsl_vector_free(start);
}
