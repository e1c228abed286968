/*
 * Checks the initial policies a run starts from: in mode 1 the closed-form guesses built from the
 * one-agent price and value files, and in mode 0 the Smolyak policies read back from input/pol.
 * Each fixture test works in a scratch directory whose SetUp creates input/pol and output and
 * writes the one-agent guess files that the initialPolicy constructor reads. storePolicies writes
 * the files that mode 0 reads. Several tests therefore build policies in mode 1, store them, set
 * par.initialPolicyMode to 0 and compare. The last tests check the free functions that forward to
 * a registered object, and that a pending interruption stops every builder.
 */
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "initialPolicy.h"
#include "initialisation.h"
#include "interruption.h"
#include "fatalError.h"
#include "mainKorvat.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"
#include "numerics/vecOf.h"
#include "policyFamilies.h"
#include "smolyak.h"
#include "testLogger.h"

namespace {

namespace fs = std::filesystem;

// Equal to the prices written to output/lucasOneAgent_qS.in, indexed by shock state; the QA
// guesses are compared against them.
const double qS[] = {0.95, 0.97};
// The bond prices of output/lucasOneAgent_qB.in, indexed by shock state, against which the QB
// guesses are compared.
const double qB[] = {0.96, 0.98};

// A record as readParameters and setParameters leave it: S = 2 shock states,
// wealth boxes (-0.5, 0.5), endowments y(s, i) = 1 + 0.1 s - 0.1 i.
Par_t makePar(int N, int mode, double psi) {
  // Two shock states, so each guess file must hold exactly two numbers.
  const int S = 2;
  Par_t par;
  par.level = 2;
  par.initialPolicyMode = mode;
  par.econ.nAgents = N;
  par.econ.nShocks = S;
  par.econ.psi = psi;
  par.econ.a_supply = -0.3;
  // Endowments by shock row and agent column; for example y(1, 2) = 1 + 0.1 - 0.2 = 0.9.
  par.sspa.y = vmat<double>(S, N, 0.0);
  par.sspa.domain.resize(S);
  for (int s = 0; s < S; ++s) {
    for (int i = 0; i < N; ++i) par.sspa.y(s, i) = 1.0 + 0.1 * s - 0.1 * i;
    // One row per wealth variable, N - 1 of them, each holding a lower and an upper bound; with N
    // = 3 a point has two coordinates.
    par.sspa.domain(s) = vmat<double>(N - 1, 2, 0.0);
    for (int j = 0; j < N - 1; ++j) {
      par.sspa.domain(s)(j, 0) = -0.5;
      par.sspa.domain(s)(j, 1) = 0.5;
    }
  }
  return par;
}

// The one-agent guess files as the one-agent solver leaves them.
void writeGuessFiles() {
  // qS has one price per line while qB below holds both prices on one line, so both layouts are
  // read.
  writeFile("output/lucasOneAgent_qS.in", "0.95\n0.97\n");
  writeFile("output/lucasOneAgent_qB.in", "0.96 0.98");
  // Values for both shock states; the tests that need the value file missing remove it themselves.
  writeFile("output/lucasOneAgent_V.in", "10 11\n");
}

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("input/pol");
    fs::create_directories("output");
    writeGuessFiles();
  }

  // Fixture members are constructed before SetUp runs, so the relative paths that SetUp creates
  // follow any working directory this member has set.
  ScratchWorkDir work{"korvat_ipol_"};
};

// ---------------------------------------------------------------- mode 1

struct GuessCase {
  const char* policy;
  int shock;
  int agent;
  double expected;
};

using OneAgentGuesses = InTempDir;

TEST_F(OneAgentGuesses, GiveTheClosedFormValues) {
  Par_t par = makePar(3, 1, 0.5);
  // The shock-1 endowments become 1.1, 0.9 and 1.0, where makePar gave 1.1, 1.0 and 0.9.
  par.sspa.y(1, 0) = 1.1;
  par.sspa.y(1, 1) = 0.9;
  par.sspa.y(1, 2) = 1.0;
  // Worked values at x = (0.2, -0.5): agent 0 consumes y(1,0) + 0.2 = 1.3 and agent 1 consumes 0.9
  // - 0.5 = 0.4. The last agent consumes y(1,2) minus the others' wealth, 1.0 - (0.2 - 0.5) = 1.3.
  // The stock guess is a_supply / N = -0.3 / 3 = -0.1, as is total investment, and bonds are 0. V
  // equals the agent's endowment, and QA and QB give the one-agent prices of the shock state.
  const GuessCase cases[] = {
      {"C", 1, 0, 1.3},         {"C", 1, 1, 0.4},          {"C", 1, 2, 1.3},
      {"A", 0, 2, -0.1},        {"totInv", 1, 0, -0.1},    {"B", 1, 1, 0.0},
      {"V", 1, 1, 0.9},         {"V", 0, 2, 0.8},          {"QA", 0, 0, qS[0]},
      {"QA", 1, 2, qS[1]},      {"QB", 0, 1, qB[0]},       {"QB", 1, 0, qB[1]},
  };
  // The constructor reads the guess files once; the same object is then retargeted by setting
  // policy, shock and agent before each call.
  initialPolicy ip(par);
  // Two coordinates: the wealth of agents 0 and 1, the last agent's wealth following from theirs.
  const vec<double> x = doubles({0.2, -0.5});
  for (const GuessCase& t : cases) {
    SCOPED_TRACE(std::string(t.policy) + " shock " + std::to_string(t.shock) + " agent " +
                 std::to_string(t.agent));
    ip.policy = t.policy;
    ip.shock = t.shock;
    ip.agent = t.agent;
    // EXPECT_DOUBLE_EQ allows a few units in the last place, since sums such as 1.1 + 0.2 are not
    // exact in binary.
    EXPECT_DOUBLE_EQ(ip(x), t.expected);
  }
}

TEST_F(OneAgentGuesses, ValueIsOneWithoutPositivePsiAndNeedsNoValueFile) {
  // With the value file gone, a constructor that opened it would end the run, so passing shows
  // that these psi values never read it.
  fs::remove("output/lucasOneAgent_V.in");
  // nan is included and must behave like a psi that is not above 0.
  for (double psi : {-1.0, 0.0, std::nan("")}) {
    SCOPED_TRACE(psi);
    Par_t par = makePar(2, 1, psi);
    initialPolicy ip(par);
    ip.policy = "V";
    ip.shock = 1;
    ip.agent = 0;
    // An exact comparison: the value is the constant 1, not a computed sum.
    EXPECT_EQ(ip(doubles({0.1})), 1.0);
  }
}

struct BadGuessFileCase {
  std::string file;
  // A null content means the file is removed rather than written.
  const char* content;
  std::string message;
};

// Exactly one number per shock state, and prices above 0.
TEST_F(OneAgentGuesses, FilesOutsideTheirCountOrDomainEndTheRun) {
  // The suffix that each number reader adds after the offending word.
  const std::string notANumber =
      " is not a number (a number is a finite decimal real that ends at white space or at the end of "
      "the line)";
  const std::string qS = "output/lucasOneAgent_qS.in";
  const std::string qB = "output/lucasOneAgent_qB.in";
  const std::string V = "output/lucasOneAgent_V.in";
  // One fault per case: a wrong count, a word that is not a decimal number (hexadecimal 0x1p0
  // included), a price not above 0, a missing file and a lone carriage return. The last case is
  // 1e-400, which underflows to 0 and is reported as such. Each message names the file, the line
  // or shock state, and the word as written.
  const BadGuessFileCase cases[] = {
      {qS, "0.95\n", qS + ": holds 1 number, needs 2 (one per shock state)"},
      {qB, "0.96 word 0.98\n", qB + ", line 1: word" + notANumber},
      {V, "10\n", V + ": holds 1 number, needs 2 (one per shock state)"},
      {qS, "0.95\n0.97\n0.99\n", qS + ": holds 3 numbers, needs 2 (one per shock state)"},
      {qB, "0.96\n0.98x\n", qB + ", line 2: 0.98x" + notANumber},
      {V, "1 0x1p0\n", V + ", line 1: 0x1p0" + notANumber},
      {qS, "0.95\n-0.97\n", qS + ", shock state 1: the price must be above 0, is -0.97"},
      {qB, "0\n0.98\n", qB + ", shock state 0: the price must be above 0, is 0"},
      {qS, nullptr, qS + ": cannot be opened: No such file or directory"},
      {qB, "0.96\r0.98\r", qB + ", line 1: a carriage return alone ends a line; the lines must end with LF or CR LF"},
      {qS, "0.95\n0.97\r", qS + ", line 2: a carriage return alone ends a line; the lines must end with LF or CR LF"},
      {qB, "\n1e-400 0.98\n",
       qB + ", shock state 0: the price must be above 0, is 1e-400, which is below the smallest double and reads "
            "as 0"},
  };
  const Par_t par = makePar(2, 1, 0.5);
  for (const BadGuessFileCase& t : cases) {
    SCOPED_TRACE(t.file);
    if (t.content == nullptr)
      fs::remove(t.file);
    else
      writeFile(t.file, t.content);
    // The constructor itself must end the run, before any guess is evaluated.
    EXPECT_FATAL(initialPolicy ip(par), t.message);
    // Restores all three files, so the next case carries only its own fault.
    writeGuessFiles();
  }
}

TEST_F(OneAgentGuesses, UnknownPolicyIsFatal) {
  const Par_t par = makePar(2, 1, 0.5);
  initialPolicy ip(par);
  // Policy names are matched with their case: "TotInv" is unknown in mode 1, while "totInv" gives
  // the investment guess.
  ip.policy = "TotInv";
  // The fatal line comes from the call, not from construction, which succeeded above.
  EXPECT_DEATH_SAYING(ip(doubles({0.0})),
                      literalPattern("initialPolicy:cpp unknown policy requested"));
}

// ---------------------------------------------------------------- fun

using Registration = InTempDir;

TEST_F(Registration, FunForwardsToTheObjectRegisteredLast) {
  const Par_t par = makePar(2, 1, 0.5);
  initialPolicy first(par);
  first.policy = "QA";
  first.shock = 0;
  initialPolicy second(par);
  second.policy = "QB";
  second.shock = 1;
  const vec<double> x = doubles({0.0});
  // fun(x, p) with a non-null p registers p in pIP and returns nan without evaluating; fun(x,
  // nullptr) evaluates the object registered last. Here first is QA in shock 0, giving qS[0], and
  // second is QB in shock 1, giving qB[1].
  EXPECT_TRUE(std::isnan(fun(x, &first)));
  EXPECT_EQ(pIP, &first);
  EXPECT_EQ(fun(x, nullptr), qS[0]);
  EXPECT_TRUE(std::isnan(fun(x, &second)));
  EXPECT_EQ(pIP, &second);
  EXPECT_EQ(fun(x, nullptr), qB[1]);
}

TEST(UnusedPointFuns, KeepTheirContext) {
  const vec<double> x = doubles({0.0});
  EXPECT_EQ(zerofun(x, nullptr), 0.0);
  EXPECT_EQ(onefun(x, nullptr), 1.0);
  // constfun keeps the value that its pointer held when it was registered: changing value to 7
  // afterwards leaves the result at 2.5.
  double value = 2.5;
  EXPECT_TRUE(std::isnan(constfun(x, &value)));
  value = 7.0;
  EXPECT_EQ(constfun(x, nullptr), 2.5);
  void* pointers[2] = {nullptr, nullptr};
  // initialValueFunction registers its context the same way, returning nan for that call, and
  // gives 1 on a later null call.
  EXPECT_TRUE(std::isnan(initialValueFunction(x, pointers)));
  EXPECT_EQ(initialValueFunction(x, nullptr), 1.0);
}

// ---------------------------------------------------------------- initialisers

struct Policies : PolicyFamilies {
  // Each initialiser receives only par and its targets, so in mode 0 each one opens its own files;
  // this builds every family in one go for comparison.
  explicit Policies(Par_t const& par) : PolicyFamilies(par.econ.nShocks, par.econ.nAgents) {
    initialisePolicyC(par, C);
    initialisePolicyABQ(par, A, B, QA, QB);
    // initialisePolicyTotInv is given no prices or holdings, so in mode 0 it rebuilds total
    // investment from the stored files itself, as TotalInvestmentIsPricedHoldings checks.
    initialisePolicyTotInv(par, TotInv);
    initialiseValueFunction(par, V);
  }
};

using Initialisers = InTempDir;

TEST_F(Initialisers, SampleTheGuessesOnTheSparseGrid) {
  const Par_t par = makePar(2, 1, 0.5);
  Policies pol(par);
  for (int s = 0; s < 2; ++s) {
    // Two agents leave one wealth variable, and a level-2 grid in one dimension has five nodes.
    vmat<double> nodes = pol.C(s, 0).getInterpolationPoints();
    ASSERT_EQ(nodes.getNRows(), 5);
    ASSERT_EQ(nodes.getNCols(), 1);
    for (int r = 0; r < nodes.getNRows(); ++r) {
      SCOPED_TRACE("shock " + std::to_string(s) + " node " + std::to_string(r));
      const vec<double> x = doubles({nodes(r, 0)});
      // The agents split the wealth variable: agent 0 consumes y + x and agent 1 consumes y - x,
      // so together they consume both endowments at every node.
      EXPECT_NEAR(pol.C(s, 0)(x), par.sspa.y(s, 0) + x(0), 1e-13);
      EXPECT_NEAR(pol.C(s, 1)(x), par.sspa.y(s, 1) - x(0), 1e-13);
      // Each agent holds a_supply / 2 = -0.15 of the stock and no bonds, and total investment
      // equals the same -0.15.
      EXPECT_NEAR(pol.A(s, 1)(x), -0.15, 1e-13);
      EXPECT_NEAR(pol.B(s, 0)(x), 0.0, 1e-13);
      EXPECT_NEAR(pol.TotInv(s, 0)(x), -0.15, 1e-13);
      EXPECT_NEAR(pol.V(s, 1)(x), par.sspa.y(s, 1), 1e-13);
      EXPECT_NEAR(pol.QA(s)(x), qS[s], 1e-13);
      EXPECT_NEAR(pol.QB(s)(x), qB[s], 1e-13);
    }
  }
}

TEST_F(Initialisers, ClampPointsOutsideTheBox) {
  const Par_t par = makePar(2, 1, 0.5);
  vmat<Smolyak> C;
  C.resize(2, 2);
  initialisePolicyC(par, C);
  // Points beyond the box (-0.5, 0.5) give exactly the value at the nearest edge.
  EXPECT_EQ(C(1, 0)(doubles({3.0})), C(1, 0)(doubles({0.5})));
  EXPECT_EQ(C(1, 0)(doubles({-3.0})), C(1, 0)(doubles({-0.5})));
}

// Writes every stored kind as the policy files that mode 0 reads.
void storePolicies(Policies const& pol, int S, int N) {
  // File names follow KIND_shock_agent.pol for the per-agent kinds and QA_shock.pol or
  // QB_shock.pol for the prices. TotInv is not written: mode 0 derives it from the others.
  for (int s = 0; s < S; ++s) {
    const std::string sh = std::to_string(s);
    for (int a = 0; a < N; ++a) {
      const std::string tail = "_" + sh + "_" + std::to_string(a) + ".pol";
      writeFile("input/pol/C" + tail, policyText(pol.C(s, a), 16));
      writeFile("input/pol/A" + tail, policyText(pol.A(s, a), 16));
      writeFile("input/pol/B" + tail, policyText(pol.B(s, a), 16));
      writeFile("input/pol/V" + tail, policyText(pol.V(s, a), 16));
    }
    writeFile("input/pol/QA_" + sh + ".pol", policyText(pol.QA(s), 16));
    writeFile("input/pol/QB_" + sh + ".pol", policyText(pol.QB(s), 16));
  }
}

using StoredPolicies = InTempDir;

TEST_F(StoredPolicies, RoundTripThroughPolicyFiles) {
  // Three agents give points with two wealth coordinates.
  Par_t par = makePar(3, 1, 0.5);
  Policies written(par);
  storePolicies(written, 2, 3);
  par.initialPolicyMode = 0;
  Policies read(par);
  // A fixed seed gives the same 50 points in every run.
  std::mt19937 rng(12345);
  // The range (-0.7, 0.7) reaches beyond the box (-0.5, 0.5), so the read policies must also agree
  // where they extrapolate.
  std::uniform_real_distribution<double> coordinate(-0.7, 0.7);
  for (int k = 0; k < 50; ++k) {
    const vec<double> x = doubles({coordinate(rng), coordinate(rng)});
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE("point " + std::to_string(k) + " shock " + std::to_string(s));
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(read.C(s, a)(x), written.C(s, a)(x), 1e-12);
        EXPECT_NEAR(read.A(s, a)(x), written.A(s, a)(x), 1e-12);
        EXPECT_NEAR(read.B(s, a)(x), written.B(s, a)(x), 1e-12);
        EXPECT_NEAR(read.V(s, a)(x), written.V(s, a)(x), 1e-12);
      }
      EXPECT_NEAR(read.QA(s)(x), written.QA(s)(x), 1e-12);
      EXPECT_NEAR(read.QB(s)(x), written.QB(s)(x), 1e-12);
    }
  }
}

// Closed-form holdings and prices put into the stored files in place of the guesses, so that
// TotInv must be rebuilt from non-constant inputs.
double holdingA(vec<double> const& x, void*) { return 0.1 + x(0) * x(0); }
double holdingB(vec<double> const& x, void*) { return std::cos(3.0 * x(0)); }
double priceA(vec<double> const& x, void*) { return 0.9 + 0.1 * x(0); }
double priceB(vec<double> const& x, void*) { return 0.95 - 0.05 * x(0) * x(0); }

TEST_F(StoredPolicies, TotalInvestmentIsPricedHoldings) {
  Par_t par = makePar(2, 1, 0.5);
  Policies pol(par);
  for (int s = 0; s < 2; ++s) {
    const vmat<double>& box = par.sspa.domain(s);
    for (int a = 0; a < 2; ++a) {
      pol.A(s, a) = Smolyak(holdingA, 1, 3, box, true, "constant");
      pol.B(s, a) = Smolyak(holdingB, 1, 3, box, true, "constant");
    }
    pol.QA(s) = Smolyak(priceA, 1, 3, box, true, "constant");
    pol.QB(s) = Smolyak(priceB, 1, 3, box, true, "constant");
  }
  // Writes the replaced families; mode 0 reads them back and builds TotInv from them.
  storePolicies(pol, 2, 2);
  par.initialPolicyMode = 0;
  Policies read(par);
  vmat<double> nodes = read.TotInv(1, 0).getInterpolationPoints();
  for (int r = 0; r < nodes.getNRows(); ++r) {
    SCOPED_TRACE(r);
    vec<double> x = doubles({nodes(r, 0)});
    // Priced holdings at node x: QA * A + QB * B, with each factor evaluated on the policies that
    // were stored.
    const double expected =
        pol.QA(1)(x) * pol.A(1, 0)(x) + pol.QB(1)(x) * pol.B(1, 0)(x);
    EXPECT_NEAR(read.TotInv(1, 0)(x), expected, 1e-12);
  }
}

// 1e300 times 1e300 exceeds the largest double, so the priced holding QA * A becomes inf.
double hugeValue(vec<double> const&, void*) { return 1e300; }

// Every grid point of the run needs a finite initial value: mode "none"
// gives none outside the stored box, and priced holdings may overflow.
TEST_F(StoredPolicies, AnInitialValueThatIsNotFiniteNamesItsFilesAndGridPoint) {
  Par_t par = makePar(2, 1, 0.5);
  struct Case {
    const char* what;
    std::function<void(Policies&)> spoil;
    std::string message;
  };
  // The first case stores a consumption policy on the box (-0.25, 0.25) whose mode "none" gives
  // nan outside it, so the run's grid point 0.5 has no value. The second stores a stock price and
  // holdings of 1e300, whose product overflows; its message names all four files that enter total
  // investment.
  const Case cases[] = {
      {"consumption with mode none on a narrower box",
       [](Policies& pol) {
         vmat<double> narrow(1, 2, -0.25);
         narrow(0, 1) = 0.25;
         pol.C(1, 0) = Smolyak(priceA, 1, 2, narrow, true, "none");
       },
       "input/pol/C_1_0.pol: the initial value at the grid point (0.5) is nan, not a finite number"},
      {"huge stock holdings at a huge price",
       [&par](Policies& pol) {
         pol.QA(0) = Smolyak(hugeValue, 1, 2, par.sspa.domain(0), true, "constant");
         pol.A(0, 0) = Smolyak(hugeValue, 1, 2, par.sspa.domain(0), true, "constant");
       },
       "input/pol/QA_0.pol, input/pol/A_0_0.pol, input/pol/QB_0.pol and input/pol/B_0_0.pol: the "
       "initial value at the grid point (0.5) is inf, not a finite number"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    // The mode is set back to 1 for each case, since the previous case left it at 0.
    par.initialPolicyMode = 1;
    Policies pol(par);
    t.spoil(pol);
    storePolicies(pol, 2, 2);
    par.initialPolicyMode = 0;
    EXPECT_FATAL(Policies read(par), t.message);
  }
}

TEST_F(StoredPolicies, UnknownPolicyIsFatal) {
  Par_t par = makePar(2, 1, 0.5);
  Policies pol(par);
  storePolicies(pol, 2, 2);
  par.initialPolicyMode = 0;
  initialPolicy ip(par);
  // Unknown names are refused in mode 0 as well; "Q" alone names no policy.
  ip.policy = "Q";
  EXPECT_DEATH_SAYING(ip(doubles({0.0})),
                      literalPattern("initialPolicy:cpp unknown policy requested"));
}

TEST_F(StoredPolicies, ReadPolicyFindsTheFileOfItsShockAndAgent) {
  Par_t par = makePar(2, 1, 0.5);
  Smolyak price(priceA, 1, 2, par.sspa.domain(0), true, "constant");
  writeFile("input/pol/QA_2.pol", policyText(price, 16));
  writeFile("input/pol/C_0_1.pol", policyText(price, 16));
  for (std::pair<const char*, int> t : {std::make_pair("QA", -1), std::make_pair("C", 1)}) {
    SCOPED_TRACE(t.first);
    Smolyak target;
    // Price families take agent -1 and have no agent in their file name: QA with shock 2 reads
    // QA_2.pol, and C with shock 0 and agent 1 reads C_0_1.pol. readPolicy takes no par, so shock
    // 2 need not be one of its states.
    readPolicy(target, t.first, t.first[0] == 'Q' ? 2 : 0, t.second);
    EXPECT_NEAR(target(doubles({0.3})), price(doubles({0.3})), 1e-13);
  }
}

TEST_F(StoredPolicies, MissingPolicyFileIsFatal) {
  Smolyak target;
  EXPECT_FATAL(readPolicy(target, "C", 0, 1),
               "read in of Policy failed --- cannot open input/pol/C_0_1.pol: No such file or directory");
  fs::remove_all("input/pol");
  // A regular file where the folder belongs makes the open fail with "Not a directory", and the
  // message ends with the system's reason.
  writeFile("input/pol", "a file where the folder belongs\n");
  EXPECT_FATAL(readPolicy(target, "C", 0, 1),
               "read in of Policy failed --- cannot open input/pol/C_0_1.pol: Not a directory");
}

struct MissingFilesCase {
  std::vector<std::string> removed;
  const char* reported;
};

// Files are read per shock state: each agent's C, A, B and V, then QA and QB.
TEST_F(StoredPolicies, TheFirstMissingFileInReadingOrderIsReported) {
  Par_t par = makePar(2, 1, 0.5);
  Policies pol(par);
  par.initialPolicyMode = 0;
  // Worked order: V_0_1 is read in shock 0, before QB_0 and any shock-1 file; QB_0 comes before
  // C_1_0; in shock 1, C_1_0 comes before QA_1; and agent 0's V_1_0 comes before agent 1's A and
  // B.
  const MissingFilesCase cases[] = {
      {{"V_0_1", "QB_0", "C_1_0"}, "V_0_1"},
      {{"QB_0", "C_1_0"}, "QB_0"},
      {{"QA_1", "C_1_0"}, "C_1_0"},
      {{"B_1_1", "A_1_1", "V_1_0"}, "V_1_0"},
  };
  for (const MissingFilesCase& t : cases) {
    SCOPED_TRACE(t.reported);
    // Rewrites every file, since the previous case removed some of them.
    storePolicies(pol, 2, 2);
    for (const std::string& name : t.removed) fs::remove("input/pol/" + name + ".pol");
    const std::string path = std::string("input/pol/") + t.reported + ".pol";
    // The pattern holds the start of the fatal line up to the path.
    EXPECT_DEATH_SAYING(initialPolicy ip(par),
                        literalPattern("read in of Policy failed --- cannot open " + path));
  }
}

// ---------------------------------------------------------------- interruption

using Interrupted = InTempDir;

// Given to setFatalCleanup, so the dying child does nothing beyond its report.
void noCleanUp() {}

// Building the initial policies takes long on a fine grid: an interruption
// that has come (before the input is accepted, so the handler leaves the
// end to the run) is taken up before a policy is sampled or read.
TEST_F(Interrupted, NoPolicyIsBuiltOnceTheRunIsInterrupted) {
  const Par_t par = makePar(2, 1, 0.5);
  PolicyFamilies pol(par.econ.nShocks, par.econ.nAgents);
  const std::vector<std::pair<const char*, std::function<void()>>> builders = {
      {"C", [&] { initialisePolicyC(par, pol.C); }},
      {"ABQ", [&] { initialisePolicyABQ(par, pol.A, pol.B, pol.QA, pol.QB); }},
      {"TotInv", [&] { initialisePolicyTotInv(par, pol.TotInv); }},
      {"V", [&] { initialiseValueFunction(par, pol.V); }},
      {"stored", [&] { readPolicy(pol.C(0, 0), "C", 0, 0); }},
  };
  for (const auto& builder : builders) {
    SCOPED_TRACE(builder.first);
    // Inside the death-test child, standard output is joined to standard error, which EXPECT_EXIT
    // matches. The handler is installed and SIGTERM raised before the builder starts, so the
    // builder must end the process by SIGTERM with exactly one line naming signal 15.
    EXPECT_EXIT(
        {
          std::cout.rdbuf(std::cerr.rdbuf());
          installInterruptionHandler();
          setFatalCleanup(noCleanUp);
          raise(SIGTERM);
          builder.second();
        },
        ::testing::KilledBySignal(SIGTERM), "^korvat was interrupted by signal 15\n$");
  }
}

}  // namespace
