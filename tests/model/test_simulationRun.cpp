/*
 * Runs the model binary end to end in scratch directories and checks what it leaves behind: the
 * output file set, per-shock policy files and figures, the layout of the moments text, the
 * handling of temporaries and determinism across runs. Each test builds a ScriptRunDir, writes or
 * copies parameters, runs the program and then inspects files under output/. The last test
 * compares the printed analytical moments against one-agent prices worked out independently in
 * oneAgentMoments, over several aggregate chains.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "momentsText.h"
#include "numerics/scratchDir.h"
#include "scratchRun.h"

namespace fs = std::filesystem;

namespace {

// A run directory with the two generator scripts.
class ScriptRunDir : public RunDir {
public:
    // The scripts are linked on construction, so a test can write parameters and call run without
    // further setup.
    ScriptRunDir() : RunDir("korvat-run-") { linkScripts(); }

    // The block that the simulation appends, from "Simulated Moments" on.
    std::string simulatedBlock() const
    {
        std::string text = readFile(path() / "output/simulation.out");
        // The leading newline makes the match hit only a heading that starts a line; an absent
        // block gives an empty string, which is why the determinism test also checks for
        // non-empty.
        size_t at = text.find("\nSimulated Moments\n");
        return at == std::string::npos ? "" : text.substr(at);
    }
};

std::string quick(bool cleanUp)
{
    Economy economy = quickEconomy();
    economy.cleanUp = cleanUp;
    return economy.parameterFile();
}

int shockCount(fs::path const& dir)
{
    // The line count of shockMatrix.in is taken as the number of shock states, one row per state.
    return readLines(dir / "output/shockMatrix.in").size();
}

bool hasFigure(fs::path const& dir, std::string const& kind, int z)
{
    // For kind "c" and z 1 this matches a name such as "c_t_12_z_1_s_0.ps"; any time index is
    // accepted, but the s index must be 0 and the dot is escaped.
    std::regex name(kind + R"(_t_\d+_z_)" + std::to_string(z) + R"(_s_0\.ps)");
    for (fs::directory_entry const& entry : fs::directory_iterator(dir / "output/figures"))
        if (std::regex_match(entry.path().filename().string(), name))
            return true;
    // An empty figures folder gives false; directory_iterator throws if the folder does not exist
    // at all.
    return false;
}

void expectOutputFiles(fs::path const& dir)
{
    // Twenty files every run must leave; the per-shock files are appended below.
    std::vector<std::string> files = {
        "shockMatrix.in", "transMatrix.in", "p_a.in", "p_b.in", "lucasOneAgent_qS.in",
        "lucasOneAgent_qB.in", "lucasOneAgent_V.in", "logs/korvat_main.log", "shocks.out",
        "InitialPolicy_C.out", "InitialPolicy_A.out", "InitialPolicy_B.out", "debug.out",
        "deviation.out", "policyX.out", "focFull.out", "convergence.out", "FinalPolicy.out",
        "anaMoments.out", "simulation.out"};
    int nShocks = shockCount(dir);
    // Each shock state adds eight agent policy files (four kinds times two agents, e.g.
    // pol/C_0_1.pol), two price files and five figures; with two states that is 20 fixed plus 20
    // appended files.
    for (int s = 0; s < nShocks; ++s) {
        for (const char* kind : {"C_", "A_", "B_", "V_"})
            for (int agent = 0; agent < 2; ++agent)
                files.push_back("pol/" + std::string(kind) + std::to_string(s) + "_" +
                                std::to_string(agent) + ".pol");
        files.push_back("pol/QA_" + std::to_string(s) + ".pol");
        files.push_back("pol/QB_" + std::to_string(s) + ".pol");
        for (const char* kind : {"c", "a", "b", "valueFunction", "q"})
            EXPECT_TRUE(hasFigure(dir, kind, s)) << kind << " figure of shock state " << s;
    }
    // is_regular_file is false both for a missing path and for a directory, so either fails the
    // check.
    for (std::string const& file : files)
        EXPECT_TRUE(fs::is_regular_file(dir / "output" / file)) << file;
}

// The head block of the analytical moments, then the 44 simulated lines in
// six groups, each group closed by an empty line.
void expectMomentsLayout(std::string const& text)
{
    std::vector<std::string> all = splitLines(text);
    // Guards the three indexed lines below from reading past the end.
    ASSERT_GT(all.size(), 3u);
    EXPECT_EQ(all[0], "Stock valuation");
    // Comparing 21 characters checks the label and its padding together, so a shift in column
    // alignment fails.
    EXPECT_EQ(all[1].substr(0, 21), "q_a_bad:             ");
    EXPECT_EQ(all[2].substr(0, 21), "q_a_good:            ");
    EXPECT_NE(text.find("\n\nImplied wealth boundaries\niBar_Shock0Agent0:  "), std::string::npos);
    EXPECT_NE(text.find("\n\nAnalytical Moments at wealth 0\nER_a:                 "),
              std::string::npos);
    size_t at = text.find("\n\nSimulated Moments\n\n");
    ASSERT_NE(at, std::string::npos);
    // The marker "\n\nSimulated Moments\n\n" is 21 characters long, so the block starts at the
    // first moment line.
    std::vector<std::string> block = splitLines(text.substr(at + 21));
    // Indices of the empty lines closing each group: groups of 10, 10, 6, 6, 6 and 6 lines, which
    // with six blanks gives the 50 lines asserted next.
    const size_t groupEnds[] = {10, 21, 28, 35, 42, 49};
    ASSERT_EQ(block.size(), 50u);
    int labelled = 0;
    for (size_t k = 0; k < block.size(); ++k) {
        SCOPED_TRACE(block[k]);
        bool empty = std::find(std::begin(groupEnds), std::end(groupEnds), k) != std::end(groupEnds);
        EXPECT_EQ(block[k].empty(), empty);
        if (!empty) {
            ++labelled;
            // A label ending in (quar) or (year), a colon, padding, then a value with exactly five
            // decimals or nan/inf, e.g. "mean_R_a(quar):      0.01234".
            EXPECT_TRUE(std::regex_match(block[k], std::regex(R"(\S+\((quar|year)\): *-?(\d+\.\d{5}|-?nan|inf))")));
        }
    }
    EXPECT_EQ(labelled, 44);
    EXPECT_EQ(block[0].substr(0, 21), "mean_R_a(quar):      ");
    // Index 48 is the last labelled line, just before the final blank at 49.
    EXPECT_EQ(block[48].substr(0, 21), "AC_gC_agent0(year):  ");
}

// Every result has its own name once the run is over: no temporary is left.
void expectNoTemporaries(fs::path const& dir)
{
    // Recursive, so temporaries in logs/, pol/ or figures/ are caught too.
    for (fs::directory_entry const& entry : fs::recursive_directory_iterator(dir / "output"))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST(SimulationRun, TwoAgentsExampleRunsToTheEnd)
{
    ScriptRunDir work;
    for (const char* file : {"parameters.in", "gamma.in"})
        fs::copy_file(fs::path(KORVAT_SOURCE_DIR) / "examples/two-agents/input" / file,
                      work.path() / "input" / file);
    int status = work.run();
    std::string out = work.out();
    ASSERT_TRUE(exitedCleanly(status))
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0) << work.err();
    // "main ended\n" is 11 characters, so this checks the exact last line of stdout.
    EXPECT_EQ(out.substr(out.size() - 11), "main ended\n");
    EXPECT_EQ(work.logMessages(), completeRunLog);
    expectOutputFiles(work.path());
    expectNoTemporaries(work.path());
    expectMomentsLayout(readFile(work.path() / "output/simulation.out"));
    std::string ana = readFile(work.path() / "output/anaMoments.out");
    EXPECT_NE(ana.find("lambda:                 "), std::string::npos);
    EXPECT_NE(ana.find("\nRP_ana:               "), std::string::npos);
}

TEST(SimulationRun, CleanUpKeepsOnlySimulationOut)
{
    ScriptRunDir work;
    work.writeParameters(quick(true));
    int status = work.run();
    ASSERT_TRUE(exitedCleanly(status)) << work.out();
    std::vector<std::string> names;
    for (fs::directory_entry const& entry : fs::directory_iterator(work.path() / "output"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The lock file stays: the run holds it to its end.
    EXPECT_EQ(names, (std::vector<std::string>{".korvat-lock", "simulation.out"}));
    // The result must stay under output/, with no copy at the top of the run directory.
    EXPECT_FALSE(fs::exists(work.path() / "simulation.out"));
    expectMomentsLayout(readFile(work.path() / "output/simulation.out"));
}

// A run killed while it simulates (a time limit, Ctrl-C) leaves the moments
// it had under the temporary name and no simulation.out: only a whole one
// takes that name.
TEST(SimulationRun, ARunKilledDuringTheSimulationLeavesNoSimulationOut)
{
    ScriptRunDir work;
    std::string parameters = quick(false);
    // "nPeriods | 100\n" is 15 characters; raising the period count makes the simulation last long
    // enough to be killed part-way.
    parameters.replace(parameters.find("nPeriods | 100\n"), 15, "nPeriods | 4000000\n");
    work.writeParameters(parameters);
    // The analytical moments are whole before the simulation starts.
    const std::string killer =
        "cd '" + work.path().string() + "' && { '" KORVAT_BINARY "' > korvat.stdout 2>&1 & "
        "pid=$!; n=0; until [ -e output/anaMoments.out ] || [ $n -ge 1200 ]; do "
        "sleep 0.05; n=$((n+1)); done; kill -KILL $pid; wait $pid; }";
    std::system(killer.c_str());
    ASSERT_TRUE(fs::exists(work.path() / "output/anaMoments.out")) << work.out();
    EXPECT_FALSE(fs::exists(work.path() / "output/simulation.out"));
    const std::string partial = readFile(work.path() / "output/simulation.out.part");
    // rfind with position 0 returns 0 only if the text starts with the head line.
    EXPECT_EQ(partial.rfind("Stock valuation\n", 0), 0u) << partial;
    // The kill landed before the simulated block was written, so only the analytical part is in
    // the temporary.
    EXPECT_EQ(partial.find("Simulated Moments"), std::string::npos);
}

TEST(SimulationRun, TwoRunsDrawTheSamePath)
{
    std::string blocks[2];
    for (std::string& block : blocks) {
        ScriptRunDir work;
        work.writeParameters(quick(false));
        int status = work.run();
        ASSERT_TRUE(exitedCleanly(status));
        block = work.simulatedBlock();
    }
    EXPECT_FALSE(blocks[0].empty());
    // Two separate processes with identical parameters must give byte-identical simulated blocks.
    EXPECT_EQ(blocks[0], blocks[1]);
}

using Rows = std::vector<std::vector<double> >;

// A chain of aggregate states, and the long-run shares of its states from
// state 0, worked out by hand.
struct AggregateChain {
    const char* name;
    // Growth factor of each aggregate state.
    std::vector<double> g;
    // Transition rows, T[s][j] being the probability of moving from s to j.
    Rows T;
    // For the asymmetric chain, lambda0 * 0.02 = lambda1 * 0.01 gives shares 1/3 and 2/3.
    std::vector<double> lambda;
};

std::string numbersText(std::vector<double> const& numbers)
{
    // Default stream precision, each number followed by a space: {0.98, 1.03} gives "0.98 1.03 ".
    std::ostringstream text;
    for (double x : numbers)
        text << x << ' ';
    return text.str();
}

// Prices at zero wealth and expected returns of alike agents without
// idiosyncratic risk: each consumes the endowment, so they price as one
// agent with power utility. The stock pays 1, the bond 1 / g'.
struct OneAgentMoments {
    std::vector<double> q_a, q_b;
    double ER_a = 0, ER_b = 0;
};

OneAgentMoments oneAgentMoments(AggregateChain const& chain, double beta, double gamma)
{
    const size_t n = chain.g.size();
    OneAgentMoments m;
    m.q_a.assign(n, 0.0);
    m.q_b.assign(n, 0.0);
    // q_b(s) = beta sum_j T(s,j) g_j^-gamma
    for (size_t s = 0; s < n; ++s)
        for (size_t j = 0; j < n; ++j)
            m.q_b[s] += beta * chain.T[s][j] * std::pow(chain.g[j], -gamma);
    // q_a(s) = beta sum_j T(s,j) g_j^(1-gamma) (1 + q_a(j)), iterated to its fixed point
    for (int k = 0; k < 5000; ++k) {
        std::vector<double> next(n, 0.0);
        for (size_t s = 0; s < n; ++s)
            for (size_t j = 0; j < n; ++j)
                next[s] += beta * chain.T[s][j] * std::pow(chain.g[j], 1 - gamma) * (1 + m.q_a[j]);
        m.q_a = next;
    }
    for (size_t s = 0; s < n; ++s) {
        double stock = 0;
        for (size_t j = 0; j < n; ++j)
            stock += chain.T[s][j] * (1 + m.q_a[j]) * chain.g[j];
        // Expected returns are weighted by the hand-worked long-run shares rather than by a
        // simulated path.
        m.ER_a += chain.lambda[s] * stock / m.q_a[s];
        m.ER_b += chain.lambda[s] / m.q_b[s];
    }
    return m;
}

void expectNear(std::vector<double> const& printed, std::vector<double> const& expected,
                double tolerance)
{
    // A size mismatch stops here before the loop indexes either vector.
    ASSERT_EQ(printed.size(), expected.size());
    for (size_t s = 0; s < expected.size(); ++s)
        EXPECT_NEAR(printed[s], expected[s], tolerance) << "shock state " << s;
}

// Persistent, asymmetric and periodic chains: the moments weigh each state
// by its long-run share.
TEST(SimulationRun, AnalyticalMomentsOfAlikeAgentsAreThoseOfOneAgent)
{
    const AggregateChain chains[] = {
        {"persistent", {0.98, 1.03}, {{0.99, 0.01}, {0.01, 0.99}}, {0.5, 0.5}},
        {"asymmetric", {0.98, 1.03}, {{0.98, 0.02}, {0.01, 0.99}}, {1. / 3, 2. / 3}},
        {"two-state cycle", {0.98, 1.03}, {{0, 1}, {1, 0}}, {0.5, 0.5}},
        {"three-state cycle", {0.98, 1, 1.03}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
         {1. / 3, 1. / 3, 1. / 3}},
    };
    // Values are printed to five decimals, so rounding alone can be off by 5e-6; 6e-6 adds a small
    // margin.
    const double printed = 6e-6;  // five decimals
    for (AggregateChain const& chain : chains) {
        SCOPED_TRACE(chain.name);
        Economy economy;
        const std::string growth = numbersText(chain.g);
        std::string transition;
        for (std::vector<double> const& row : chain.T)
            transition += numbersText(row);
        // The economy keeps only the c_str pointers, so growth and transition must live until
        // parameterFile has been called below.
        economy.growth = growth.c_str();
        economy.aggregateTransition = transition.c_str();
        ScriptRunDir work;
        work.writeParameters(economy.parameterFile());
        ASSERT_TRUE(exitedCleanly(work.run(bounded()))) << work.out();
        const std::string text = readFile(work.path() / "output/anaMoments.out");
        // The annual beta from the economy is the discount factor used in the hand computation.
        const OneAgentMoments m = oneAgentMoments(chain, economy.betaAnnual, economy.gamma);
        expectNear(valuesAfter(text, "lambda:                 "), chain.lambda, printed);
        expectNear(valuesAfter(text, "q_a:                  "), m.q_a, printed);
        expectNear(valuesAfter(text, "q_b:                  "), m.q_b, printed);
        EXPECT_NEAR(valueAfter(text, "ER_a:                 "), m.ER_a, printed);
        EXPECT_NEAR(valueAfter(text, "ER_b:                 "), m.ER_b, printed);
        // Twice the tolerance, since both printed returns carry their own rounding.
        EXPECT_NEAR(valueAfter(text, "RP_ana:               "), m.ER_a - m.ER_b, 2 * printed);
    }
}

} // namespace
