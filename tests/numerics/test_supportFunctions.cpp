/*
 * Tests the index and numeric helpers: odometer stepping and nested-loop tuple tables, factorial
 * in unsigned 64-bit arithmetic, interval rescaling, forward and central finite-difference
 * Jacobians, maximum and product reductions, directory and regular-file checks, and console
 * helpers. The JacobianFD fixture passes itself as the callback context so that every evaluation
 * point is recorded and the call order can be checked. The CheckMakeDir fixture makes a fresh
 * directory under /tmp for each test and removes it afterwards. Fatal paths are checked with
 * EXPECT_FATAL, which runs the call in a process expected to die with the given message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"
#include "numerics/vecOf.h"
#include "supportFunctions.h"
#include "vec.h"
#include "vmat.h"

namespace {

// Copies row i into a std::vector so that rows can be compared with EXPECT_EQ and with the
// lexicographic operator<.
std::vector<int> rowOf(const vmat<int>& m, int i)
{
    std::vector<int> out;
    for (int j = 0; j < m.getNCols(); ++j)
        out.push_back(m(i, j));
    return out;
}

}  // namespace

// ------------------------------------------------------------- index walks

struct IncrementCase {
    std::vector<int> idx;
    std::vector<int> dims;
    std::vector<int> expected;
};

// The last position moves fastest and carries when it reaches its extent, so {0, 2} over {2, 3}
// becomes {1, 0}, and the final tuple {1, 2} wraps to {0, 0}. With empty dims the index is left as
// it is. Entries beyond the length of dims are untouched, so {0, 0, 9} over {2, 3} becomes {0, 1,
// 9}.
const IncrementCase incrementCases[] = {
    {{1, 2}, {2, 3}, {0, 0}},
    {{0, 2}, {2, 3}, {1, 0}},
    {{0, 0}, {2, 3}, {0, 1}},
    {{0, 1, 3}, {2, 2, 4}, {1, 0, 0}},
    {{4}, {5}, {0}},
    {{7, 8}, {}, {7, 8}},
    {{0, 0, 9}, {2, 3}, {0, 1, 9}},
};

TEST(Increment, StepsLikeAnOdometerWithTheLastPositionFastest)
{
    for (const IncrementCase& c : incrementCases) {
        SCOPED_TRACE(::testing::PrintToString(c.idx) + " over " + ::testing::PrintToString(c.dims));
        vec<int> idx = ints(c.idx);
        increment(idx, ints(c.dims));
        EXPECT_EQ(elements(idx), c.expected);

        // The std::vector overload must step exactly as the vec overload does on every case.
        std::vector<int> stdIdx = c.idx;
        increment(stdIdx, ints(c.dims));
        EXPECT_EQ(stdIdx, c.expected);
    }
}

TEST(Increment, StandardVectorShorterThanDimsThrowsOutOfRange)
{
    // An index with fewer entries than dims makes the std::vector overload throw
    // std::out_of_range.
    std::vector<int> idx = {1};
    EXPECT_THROW(increment(idx, ints({2, 3})), std::out_of_range);
}

TEST(GenerateNestedLoop, TwoByThreeInLexicographicOrder)
{
    vmat<int> out;
    generateNestedLoop(ints({2, 3}), out);
    const std::vector<std::vector<int>> expected = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    ASSERT_EQ(out.getNRows(), 6);
    ASSERT_EQ(out.getNCols(), 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rowOf(out, i), expected[i]) << "row " << i;
}

TEST(GenerateNestedLoop, FiveDimensionsHoldEveryTupleOnceInAscendingOrder)
{
    vmat<int> out;
    generateNestedLoop(ints({2, 3, 4, 5, 6}), out);
    // 2·3·4·5·6 = 720 rows. Each row must be strictly greater than the one before it, which also
    // rules out any repeated tuple.
    ASSERT_EQ(out.getNRows(), 720);
    ASSERT_EQ(out.getNCols(), 5);
    EXPECT_EQ(rowOf(out, 0), std::vector<int>(5, 0));
    EXPECT_EQ(rowOf(out, 719), (std::vector<int>{1, 2, 3, 4, 5}));
    for (int i = 1; i < 720; ++i)
        ASSERT_LT(rowOf(out, i - 1), rowOf(out, i)) << "row " << i;
}

TEST(GenerateNestedLoop, DegenerateExtents)
{
    // The 3 x 3 starting contents must be discarded. A zero extent gives no tuples at all, while
    // empty dims give exactly one empty tuple, since the empty product is 1.
    vmat<int> out(3, 3, 1.0);
    generateNestedLoop(ints({2, 0, 3}), out);
    EXPECT_EQ(out.getNRows(), 0);

    generateNestedLoop(vec<int>(), out);
    EXPECT_EQ(out.getNRows(), 1);
    EXPECT_EQ(out.getNCols(), 0);
}

// ---------------------------------------------------------------- factorial

TEST(Factorial, ValuesInUnsigned64BitArithmetic)
{
    const struct {
        int n;
        uint64_t expected;
    } cases[] = {
        {-3, 1},
        {0, 1},
        {1, 1},
        {5, 120},
        {20, 2432902008176640000ULL},
        {21, 14197454024290336768ULL},  // 21! modulo 2^64
    };
    // A negative n gives 1, as 0 does. 21! exceeds 2^64, so the expected value is 21! reduced
    // modulo 2^64.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(factorial(c.n), c.expected);
    }
}

// ------------------------------------------------------------------ rescale

TEST(Rescale, MapsLinearlyAndExactlyHitsTheUpperEnd)
{
    const struct {
        double x;
        double from0, from1, to0, to1;
        double expected;
    } cases[] = {
        {1.0, -1, 1, 0, 10, 10.0},
        {-1.0, -1, 1, 0, 10, 0.0},
        {0.0, -1, 1, 0, 10, 5.0},
        {0.7, 0.1, 0.7, 0.3, 0.9, 0.9},
        {1.0, -1, 1, 0.1, 0.7, 0.7},
        {3.3, 1.1, 3.3, -1, 1, 1.0},
        {1.0, -1, 1, 10, 0, 0.0},
    };
    // Equality is exact: x at the upper end must land exactly on to1, even where the linear
    // formula could round. For example, 0.7 in (0.1, 0.7) must give exactly 0.9 in (0.3, 0.9). A
    // reversed target such as (10, 0) is allowed.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " from (" << c.from0 << ", " << c.from1 << ") to ("
                                          << c.to0 << ", " << c.to1 << ")");
        EXPECT_EQ(rescale(c.x, doubles({c.from0, c.from1}), doubles({c.to0, c.to1})), c.expected);
    }
}

TEST(Rescale, ToleranceOfOneTenThousandBillionth)
{
    const vec<double> from = doubles({-1, 1});
    const vec<double> to = doubles({0, 10});
    // An input more than 2e-13 outside the source interval, or a NaN input, gives NaN. An input
    // 5e-14 outside is accepted and maps slightly past the target ends instead of being clamped.
    EXPECT_TRUE(std::isnan(rescale(1 + 2e-13, from, to)));
    EXPECT_TRUE(std::isnan(rescale(-1 - 2e-13, from, to)));
    EXPECT_TRUE(std::isnan(rescale(NAN, from, to)));
    EXPECT_GT(rescale(1 + 5e-14, from, to), 10.0);
    EXPECT_LT(rescale(-1 - 5e-14, from, to), 0.0);
}

// -------------------------------------------------------------- jacobianFD

class JacobianFD : public ::testing::Test
{
protected:
    // f(x) = A x with a fixed 3 x 3 matrix A; records every call.
    static void linearMap(void* context, vec<double> const& x, vec<double>& f)
    {
        // The static callback reaches the fixture through the context pointer, both to log x and
        // to read A.
        JacobianFD* self = static_cast<JacobianFD*>(context);
        self->points.push_back(x);
        for (int j = 0; j < 3; ++j) {
            f(j) = 0.0;
            for (int i = 0; i < 3; ++i)
                f(j) += self->A[j][i] * x(i);
        }
    }

    void expectJacobianIsA(const vmat<double>& J)
    {
        ASSERT_EQ(J.getNRows(), 3);
        ASSERT_EQ(J.getNCols(), 3);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(J(j, i), A[j][i], 1e-6) << "J(" << j << ", " << i << ")";
    }

    // For a linear map the Jacobian is A itself, with row j for output j and column i for variable
    // i.
    const double A[3][3] = {{1, 2, 3}, {-4, 0.5, 0}, {7, -8, 9}};
    const vec<double> x = doubles({0.3, -1.2, 2.5});
    std::vector<vec<double>> points;
};

TEST_F(JacobianFD, ForwardModeCallsAtXFirstThenOncePerVariable)
{
    // J starts as 1 x 1, so jacobianFD must resize it to 3 x 3. Forward mode costs n + 1 = 4
    // calls: one at x, then one at x + 1e-8 along each axis in turn.
    vmat<double> J(1, 1, 5.0);
    jacobianFD(x, this, linearMap, J, 0);
    expectJacobianIsA(J);
    ASSERT_EQ(points.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(points[0](i), x(i));
    for (int k = 1; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(points[k](i), i == k - 1 ? x(i) + 1e-8 : x(i)) << "call " << k << ", entry " << i;
}

TEST_F(JacobianFD, CentralModeCallsBelowThenAbovePerVariable)
{
    vmat<double> J;
    // Central mode costs 2n = 6 calls and makes no call at x itself. For each variable it
    // evaluates x - 1e-8 first, then x + 1e-8.
    jacobianFD(x, this, linearMap, J, 1);
    expectJacobianIsA(J);
    ASSERT_EQ(points.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        const int variable = k / 2;
        const double shift = k % 2 == 0 ? -1e-8 : 1e-8;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(points[k](i), i == variable ? x(i) + shift : x(i)) << "call " << k << ", entry " << i;
    }
}

// The divisors are the constant step, not the difference of the rounded
// perturbed coordinates: at 1e8, x + 1e-8 rounds to x + 2^-26.
TEST(JacobianFDDivisor, IsTheConstantStep)
{
    auto identity = [](void*, vec<double> const& x, vec<double>& f) { f(0) = x(0); };
    for (int central : {0, 1}) {
        SCOPED_TRACE(central);
        vmat<double> J;
        // Near 1e8 the spacing of doubles is 2^-26 ≈ 1.49e-8, so x ± 1e-8 round to x ± 2^-26.
        // Dividing by the nominal step gives 2^-26 / 1e-8 = 1.4901161193847656 in both modes, not
        // the exact derivative 1.
        jacobianFD(doubles({1e8}), nullptr, identity, J, central);
        EXPECT_EQ(J(0, 0), 1.4901161193847656);
    }
}

// ------------------------------------------------------------- reductions

TEST(Reductions, MaxElementAndProdn)
{
    EXPECT_EQ(maxElement(ints({3, 7, 7, 1})), 7);
    EXPECT_EQ(maxElement(doubles({-2.5, -1.5})), -1.5);
    // A NaN after the first element is passed over, but a NaN in first place is what comes back.
    EXPECT_EQ(maxElement(doubles({1.0, NAN, 0.5})), 1.0);
    EXPECT_TRUE(std::isnan(maxElement(doubles({NAN, 1.0}))));
    EXPECT_EQ(prodn(ints({2, 3, 4})), 24);
    EXPECT_EQ(prodn(doubles({0.5, 3.0})), 1.5);
}

// ---------------------------------------------------------- checkMakeDir

class CheckMakeDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, and the name must stay writable, hence the char
        // array. The chmod gives the root known permissions.
        char pattern[] = "/tmp/checkMakeDirXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        chmod(root.c_str(), 0755);
    }

    // Write permission is restored recursively first, so that read-only children such as readOnly
    // can be deleted by rm -rf.
    void TearDown() override { std::system(("chmod -R u+w " + root + " && rm -rf " + root).c_str()); }

    static bool isDirectory(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    std::string root;
};

TEST_F(CheckMakeDir, ExistingWritableDirectoryIsLeftAlone)
{
    const std::string dir = root + "/existing";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // The file inside shows that the existing directory was neither recreated nor emptied.
    std::ofstream(dir + "/keep") << "x";
    checkMakeDir(dir);
    EXPECT_EQ(readFile(dir + "/keep"), "x");
}

TEST_F(CheckMakeDir, MissingDirectoryIsCreated)
{
    const std::string dir = root + "/fresh";
    checkMakeDir(dir);
    EXPECT_TRUE(isDirectory(dir));
}

// A directory that cannot be had ends the run with one line naming it and
// the reason.
TEST_F(CheckMakeDir, MissingParentIsNamedWithTheReason)
{
    // Intermediate directories are not created, and the failed attempt must leave no trace of the
    // parent.
    const std::string dir = root + "/missing/child";
    EXPECT_FATAL(checkMakeDir(dir),
                 dir + ": No such file or directory. Cannot write to directory, aborting.");
    EXPECT_FALSE(isDirectory(root + "/missing"));
}

TEST_F(CheckMakeDir, RegularFileOfThatNameIsNamedWithTheReason)
{
    const std::string path = root + "/plainFile";
    std::ofstream(path) << "x";
    // The mode gives full permissions, so the refusal must come from the path not being a
    // directory rather than from access rights.
    chmod(path.c_str(), 0777);
    EXPECT_FATAL(checkMakeDir(path), path + ": Not a directory. Cannot write to directory, aborting.");
    EXPECT_EQ(readFile(path), "x");
}

// Root may write anywhere, so the permission case drops to the unprivileged
// user "nobody" inside the dying process when the test runs as root.
TEST_F(CheckMakeDir, ADirectoryWithoutWritePermissionIsNamedWithTheReason)
{
    const std::string dir = root + "/readOnly";
    ASSERT_EQ(mkdir(dir.c_str(), 0555), 0);
    // mkdir's mode is reduced by the umask, so chmod sets exactly 0555, which has no write bits.
    chmod(dir.c_str(), 0555);
    // If dropping to user 65534 fails, the child exits with status 2 without printing the expected
    // message, so the test fails instead of passing only because root may write.
    EXPECT_FATAL(
        {
            if (geteuid() == 0 && setuid(65534) != 0)
                _exit(2);
            checkMakeDir(dir);
        },
        dir + ": Permission denied. Cannot write to directory, aborting.");
}

// ------------------------------------------------ refuseIfNotRegularFile

TEST_F(CheckMakeDir, RegularAndMissingPathsPassTheRegularFileCheck)
{
    const std::string file = root + "/plain";
    const std::string missing = root + "/missing";
    std::ofstream(file) << "x";
    ASSERT_EQ(readFile(file), "x");
    // This precondition ensures the second check really sees a path that does not exist.
    ASSERT_NE(access(missing.c_str(), F_OK), 0);

    refuseIfNotRegularFile(file);
    refuseIfNotRegularFile(missing);

    // Only looked at: the file keeps its text, and the missing path is not made.
    EXPECT_EQ(readFile(file), "x");
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST_F(CheckMakeDir, DirectoryFifoAndDeviceAreRefusedByName)
{
    const std::string fifo = root + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // These three paths cover a directory, a FIFO and a character device.
    for (const std::string& path : {root, fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_FATAL(refuseIfNotRegularFile(path), path + " is not a regular file");
    }
}

// ------------------------------------------------------- console helpers

TEST(ReopenFile, OpensANonEmptyFileAndReportsIt)
{
    const ScratchDir scratch("reopenFile");
    const std::string name = (scratch.path() / "data").string();
    writeFile(name, "42");

    std::ifstream file;
    ::testing::internal::CaptureStdout();
    // Success returns 0 and prints this exact line, including the space before the newline. The
    // stream must then be readable from its start.
    EXPECT_EQ(reopen_file(file, name), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "opened " + name + " for reading data. \n");
    int value = 0;
    file >> value;
    EXPECT_EQ(value, 42);
}

TEST(ReopenFileDeathTest, MissingOrEmptyFileAborts)
{
    const ScratchDir scratch("reopenFile");
    const std::string empty = (scratch.path() / "empty").string();
    const std::string missing = (scratch.path() / "missing").string();
    writeFile(empty, "");
    // An empty file is refused in the same way as a missing one, with the same message.
    for (const std::string& name : {empty, missing}) {
        SCOPED_TRACE(name);
        std::ifstream file;
        EXPECT_FATAL(reopen_file(file, name), "couldn't reopen " + name + ". Aborting... ");
    }
}

TEST(ConsoleHelpers, ExactTextOnStandardOutput)
{
    ::testing::internal::CaptureStdout();
    test();
    test(-7);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "test\ntest -7\n");
}

TEST(ConsoleHelpers, WaitForKeyDiscardsWhatIsAlreadyBuffered)
{
    std::istringstream typedAhead("xyz\n");
    // cin's buffer is swapped for typed-ahead text and its failbit is set. wait_for_key must still
    // print the prompt and then return EOF. cin's buffer and state are restored before any
    // expectation can stop the test.
    std::streambuf* savedIn = std::cin.rdbuf(typedAhead.rdbuf());
    std::cin.setstate(std::ios::failbit);
    ::testing::internal::CaptureStdout();
    const int key = wait_for_key();
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::cin.rdbuf(savedIn);
    std::cin.clear();
    EXPECT_EQ(out, "\nPress ENTER to continue...\n");
    EXPECT_EQ(key, std::char_traits<char>::eof());
}

TEST(ConsoleHelpers, IsEmptyPeeksForTheEndOfFile)
{
    const ScratchDir scratch("isEmpty");
    const std::string empty = (scratch.path() / "empty").string();
    const std::string full = (scratch.path() / "full").string();
    writeFile(empty, "");
    writeFile(full, "1");
    std::ifstream emptyFile(empty);
    std::ifstream fullFile(full);
    // Only a zero-byte file counts as empty; a one-byte file does not.
    EXPECT_TRUE(is_empty(emptyFile));
    EXPECT_FALSE(is_empty(fullFile));
}

TEST(TestGenerateLoop, WritesTheTableOfAllTuples)
{
    ::testing::internal::CaptureStdout();
    testGenerateLoop();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The table holds the 720 tuples over extents {2, 3, 4, 5, 6}, one per line, each entry
    // right-aligned in 16 columns. The last line, "1 2 3 4 5", is therefore 5·16 + 1 = 81
    // characters long.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 720);
    const std::string zero = "               0";
    EXPECT_EQ(out.substr(0, out.find('\n')), zero + zero + zero + zero + zero);
    EXPECT_EQ(out.substr(out.size() - 81), "               1               2               3               4               5\n");
}
