/*
 * Tests of Simulation, which turns an economy's policy families into analytical moments
 * (anaMoments.out) and the moments of a simulated path (simulation.out). Each test builds a Par_t
 * with economy(), fills a Policies set of level-1 Smolyak interpolants through policy(), and
 * builds a Simulation from them. It then calls analyticalMoments, iterate and checkResults in that
 * order, inside a scratch working directory that holds an output folder. Files are written under a
 * .part name and renamed when whole. Replay tests call std::srand with the same seed before their
 * own replay and before iterate, so both see the same shock draws.
 */
#include "simulation.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mainKorvat.h"
#include "momentsText.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"
#include "numerics/vecOf.h"
#include "policyFamilies.h"
#include "smolyak.h"
#include "testLogger.h"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<double> >;
using PolicyFn = std::function<double(vec<double> const&)>;

// An economy of nAgents agents on the wealth box [lower, upper]; the shock
// process is given, everything else is neutral, and every field the
// simulation does not read is zero, so that the economy can be copied.
Par_t economy(int nAgents, Rows const& T, Rows const& p_a, Rows const& p_b,
              std::vector<double> const& g, Rows const& y, double lower = -1.0,
              double upper = 1.0)
{
    Par_t par{};
    int nShocks = T.size();
    // Eight periods make two years for the yearly moments, which are products of four consecutive
    // periods.
    par.nPeriods = 8;
    par.econ.gammaFromFile = false;
    par.econ.nAgents = nAgents;
    par.econ.nShocks = nShocks;
    par.econ.iBarWeight = 0.5;
    par.econ.wealthLower = lower;
    par.econ.wealthUpper = upper;
    par.sspa.T = matrix(T);
    par.sspa.p_a = matrix(p_a);
    par.sspa.p_b = matrix(p_b);
    par.sspa.y = matrix(y);
    par.sspa.g.resize(nShocks);
    par.sspa.domain.resize(nShocks);
    for (int s = 0; s < nShocks; ++s) {
        par.sspa.g(s) = g[s];
        // Each shock state gets one row per non-last agent's wealth entry, holding the lower and
        // upper bound. With three agents that is a 2x2 box, and every state gets the same box.
        par.sspa.domain(s).resize(nAgents - 1, 2);
        for (int i = 0; i < nAgents - 1; ++i) {
            par.sspa.domain(s)(i, 0) = lower;
            par.sspa.domain(s)(i, 1) = upper;
        }
    }
    return par;
}

// A policy over the wealth box of the economy; level 1 reproduces the
// affine functions used here exactly.
Smolyak policy(Par_t const& par, PolicyFn const& f)
{
    // The dimension is the number of wealth entries. State 0's domain stands for all states,
    // because economy() gives each state the same box.
    Smolyak p(par.econ.nAgents - 1, 1, par.sspa.domain(0), "constant");
    // Values are taken at each interpolation point, so an affine f comes back exact at any wealth
    // in the box.
    vmat<double> points = p.getInterpolationPoints();
    vec<double> values(points.getNRows());
    for (int r = 0; r < points.getNRows(); ++r)
        values(r) = f(vec<double>(points[r]));
    p.setFunctionValues(values);
    return p;
}

PolicyFn constant(double value)
{
    // The value is captured by copy, so the returned function does not depend on the argument's
    // lifetime.
    return [value](vec<double> const&) { return value; };
}

// The seven policy families, every policy the constant 1 until a test sets it.
struct Policies : PolicyFamilies {
    // C, B, A, TotInv and V are indexed by shock state and agent, over all nAgents agents, the
    // last included. QA and QB are indexed by shock state alone.
    explicit Policies(Par_t const& par) : PolicyFamilies(par.econ.nShocks, par.econ.nAgents)
    {
        Smolyak one = policy(par, constant(1.0));
        for (vmat<Smolyak>* family : {&C, &B, &A, &TotInv, &V})
            for (int s = 0; s < par.econ.nShocks; ++s)
                for (int i = 0; i < par.econ.nAgents; ++i)
                    (*family)(s, i) = one;
        for (int s = 0; s < par.econ.nShocks; ++s)
            QA(s) = QB(s) = one;
    }
    Simulation simulation(Par_t const& par) const
    {
        // Builds from the families as they are now. A test that changes a policy after the fixture
        // is constructed must call this after the change.
        return Simulation(par, C, B, A, TotInv, QA, QB, V);
    }
};

// Each test runs in a fresh working directory with an "output" folder.
class InWorkDir : public ::testing::Test {
protected:
    // The member work is constructed before SetUp runs, so this relative "output" lands in the
    // test's own working directory.
    void SetUp() override { fs::create_directories("output"); }

    ScratchWorkDir work{"korvat-sim-"};
};

// Two shock states that never leave state 0 from state 0, with prices and
// policies whose moments are easy to follow by hand.
class SmallEconomy : public InWorkDir {
protected:
    // The identity transition keeps a path that starts in state 0 in state 0 for good. Payoffs and
    // endowments are all 1, with growth 1.02 in state 0 and 0.98 in state 1.
    SmallEconomy()
        : par(economy(2, {{1, 0}, {0, 1}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}},
                      {1.02, 0.98}, {{1, 1}, {1, 1}})),
          pol(par)
    {
        // Stock prices 10 and 20 and bond prices 0.5 and 0.8 feed the analytical moments of the
        // two states.
        pol.QA(0) = policy(par, constant(10));
        pol.QA(1) = policy(par, constant(20));
        pol.QB(0) = policy(par, constant(0.5));
        pol.QB(1) = policy(par, constant(0.8));
        // Holding 0.1 of the stock and -0.5 of the bond takes wealth to 0.1 * (10 + 1) - 0.5 * 1 =
        // 0.6. Consumption there is 1 + 0.1 * 0.6 = 1.06.
        pol.A(0, 0) = policy(par, constant(0.1));
        pol.B(0, 0) = policy(par, constant(-0.5));
        pol.C(0, 0) = policy(par, [](vec<double> const& x) { return 1 + 0.1 * x(0); });
        // At the lower wealth bound -1 this gives 0.25 - 1 = -0.75, the iBar_Shock0Agent0 of the
        // head block. The constant -1.5 below is iBar_Shock1Agent0.
        pol.TotInv(0, 0) = policy(par, [](vec<double> const& x) { return 0.25 + x(0); });
        pol.TotInv(1, 0) = policy(par, constant(-1.5));
    }
    Par_t par;
    Policies pol;
};

// State 0: EP_a = (p_a + q_a) * g = (1 + 10) * 1.02 = 11.22, and ER_a_t = 11.22 / 10 = 1.122. EP_b
// = 1 * 1.02, ER_b_t = 1.02 / 0.5 = 2.04, and RP_t = 1.122 - 2.04 = -0.918. State 1 uses its own
// price 20 because T never leaves it. lambda puts all weight on state 0.
const char* const smallAnaMoments =
    "lambda:                         1.00000        0.00000\n"
    "q_a:                         10.00000       20.00000\n"
    "q_b:                          0.50000        0.80000\n"
    "EP_a:                        11.22000       20.58000\n"
    "EP_b:                         1.02000        0.98000\n"
    "ER_a_t:                       1.12200        1.02900\n"
    "ER_b_t:                       2.04000        1.22500\n"
    "RP_t:                        -0.91800       -0.19600\n"
    "ER_a:                 1.12200\n"
    "ER_b:                 2.04000\n"
    "RP_ana:               -0.91800\n";

// q_a_bad and q_a_good are the stock prices of states 0 and 1. The last three lines repeat the
// analytical moments at wealth 0.
const char* const smallHead =
    "Stock valuation\n"
    "q_a_bad:             10.00000\n"
    "q_a_good:            20.00000\n"
    "\n"
    "Implied wealth boundaries\n"
    "iBar_Shock0Agent0:  -0.75000\n"
    "iBar:               4.25000\n"
    "iBar_Shock1Agent0:  -1.50000\n"
    "iBar_Shock1Agent0:  -1.50000\n"
    "\n"
    "Analytical Moments at wealth 0\n"
    "ER_a:                 1.12200\n"
    "ER_b:                 2.04000\n"
    "RP_ana:               -0.91800\n";

// Eight periods in state 0: R_a = 1.122, R_b = 2.04, g = 1.02 after the
// first element; wealth moves from 0 to 0.6 once, so consumption grows by
// 1.06 * 1.02 in the first step and by 1.02 afterwards.
const char* const smallSimulated =
    "\n"
    "Simulated Moments\n"
    "\n"
    "mean_R_a(quar):      1.10675\n"
    "mean_R_a(year):      1.49863\n"
    "std_R_a(quar):       0.04313\n"
    "std_R_a(year):       0.12185\n"
    "mean_R_b(quar):      1.91000\n"
    "mean_R_b(year):      12.90429\n"
    "std_R_b(quar):       0.36770\n"
    "std_R_b(year):       6.24322\n"
    "RP_sim(quar):        -0.80325\n"
    "RP_sim(year):        -11.40566\n"
    "\n"
    "log_mean_R_a(quar):  0.10072\n"
    "log_mean_R_a(year):  0.40289\n"
    "log_std_R_a(quar):   0.04070\n"
    "log_std_R_a(year):   0.08140\n"
    "log_mean_R_b(quar):  0.62383\n"
    "log_mean_R_b(year):  2.49532\n"
    "log_std_R_b(quar):   0.25207\n"
    "log_std_R_b(year):   0.50413\n"
    "log_RP_sim(quar):    -0.52311\n"
    "log_RP_sim(year):    -2.09243\n"
    "\n"
    "mean_g(quar):        1.01750\n"
    "mean_g(year):        1.07182\n"
    "std_g(quar):         0.00707\n"
    "std_g(year):         0.01501\n"
    "AC_g(quar):          -0.01786\n"
    "AC_g(year):          -0.50000\n"
    "\n"
    "log_mean_g(quar):    0.01733\n"
    "log_mean_g(year):    0.06931\n"
    "log_std_g(quar):     0.00700\n"
    "log_std_g(year):     0.01400\n"
    "log_AC_g(quar):      -0.01786\n"
    "log_AC_g(year):      -0.50000\n"
    "\n"
    "E_g_agent0(quar):    1.01750\n"
    "E_g_agent0(year):    1.07182\n"
    "std_g_agent0(quar):  0.00707\n"
    "std_g_agent0(year):  0.01501\n"
    "AC_g_agent0(quar):   -0.01786\n"
    "AC_g_agent0(year):   -0.50000\n"
    "\n"
    "E_gC_agent0(quar):   1.02515\n"
    "E_gC_agent0(year):   1.10366\n"
    "std_gC_agent0(quar): 0.02370\n"
    "std_gC_agent0(year): 0.03002\n"
    "AC_gC_agent0(quar):  -0.39807\n"
    "AC_gC_agent0(year):  -0.50000\n"
    "\n";

// The whole file text is compared, so any change to labels, widths or decimals breaks this test.
TEST_F(SmallEconomy, AnalyticalMomentsFileIsExact)
{
    Simulation sim = pol.simulation(par);
    sim.analyticalMoments();
    EXPECT_EQ(readFile("output/anaMoments.out"), smallAnaMoments);
}

// Until the path's moments are appended the file is incomplete, so it keeps
// its temporary name; a run ended meanwhile leaves no simulation.out.
TEST_F(SmallEconomy, SimulationFileStartsWithHeadBlock)
{
    // analyticalMoments alone writes the head block, but only under the temporary name.
    Simulation sim = pol.simulation(par);
    sim.analyticalMoments();
    EXPECT_EQ(readFile("output/simulation.out.part"), smallHead);
    EXPECT_FALSE(fs::exists("output/simulation.out"));
}

TEST_F(SmallEconomy, SimulatedBlockIsAppendedAfterHead)
{
    // iterate appends the simulated block to the temporary file and then gives it the result's
    // name.
    Simulation sim = pol.simulation(par);
    sim.analyticalMoments();
    sim.iterate();
    EXPECT_EQ(readFile("output/simulation.out"), std::string(smallHead) + smallSimulated);
    EXPECT_FALSE(fs::exists("output/simulation.out.part"));
}

// Each of the two files in the making, its temporary name a link to
// /dev/full, which refuses every write, or missing with its directory. The
// message names the result, and no file takes the result's name.
TEST_F(SmallEconomy, AMomentsFileThatCannotBeWrittenEndsTheRun)
{
    // Without /dev/full no write can be made to fail this way.
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full";
    struct Row {
        const char* file;
        bool analytical;  // analyticalMoments, else iterate alone
        const char* message;
    };
    const Row rows[] = {
        {"output/anaMoments.out.part", true,
         "cannot write output/anaMoments.out: No space left on device"},
        {"output/simulation.out.part", true,
         "cannot write output/simulation.out: No space left on device"},
        {"output/simulation.out.part", false,
         "cannot write output/simulation.out: No space left on device"},
        {nullptr, false, "cannot write output/simulation.out: No such file or directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file ? row.file : "no output") +
                     (row.analytical ? ", analytical" : ", simulated"));
        // Each row starts from an empty output folder. The nullptr row then removes the folder
        // itself, so opening fails with "No such file or directory".
        fs::remove_all("output");
        fs::create_directories("output");
        if (row.file)
            fs::create_symlink("/dev/full", row.file);
        else
            fs::remove("output");
        Simulation sim = pol.simulation(par);
        if (row.analytical)
            EXPECT_FATAL(sim.analyticalMoments(), row.message);
        else
            EXPECT_FATAL(sim.iterate(), row.message);
        // Only the row that breaks anaMoments.out checks that no anaMoments.out appeared.
        if (row.analytical && row.file == std::string("output/anaMoments.out.part")) {
            EXPECT_FALSE(fs::exists("output/anaMoments.out"));
        }
        EXPECT_FALSE(fs::exists("output/simulation.out"));
    }
}

// A finished file whose temporary cannot take the result's name, because a
// directory holds it, ends the run naming both.
TEST_F(SmallEconomy, AResultThatCannotTakeItsNameEndsTheRun)
{
    // The child entry makes output/anaMoments.out a non-empty directory, so the rename fails.
    fs::create_directories("output/anaMoments.out/x");
    Simulation sim = pol.simulation(par);
    EXPECT_FATAL(sim.analyticalMoments(),
                 "cannot rename output/anaMoments.out.part to output/anaMoments.out: "
                 "Is a directory");
    // The temporary file keeps the complete analytical text after the failed rename.
    EXPECT_EQ(readFile("output/anaMoments.out.part"), smallAnaMoments);
}

// A change to the fixture's economy or policies that makes one result not a
// finite number, or a price at zero wealth not above 0.
struct Fault {
    const char* name;
    std::function<void(Par_t&, Policies&)> plant;
    const char* message;
};

Smolyak constantPolicy(Par_t const& par, double value)
{
    return policy(par, constant(value));
}

// Both files are written whole first; then the run ends naming the first
// fault in the order the files are written.
TEST_F(SmallEconomy, AResultThatIsNotANumberEndsTheRunOnceBothFilesAreWhole)
{
    // Files are checked in the order they are written: anaMoments.out per shock state first, then
    // simulation.out.
    const Fault faults[] = {
        {"bond price 0", [](Par_t& p, Policies& q) { q.QB(1) = constantPolicy(p, 0); },
         "output/anaMoments.out, shock state 1: q_b must be above 0, is 0"},
        {"stock price below 0", [](Par_t& p, Policies& q) { q.QA(0) = constantPolicy(p, -10); },
         "output/anaMoments.out, shock state 0: q_a must be above 0, is -10"},
        {"stock price not a number",
         [](Par_t& p, Policies& q) { q.QA(1) = constantPolicy(p, NAN); },
         "output/anaMoments.out, shock state 1: q_a must be a finite number, is nan"},
        {"expected payoff beyond the doubles",
         [](Par_t& p, Policies&) { p.sspa.p_a(0, 0) = 1.79e308; },
         "output/anaMoments.out, shock state 0: EP_a must be a finite number, is inf"},
        {"weight of the stock price beyond the doubles",
         [](Par_t& p, Policies&) { p.econ.iBarWeight = 1e308; },
         "output/simulation.out: iBar must be a finite number, is inf"},
        {"total investment at the lower bound",
         [](Par_t& p, Policies& q) { q.TotInv(1, 0) = constantPolicy(p, NAN); },
         "output/simulation.out: iBar_Shock1Agent0 must be a finite number, is nan"},
        // Wealth moves from 0 to 0.6, where the bond price is -0.1.
        {"bond price below 0 on the path",
         [](Par_t& p, Policies& q) {
             // At wealth 0.6 this bond price is 0.5 - 0.6 = -0.1, so the bond return turns
             // negative and its logarithm is nan.
             q.QB(0) = policy(p, [](vec<double> const& x) { return 0.5 - x(0); });
         },
         "output/simulation.out: log_mean_R_b(quar) must be a finite number, is -nan"},
    };
    // The unplanted fixture first goes through all three steps and checkResults must pass. A
    // failure in the loop then comes from the planted fault alone.
    Simulation whole = pol.simulation(par);
    whole.analyticalMoments();
    whole.iterate();
    whole.checkResults();
    for (Fault const& fault : faults) {
        SCOPED_TRACE(fault.name);
        fs::remove_all("output");
        fs::create_directories("output");
        // Each fault is planted into local objects made from the fixture, and a new Simulation is
        // built from them.
        Par_t planted = par;
        Policies withFault = pol;
        fault.plant(planted, withFault);
        Simulation sim = withFault.simulation(planted);
        sim.analyticalMoments();
        sim.iterate();
        // Both files are whole before checkResults reports the fault.
        EXPECT_TRUE(fs::exists("output/anaMoments.out"));
        EXPECT_NE(readFile("output/simulation.out").find("AC_gC_agent0(year):  "), std::string::npos);
        EXPECT_FATAL(sim.checkResults(), fault.message);
    }
}

// Without growth every growth series is 1 throughout and has no
// autocorrelation: nan is written, and the run ends well.
TEST_F(InWorkDir, AnAutocorrelationOfASeriesThatDoesNotVaryIsNoFault)
{
    // Every transition row is 0.5/0.5 and both growth rates are 1, so every growth series is
    // constant at 1.
    Par_t par = economy(2, {{0.5, 0.5}, {0.5, 0.5}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}, {1, 1},
                        {{1, 1}, {1, 1}});
    Policies pol(par);
    Simulation sim = pol.simulation(par);
    sim.analyticalMoments();
    sim.iterate();
    sim.checkResults();
    std::string text = readFile("output/simulation.out");
    for (const char* label : {"AC_g(quar):          ", "log_AC_g(year):      ",
                              "AC_g_agent0(quar):   ", "AC_gC_agent0(year):  "}) {
        SCOPED_TRACE(label);
        // valueAfter reads the number after the label, and std::isnan accepts both nan and -nan.
        EXPECT_TRUE(std::isnan(valueAfter(text, label)));
    }
}

// Between opening the file and closing it the moments take logarithms of
// negative bond returns, which leave their own errno; the reason given is
// still that of the failed opening.
TEST_F(SmallEconomy, TheReasonGivenIsThatOfTheFailedOpening)
{
    // Negative bond prices make the bond returns negative, so the moments take logarithms of
    // negative numbers while the failed opening's reason is still pending.
    pol.QB(0) = policy(par, constant(-0.5));
    fs::remove_all("output");
    Simulation sim = pol.simulation(par);
    EXPECT_FATAL(sim.iterate(), "cannot write output/simulation.out: No such file or directory");
}

TEST_F(SmallEconomy, FourPeriodsGiveOneYear)
{
    // Four periods give one yearly value. mean_R_a(quar) = (1 + 3 * 1.122) / 4 = 1.0915.
    par.nPeriods = 4;
    Simulation sim = pol.simulation(par);
    sim.iterate();
    std::string text = readFile("output/simulation.out");
    // one year: element 0 (1.0) times three steps of 1.122
    EXPECT_NE(text.find("\nmean_R_a(year):      1.41247\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmean_R_a(quar):      1.09150\n"), std::string::npos) << text;
    // With one yearly value the yearly standard deviation and autocorrelations are written as nan.
    for (const char* label : {"std_R_a(year):       ", "AC_g(year):          ",
                              "AC_gC_agent0(year):  "}) {
        SCOPED_TRACE(label);
        EXPECT_TRUE(std::isnan(valueAfter(text, label)));
    }
}

// The plain mean of a replayed series, to compare with the reported moments.
double mean(std::vector<double> const& v)
{
    double sum = 0;
    for (double value : v)
        sum += value;
    // An empty series gives 0.0 / 0, which is nan.
    return sum / v.size();
}

TEST_F(InWorkDir, BoundariesPerAgentWithGammaFromFile)
{
    // Three agents on [-1, 3], whose middle is 1. TotInv(s, i) = x0 + 2 * x1 + 100 * s + 10 * i.
    Par_t par = economy(3, {{0.5, 0.5}, {0.5, 0.5}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}},
                        {1, 1}, {{1, 1, 1}, {1, 1, 1}}, -1.0, 3.0);
    par.econ.gammaFromFile = true;
    Policies pol(par);
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 3; ++i)
            pol.TotInv(s, i) = policy(par, [s, i](vec<double> const& x) {
                return x(0) + 2 * x(1) + 100 * s + 10 * i;
            });
    Simulation sim = pol.simulation(par);
    sim.analyticalMoments();
    std::string text = readFile("output/simulation.out.part");
    // agent i of shock state i, entry i at the lower bound, the other in the middle (1)
    EXPECT_NE(text.find("\nImplied wealth boundaries\n"
                        "iBar_Shock0Agent0:  1.00000\n"
                        "iBar_Shock1Agent1:  109.00000\n"
                        "\nAnalytical Moments at wealth 0\n"),
              std::string::npos) << text;
}

// A symmetric two-agent economy without idiosyncratic risk and with power
// utility prices like the one-agent Lucas economy; the stock pays the
// detrended endowment 1 and the bond one unit of the next period's level.
TEST_F(InWorkDir, AnalyticalMomentsMatchLucasEconomy)
{
    const double beta = 0.99, gamma = 2.0;
    const Rows T = {{0.9, 0.1}, {0.2, 0.8}};
    const std::vector<double> g = {0.98, 1.03};
    // q_a = beta * M (1 + q_a) with M(s,s') = T(s,s') g(s')^(1-gamma)
    double M[2][2];
    // M folds the discount factor, the transition and the growth adjustment into one matrix, so
    // q_a = M (1 + q_a) is a 2x2 linear system.
    for (int s = 0; s < 2; ++s)
        for (int sn = 0; sn < 2; ++sn)
            M[s][sn] = beta * T[s][sn] * std::pow(g[sn], 1 - gamma);
    // (I - M) q_a = M 1 is solved by Cramer's rule, with r0 and r1 the row sums of M.
    double a = 1 - M[0][0], b = -M[0][1], c = -M[1][0], d = 1 - M[1][1];
    double r0 = M[0][0] + M[0][1], r1 = M[1][0] + M[1][1];
    double det = a * d - b * c;
    double q_a[2] = {(r0 * d - b * r1) / det, (a * r1 - c * r0) / det};
    double q_b[2];
    // A one-period bond paying next period's level, under power utility with detrending, gives
    // beta * sum of T(s, s') * g(s')^-gamma.
    for (int s = 0; s < 2; ++s)
        q_b[s] = beta * (T[s][0] * std::pow(g[0], -gamma) + T[s][1] * std::pow(g[1], -gamma));

    // p_b = 1 / g(s') makes the bond's growth-adjusted payoff p_b * g exactly 1.
    Par_t par = economy(2, T, {{1, 1}, {1, 1}}, {{1 / g[0], 1 / g[1]}, {1 / g[0], 1 / g[1]}},
                        g, {{1, 1}, {1, 1}});
    Policies pol(par);
    for (int s = 0; s < 2; ++s) {
        pol.QA(s) = policy(par, constant(q_a[s]));
        pol.QB(s) = policy(par, constant(q_b[s]));
    }
    Simulation sim = pol.simulation(par);
    sim.analyticalMoments();
    std::string text = readFile("output/anaMoments.out");

    // Stationary distribution of T: 0.1 * lambda0 = 0.2 * lambda1, so lambda0 = 2/3 and lambda1 =
    // 1/3.
    const double lambda[2] = {2.0 / 3.0, 1.0 / 3.0};
    double ER_a = 0, ER_b = 0;
    for (int s = 0; s < 2; ++s) {
        double stock = 0;
        for (int sn = 0; sn < 2; ++sn)
            stock += T[s][sn] * (1 + q_a[sn]) * g[sn] / q_a[s];
        ER_a += lambda[s] * stock;
        // With p_b * g = 1 the bond return in state s is 1 / q_b(s).
        ER_b += lambda[s] / q_b[s];
    }
    const double printed = 6e-6;  // the file holds five decimals
    std::vector<double> lambdaLine = valuesAfter(text, "lambda:                 ");
    ASSERT_EQ(lambdaLine.size(), 2u);
    EXPECT_NEAR(lambdaLine[0], lambda[0], printed);
    EXPECT_NEAR(lambdaLine[1], lambda[1], printed);
    EXPECT_NEAR(valueAfter(text, "ER_a:                 "), ER_a, printed);
    EXPECT_NEAR(valueAfter(text, "ER_b:                 "), ER_b, printed);
    EXPECT_NEAR(valueAfter(text, "RP_ana:               "), ER_a - ER_b, 2 * printed);
}

// Replays the path with the same draws and checks the moments that depend
// on the states visited and on the wealth carried from one to the next.
TEST_F(InWorkDir, PathFollowsDrawnShocks)
{
    Par_t par = economy(2, {{0.7, 0.3}, {0.4, 0.6}}, {{1, 2}, {3, 4}}, {{1, 0.5}, {1, 1}},
                        {0.97, 1.04}, {{1.0, 1}, {1.2, 1}}, -5.0, 5.0);
    par.nPeriods = 40;
    Policies pol(par);
    const double qa[2] = {10, 12}, a = 0.1, b = -0.2;
    auto consumption = [](int s, double x) { return 1 + 0.1 * x + 0.05 * s; };
    for (int s = 0; s < 2; ++s) {
        pol.QA(s) = policy(par, constant(qa[s]));
        pol.A(s, 0) = policy(par, constant(a));
        pol.B(s, 0) = policy(par, constant(b));
        pol.C(s, 0) = policy(par, [&, s](vec<double> const& x) { return consumption(s, x(0)); });
    }
    Simulation sim = pol.simulation(par);

    // The comparison holds only if iterate draws its states from the same std::rand sequence, with
    // the same calls, as this replay.
    std::srand(1);
    // Each series starts with 1.0, as the simulated series do. The mean of smallSimulated's
    // mean_R_a(quar), (1 + 7 * 1.122) / 8, includes it.
    std::vector<double> g(1, 1.0), g_agent0(1, 1.0), R_a(1, 1.0), gC(1, 1.0);
    Par_t::sspa_t const& sp = par.sspa;
    double x = 0;
    // Starting at t = 1 leaves nPeriods elements per series, the first 1.0 included.
    for (int t = 1, s = 0; t < par.nPeriods; ++t) {
        int j = drawShock(sp.T, s);
        g.push_back(sp.g(j));
        g_agent0.push_back(sp.g(j) * sp.y(j, 0) / sp.y(s, 0));
        // The stock return uses the next state's payoff and price over the current price, scaled
        // by the next state's growth.
        R_a.push_back((sp.p_a(s, j) + qa[j]) / qa[s] * sp.g(j));
        // Next wealth is the current holdings valued at the payoffs of the drawn state.
        double xNext = a * (qa[j] + sp.p_a(s, j)) + b * sp.p_b(s, j);
        // Agent 0's consumption growth compares consumption at the next state and wealth with the
        // current one, times growth.
        gC.push_back(consumption(j, xNext) * sp.g(j) / consumption(s, x));
        x = xNext;
        s = j;
    }
    std::srand(1);
    sim.iterate();
    std::string text = readFile("output/simulation.out");
    EXPECT_NEAR(valueAfter(text, "mean_g(quar):        "), mean(g), 6e-6);
    EXPECT_NEAR(valueAfter(text, "E_g_agent0(quar):    "), mean(g_agent0), 6e-6);
    EXPECT_NEAR(valueAfter(text, "mean_R_a(quar):      "), mean(R_a), 6e-6);
    EXPECT_NEAR(valueAfter(text, "E_gC_agent0(quar):   "), mean(gC), 6e-6);
}

// Three agents on an off-centre box: the path starts in the middle of the
// box, and every non-last agent's holdings carry its own wealth entry.
TEST_F(InWorkDir, PathCarriesTheWealthOfEveryNonLastAgent)
{
    Par_t par = economy(3, {{0.7, 0.3}, {0.4, 0.6}}, {{1, 2}, {3, 4}}, {{1, 0.5}, {1, 1}},
                        {0.97, 1.04}, {{1, 1, 1}, {1, 1, 1}}, -1.0, 3.0);
    par.nPeriods = 40;
    Policies pol(par);
    const double qa[2] = {10, 12}, qb[2] = {0.95, 0.9};
    const double a[2] = {0.1, 0.15}, b[2] = {-0.2, 0.05};
    auto consumption = [](int s, double x0, double x1) {
        return 1 + 0.1 * x0 + 0.2 * x1 + 0.05 * s;
    };
    for (int s = 0; s < 2; ++s) {
        pol.QA(s) = policy(par, constant(qa[s]));
        pol.QB(s) = policy(par, constant(qb[s]));
        for (int i = 0; i < 2; ++i) {
            pol.A(s, i) = policy(par, constant(a[i]));
            pol.B(s, i) = policy(par, constant(b[i]));
        }
        pol.C(s, 0) = policy(par, [&, s](vec<double> const& x) {
            return consumption(s, x(0), x(1));
        });
    }
    Simulation sim = pol.simulation(par);

    std::srand(7);
    std::vector<double> R_b(1, 1.0), gC(1, 1.0);
    Par_t::sspa_t const& sp = par.sspa;
    // The middle of [-1, 3] in both entries, where the path starts.
    double x[2] = {1, 1};
    for (int t = 1, s = 0; t < par.nPeriods; ++t) {
        int j = drawShock(sp.T, s);
        // Bond return: the payoff of the drawn state over the current state's bond price, times
        // growth.
        R_b.push_back(sp.p_b(s, j) / qb[s] * sp.g(j));
        double xNext[2];
        for (int i = 0; i < 2; ++i)
            xNext[i] = a[i] * (qa[j] + sp.p_a(s, j)) + b[i] * sp.p_b(s, j);
        gC.push_back(consumption(j, xNext[0], xNext[1]) * sp.g(j) / consumption(s, x[0], x[1]));
        x[0] = xNext[0];
        x[1] = xNext[1];
        s = j;
    }
    std::srand(7);
    sim.iterate();
    std::string text = readFile("output/simulation.out");
    EXPECT_NEAR(valueAfter(text, "mean_R_b(quar):      "), mean(R_b), 6e-6);
    EXPECT_NEAR(valueAfter(text, "E_gC_agent0(quar):   "), mean(gC), 6e-6);
}

// Returns and consumption growth of the path that the draws after srand(seed)
// give: holdings and prices of the current shock state at the current wealth,
// the next state's stock price at the current wealth too.
struct ReplayedPath {
    // Each series starts with 1.0, as the simulated series do.
    std::vector<double> R_a{1.0}, R_b{1.0}, gC{1.0};
};

ReplayedPath replayPath(Par_t const& par, Policies pol, unsigned seed)
{
    Par_t::sspa_t const& sp = par.sspa;
    const int n = par.econ.nAgents - 1;
    vec<double> x(n), xNext(n);
    for (int i = 0; i < n; ++i)
        x(i) = (sp.domain(0)(i, 0) + sp.domain(0)(i, 1)) / 2;
    ReplayedPath path;
    std::srand(seed);
    for (int t = 1, s = 0; t < par.nPeriods; ++t) {
        const int j = drawShock(sp.T, s);
        const double qa = pol.QA(s)(x), qb = pol.QB(s)(x), qaNext = pol.QA(j)(x);
        path.R_a.push_back((sp.p_a(s, j) + qaNext) / qa * sp.g(j));
        path.R_b.push_back(sp.p_b(s, j) / qb * sp.g(j));
        for (int i = 0; i < n; ++i)
            xNext(i) = pol.A(s, i)(x) * (qaNext + sp.p_a(s, j)) + pol.B(s, i)(x) * sp.p_b(s, j);
        // Consumption is read in the drawn state at the new wealth, over consumption in the
        // current state at the current wealth.
        path.gC.push_back(pol.C(j, 0)(xNext) * sp.g(j) / pol.C(s, 0)(x));
        x = xNext;
        s = j;
    }
    return path;
}

struct PathCase {
    const char* name;
    int nAgents;
    double lower;
    double upper;
};

// Holdings and prices that differ by shock state and move with every wealth
// entry: the path must read them in the current state at the current wealth.
TEST_F(InWorkDir, PathReadsPoliciesOfTheCurrentStateAtTheCurrentWealth)
{
    const PathCase cases[] = {
        {"two agents", 2, -0.5, 2.5},
        {"three agents", 3, -1.0, 3.0},
    };
    for (PathCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Par_t par = economy(c.nAgents, {{0.7, 0.3}, {0.4, 0.6}}, {{1, 2}, {3, 4}},
                            {{1, 0.5}, {1, 1}}, {0.97, 1.04},
                            {std::vector<double>(c.nAgents, 1.0), std::vector<double>(c.nAgents, 1.0)},
                            c.lower, c.upper);
        par.nPeriods = 40;
        Policies pol(par);
        for (int s = 0; s < 2; ++s) {
            // Every policy depends on the shock state and on the wealth, so reading the wrong
            // state or wealth moves the means checked below.
            pol.QA(s) = policy(par, [s](vec<double> const& x) { return 10 + 2 * s + x.sum(); });
            pol.QB(s) = policy(par, [s](vec<double> const& x) { return 0.9 + 0.05 * s + 0.02 * x(0); });
            pol.C(s, 0) = policy(par, [s](vec<double> const& x) { return 1 + 0.1 * x.sum() + 0.05 * s; });
            for (int i = 0; i < c.nAgents - 1; ++i) {
                pol.A(s, i) = policy(par, [s, i](vec<double> const& x) {
                    return 0.1 + 0.05 * s + 0.01 * i + 0.01 * x(i);
                });
                pol.B(s, i) = policy(par, [s](vec<double> const& x) { return -0.2 + 0.1 * s + 0.02 * x(0); });
            }
        }
        // replayPath seeds with 3 and uses up the draws, so std::srand(3) is called again before
        // iterate.
        const ReplayedPath path = replayPath(par, pol, 3);
        Simulation sim = pol.simulation(par);
        std::srand(3);
        sim.iterate();
        std::string text = readFile("output/simulation.out");
        // Removed so the next case's file is read fresh.
        fs::remove("output/simulation.out");
        EXPECT_NEAR(valueAfter(text, "mean_R_a(quar):      "), mean(path.R_a), 6e-6);
        EXPECT_NEAR(valueAfter(text, "mean_R_b(quar):      "), mean(path.R_b), 6e-6);
        EXPECT_NEAR(valueAfter(text, "E_gC_agent0(quar):   "), mean(path.gC), 6e-6);
    }
}

TEST_F(InWorkDir, SameDrawsGiveSameBlock)
{
    Par_t par = economy(2, {{0.7, 0.3}, {0.4, 0.6}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}},
                        {0.97, 1.04}, {{1, 1}, {1, 1}});
    par.nPeriods = 100;
    Policies pol(par);
    std::string blocks[2];
    for (std::string& block : blocks) {
        // Each pass starts without simulation.out and with the same seed, so the two texts must
        // match byte for byte.
        fs::remove("output/simulation.out");
        Simulation sim = pol.simulation(par);
        std::srand(1);
        sim.iterate();
        block = readFile("output/simulation.out");
    }
    EXPECT_EQ(blocks[0], blocks[1]);
    EXPECT_NE(blocks[0].find("Simulated Moments"), std::string::npos);
}

struct BadInput {
    const char* name;
    int nAgents;
    int nShocks;
    bool gammaFromFile;
    int nPeriods;
    const char* message;
};

TEST_F(InWorkDir, BadInputAbortsBeforeWriting)
{
    // Four agents with gamma per agent need three shock states and have two. One shock state is
    // too few for the boundaries, and three periods make no year.
    const BadInput cases[] = {
        {"gamma per agent, too few shocks", 4, 2, true, 8,
         "Simulation: with gammaFromFile set the wealth boundaries need at least "
         "nAgents - 1 shock states -- abort()"},
        {"one shock state", 2, 1, false, 8,
         "Simulation: the wealth boundaries need at least two shock states -- abort()"},
        {"less than a year", 2, 2, false, 3,
         "Simulation: nPeriods must be at least 4 for the yearly moments -- abort()"},
    };
    for (BadInput const& bad : cases) {
        SCOPED_TRACE(bad.name);
        // Uniform rows, reused below as payoffs, so only the checked field makes the input bad.
        Rows T(bad.nShocks, std::vector<double>(bad.nShocks, 1.0 / bad.nShocks));
        Rows y(bad.nShocks, std::vector<double>(bad.nAgents, 1.0));
        Par_t par = economy(bad.nAgents, T, T, T, std::vector<double>(bad.nShocks, 1.0), y);
        par.econ.gammaFromFile = bad.gammaFromFile;
        par.nPeriods = bad.nPeriods;
        Policies pol(par);
        EXPECT_DEATH_SAYING(
            {
                Simulation sim = pol.simulation(par);
                sim.analyticalMoments();
                sim.iterate();
            },
            bad.message);
        // Nothing may have been written before the abort, not even by the child process the death
        // test runs.
        EXPECT_FALSE(fs::exists("output/anaMoments.out"));
        EXPECT_FALSE(fs::exists("output/simulation.out"));
    }
}

TEST_F(InWorkDir, SmallestValidInputsAreAccepted)
{
    // three agents with risk aversions per agent need two shock states
    Par_t par = economy(3, {{0.5, 0.5}, {0.5, 0.5}}, {{1, 1}, {1, 1}}, {{1, 1}, {1, 1}},
                        {1, 1}, {{1, 1, 1}, {1, 1, 1}});
    // nAgents - 1 = 2 shock states and four periods are the least the checks of
    // BadInputAbortsBeforeWriting allow.
    par.econ.gammaFromFile = true;
    par.nPeriods = 4;
    Policies pol(par);
    Simulation sim = pol.simulation(par);
    sim.analyticalMoments();
    sim.iterate();
    EXPECT_NE(readFile("output/simulation.out").find("AC_gC_agent0(year):  "), std::string::npos);
}

struct Draw {
    const char* name;
    Rows T;
    int s;
    double u;
    int expected;
};

// A state is chosen by the first cumulative sum of row s that the draw u does not exceed. For row
// {0.1, 0.1, 0.8} and u = 0.15 the sums are 0.1 and 0.2, giving state 1. A draw equal to a sum
// picks that state, and a row that sums to less than one still gives its last state for u = 1.
TEST(ShockFromDraw, SelectsStateByCumulativeRow)
{
    const Draw cases[] = {
        {"draw of zero", {{0.2, 0.5, 0.3}}, 0, 0.0, 0},
        {"inside first", {{0.2, 0.5, 0.3}}, 0, 0.1, 0},
        {"on first boundary", {{0.25, 0.5, 0.25}}, 0, 0.25, 0},
        {"just past first", {{0.25, 0.5, 0.25}}, 0, 0.2500001, 1},
        {"inside last", {{0.2, 0.5, 0.3}}, 0, 0.95, 2},
        {"draw of one", {{0.2, 0.5, 0.3}}, 0, 1.0, 2},
        {"row short of one", {{0.3, 0.3, 0.3999999}}, 0, 1.0, 2},
        {"two states short of one", {{0.5, 0.4999999}}, 0, 0.9999999999, 1},
        {"zero draw, empty first state", {{0, 1}, {0, 1}}, 1, 0.0, 0},
        {"second row", {{1, 0, 0}, {0.1, 0.1, 0.8}}, 1, 0.15, 1},
        {"absorbing last", {{1, 0}, {0, 1}}, 1, 0.5, 1},
    };
    for (Draw const& draw : cases) {
        SCOPED_TRACE(draw.name);
        EXPECT_EQ(shockFromDraw(matrix(draw.T), draw.s, draw.u), draw.expected);
    }
}

TEST(DrawShock, StaysInRangeAndFollowsRow)
{
    // The second row sums to 0.9999999, and every draw must still land in 0..2.
    vmat<double> T = matrix({{0.2, 0.5, 0.3}, {0.3, 0.3, 0.3999999}});
    int counts[2][3] = {{0, 0, 0}, {0, 0, 0}};
    const int n = 20000;
    for (int k = 0; k < n; ++k)
        for (int s = 0; s < 2; ++s) {
            int j = drawShock(T, s);
            ASSERT_GE(j, 0);
            ASSERT_LE(j, 2);
            ++counts[s][j];
        }
    for (int s = 0; s < 2; ++s)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(counts[s][j] / double(n), T(s, j), 0.02);
}

struct Years {
    const char* name;
    std::vector<double> quarterly;
    std::vector<double> yearly;
};

TEST(YearlySeries, MultipliesFourPeriods)
{
    // Each yearly value is the product of four consecutive periods: 1 * 2 * 3 * 4 = 24 and 0.5 *
    // 0.5 * 2 * 2 = 1. A tail of fewer than four is dropped, and fewer than four periods give an
    // empty series.
    const Years cases[] = {
        {"one year", {1, 2, 3, 4}, {24}},
        {"tail dropped", {1, 2, 3, 4, 0.5, 0.5, 2, 2, 7}, {24, 1}},
        {"less than a year", {1, 2, 3}, {}},
    };
    for (Years const& c : cases) {
        SCOPED_TRACE(c.name);
        vec<double> yearly = yearlySeries(vec<double>(c.quarterly.data(), int(c.quarterly.size())));
        ASSERT_EQ(yearly.size(), c.yearly.size());
        for (size_t k = 0; k < c.yearly.size(); ++k)
            EXPECT_EQ(yearly(k), c.yearly[k]);
    }
}

} // namespace
