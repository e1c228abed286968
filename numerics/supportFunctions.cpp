/*
 * Numeric and file-system helpers. increment steps a multi-index like an odometer, and
 * generateNestedLoop uses it to list every index of a box, one row each. Other routines compute
 * factorials, map a value linearly between intervals and estimate a square Jacobian by finite
 * differences with step 1e-8. The rest checks directories and files, reopens a stream and waits
 * for Enter, ending the run through fatalError on failure.
 */
#include "supportFunctions.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <limits>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "fatalError.h"

void increment(vec<int>& idx, vec<int> const& dims)
{
    // Last index fastest: an entry below its limit steps up and stops; one at its limit wraps to 0
    // and carries left. With dims (2, 3), (0, 2) becomes (1, 0); the last, (1, 2), wraps to (0,
    // 0).
    for (int c = static_cast<int>(dims.size()) - 1; c >= 0; --c) {
        if (idx(c) < dims(c) - 1) {
            ++idx(c);
            return;
        }
        idx(c) = 0;
    }
}

void increment(std::vector<int>& idx, vec<int> const& dims)
{
    for (int c = static_cast<int>(dims.size()) - 1; c >= 0; --c) {
        // at() throws std::out_of_range when idx is shorter than dims.
        if (idx.at(c) < dims(c) - 1) {
            ++idx.at(c);
            return;
        }
        idx.at(c) = 0;
    }
}

void generateNestedLoop(vec<int> const& dims, vmat<int>& out)
{
    // One row per index: 6 for dims (2, 3); a zero dimension leaves none.
    int total = 1;
    for (size_t k = 0; k < dims.size(); ++k)
        total *= dims(k);
    out.resize(total, dims.size());
    vec<int> cur(dims.size(), 0);
    for (int j = 0; j < total; ++j) {
        out[j] = cur;
        increment(cur, dims);
    }
}

// n! = n (n-1) ... 2, wrapping modulo 2^64 beyond 20!
uint64_t factorial(int n)
{
    uint64_t product = 1;
    for (int k = n; k > 1; --k)
        product *= static_cast<uint64_t>(k);
    return product;
}

// y = (to1 - to0) / (from1 - from0) * (x - from1) + to1, anchored at the upper ends
double rescale(double x, vec<double> const& from, vec<double> const& to)
{
    const double tolerance = 1e-13;
    // Beyond a tolerance of 1e-13 outside [from(0), from(1)], or for a reversed from, NaN. From
    // (0, 10) to (100, 200), x = 5 gives 10 * (5 - 10) + 200 = 150.
    if (from(0) - tolerance > x || x > from(1) + tolerance)
        return std::numeric_limits<double>::quiet_NaN();
    double slope = (to(1) - to(0)) / (from(1) - from(0));
    return slope * (x - from(1)) + to(1);
}

// J(j, i) = (f_j(x + h e_i) - f_j(x)) / h
static void forwardDifferences(vec<double> const& x, void* context, ResidualFun f, vmat<double>& J)
{
    const int n = x.size();
    vec<double> f0(n, 0.0);
    f(context, x, f0);
    vec<double> xp(x);
    vec<double> fp;
    for (int i = 0; i < n; ++i) {
        // Only coordinate i moves by h and is restored below; f runs n + 1 times and must fill n
        // residuals.
        xp(i) = x(i) + 1e-8;
        fp.resize(n, 0.0);
        f(context, xp, fp);
        for (int j = 0; j < n; ++j)
            J(j, i) = (fp(j) - f0(j)) / 1e-8;
        xp(i) = x(i);
    }
}

// J(j, i) = (f_j(x + h e_i) - f_j(x - h e_i)) / 2h
static void centralDifferences(vec<double> const& x, void* context, ResidualFun f, vmat<double>& J)
{
    const int n = x.size();
    vec<double> xm(x);
    vec<double> xp(x);
    vec<double> fm;
    vec<double> fp;
    for (int i = 0; i < n; ++i) {
        // 2n calls, with an error of order h squared rather than h.
        xm(i) = x(i) - 1e-8;
        xp(i) = x(i) + 1e-8;
        fm.resize(n, 0.0);
        fp.resize(n, 0.0);
        f(context, xm, fm);
        f(context, xp, fp);
        for (int j = 0; j < n; ++j)
            J(j, i) = (fp(j) - fm(j)) / 2e-8;
        xm(i) = x(i);
        xp(i) = x(i);
    }
}

void jacobianFD(vec<double> const& x, void* context, ResidualFun f, vmat<double>& J, int central)
{
    const int n = x.size();
    J.resize(n, n);
    if (central == 0)
        forwardDifferences(x, context, f, J);
    else
        centralDifferences(x, context, f, J);
}

// 0 for a directory that may be written and searched, else the reason why
// not: the system's, or ENOTDIR for a name that is not a directory.
static int directoryProblem(const std::string& dir)
{
    struct stat info;
    if (stat(dir.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

void checkMakeDir(std::string dir)
{
    int problem = directoryProblem(dir);
    // Only a missing name is created; a missing parent makes mkdir fail, and its errno is
    // reported.
    if (problem == ENOENT)
        problem = mkdir(dir.c_str(), 0777) == 0 ? 0 : errno;
    if (problem != 0)
        fatalError(dir + ": " + std::strerror(problem) + ". Cannot write to directory, aborting.");
}

void refuseIfNotRegularFile(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        fatalError(path + " is not a regular file");
}

bool is_empty(std::ifstream& file)
{
    // peek consumes nothing, and gives eof too on a stream that failed to open.
    return file.peek() == std::ifstream::traits_type::eof();
}

int reopen_file(std::ifstream& file, std::string name)
{
    file.open(name.c_str());
    if (is_empty(file))
        fatalError("couldn't reopen " + name + ". Aborting... ");
    std::cout << "opened " << name << " for reading data. " << std::endl;
    return 0;
}

int wait_for_key()
{
    std::cout << std::endl << "Press ENTER to continue..." << std::endl;
    std::cin.clear();
    // Drops input already buffered so that get waits for a fresh Enter.
    std::cin.ignore(std::cin.rdbuf()->in_avail());
    return std::cin.get();
}

void test()
{
    std::cout << "test" << std::endl;
}

void test(int n)
{
    std::cout << "test " << n << std::endl;
}

void testGenerateLoop()
{
    vec<int> dims(5);
    for (int k = 0; k < 5; ++k)
        dims(k) = k + 2;
    vmat<int> table;
    generateNestedLoop(dims, table);
    const int width = std::cout.precision() + 10;
    for (int i = 0; i < table.getNRows(); ++i) {
        if (i > 0)
            std::cout << std::endl;
        for (int j = 0; j < table.getNCols(); ++j)
            std::cout << std::setw(width) << table(i, j);
    }
    std::cout << std::endl;
}
