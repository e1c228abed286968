#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gridHelpers.h"
#include "smolyak.h"

// Every heap allocation of this test program passes through here, so the
// test sees whether evaluating an interpolant allocates.
namespace
{
long allocations = 0;
}

// The replacements stay out of line: inlined into a caller, malloc and free
// would look to the compiler like a mismatch with new and delete.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}

__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

TEST(SmolyakAllocation, TheCounterSeesVectorStorage)
{
    const long before = allocations;
    vec<double> x(3, 1.0);
    EXPECT_GT(allocations, before);
}

TEST(SmolyakAllocation, EvaluationAllocatesNothingOnceWarm)
{
    for (std::string mode : {"constant", "none"})
        for (int d = 1; d <= 4; ++d)
        {
            SCOPED_TRACE(::testing::Message() << mode << ", d = " << d);
            vmat<double> bounds(d, 2, 0.0);
            for (int i = 0; i < d; ++i)
                bounds(i, 1) = 2.0;
            Smolyak s(bump, d, 3, bounds, true, mode);
            Smolyak copy(s);
            vec<double> x(d, 0.7);
            s(x);
            copy(x);
            const long before = allocations;
            double sum = 0.0;
            for (int k = 0; k < 100; ++k)
            {
                x(0) = 0.02 * k;
                sum += s(x) + copy(x);
            }
            EXPECT_EQ(allocations - before, 0);
            EXPECT_TRUE(std::isfinite(sum));
        }
}

// A rebuild copies each sub-grid's values from the recorded memo positions
// and recomputes its coefficients with a handful of work buffers; building
// the whole interpolant again allocates for every grid point it looks up in
// the memo, dozens to hundreds of allocations per sub-grid on these grids.
TEST(SmolyakAllocation, ARebuildAllocatesAFewBuffersPerSubGridNotPerGridPoint)
{
    struct Grid
    {
        int d;
        int mu;
    };
    const long perSubGrid = 16;
    for (Grid const& grid : std::vector<Grid>{{1, 1}, {1, 8}, {2, 3}, {2, 6}, {3, 4}, {4, 5}})
    {
        const int d = grid.d;
        const int mu = grid.mu;
        vmat<double> bounds(d, 2, -1.0);
        for (int i = 0; i < d; ++i)
            bounds(i, 1) = 2.0;
        Smolyak s(d, mu, bounds, "constant");
        const vec<double> values(static_cast<int>(s.getMemo().getEntries().size()), 1.5);
        s.setFunctionValues(values);
        Smolyak copy(s);
        Smolyak assigned;
        assigned = s;
        const long budget = perSubGrid * static_cast<long>(s.getSubGrids().size());
        for (Smolyak* rebuilt : {&s, &copy, &assigned})
        {
            SCOPED_TRACE(::testing::Message() << "d = " << d << ", mu = " << mu
                                              << (rebuilt == &s ? "" : rebuilt == &copy ? ", copy" : ", assigned"));
            const long before = allocations;
            rebuilt->setFunctionValues(values);
            EXPECT_LE(allocations - before, budget);
        }
    }
}
