#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A quick economy: two shock states, level 1, two iterations.
const char* const quickParameters =
    "quick run |\n"
    "level | 1\n"
    "maxIter | 2\n"
    "tol | 1e-6\n"
    "initialPolicyMode | 1\n"
    "nPeriods | 100\n"
    "policyType | C\n"
    "cleanUp | %CLEANUP%\n"
    "periodsPerYear | 4\n"
    "gammaFromFile | 0\n"
    "gamma | 5\n"
    "psi | 1.5\n"
    "betaAnnual | 0.96\n"
    "cbar | 0\n"
    "nAgents | 2\n"
    "wealthLower | -1\n"
    "wealthUpper | 1\n"
    "a_supply | 0\n"
    "iBarWeight | 1\n"
    "growth | 0.99 1.01\n"
    "aggregate transition | 0.8 0.2 0.2 0.8\n"
    "idiosyncratic shocks | 0 0\n"
    "idiosyncratic transition | 1\n";

std::string readFile(fs::path const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(std::string const& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// A scratch working directory with the two generator scripts, removed at
// the end.
class RunDir {
public:
    RunDir()
    {
        char name[] = "/tmp/korvat-run-XXXXXX";
        dir = mkdtemp(name);
        fs::create_directory(dir / "input");
        for (const char* script : {"genMarkov.py", "lucasOneAgent.py"})
            fs::create_symlink(fs::path(KORVAT_SOURCE_DIR) / "scripts" / script, dir / script);
    }
    ~RunDir() { fs::remove_all(dir); }

    void parameters(std::string const& text) const
    {
        std::ofstream(dir / "input" / "parameters.in") << text;
    }

    // Runs korvat here with its output sent to files; returns the wait status.
    int run() const
    {
        std::string command = "cd '" + dir.string() + "' && '" KORVAT_BINARY
                              "' > korvat.stdout 2> korvat.stderr";
        return std::system(command.c_str());
    }

    std::vector<std::string> logMessages() const
    {
        static const std::regex layout(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}: INFO - (.*) )");
        std::vector<std::string> messages;
        std::smatch match;
        for (std::string const& line : lines(readFile(dir / "output/logs/korvat_main.log")))
            messages.push_back(std::regex_match(line, match, layout) ? match[1].str() : line);
        return messages;
    }

    // The block that the simulation appends, from "Simulated Moments" on.
    std::string simulatedBlock() const
    {
        std::string text = readFile(dir / "output/simulation.out");
        size_t at = text.find("\nSimulated Moments\n");
        return at == std::string::npos ? "" : text.substr(at);
    }

    fs::path dir;
};

std::string quick(bool cleanUp)
{
    std::string text = quickParameters;
    text.replace(text.find("%CLEANUP%"), 9, cleanUp ? "1" : "0");
    return text;
}

int shockCount(fs::path const& dir)
{
    return lines(readFile(dir / "output/shockMatrix.in")).size();
}

bool hasFigure(fs::path const& dir, std::string const& kind, int z)
{
    std::regex name(kind + R"(_t_\d+_z_)" + std::to_string(z) + R"(_s_0\.ps)");
    for (fs::directory_entry const& entry : fs::directory_iterator(dir / "output/figures"))
        if (std::regex_match(entry.path().filename().string(), name))
            return true;
    return false;
}

void expectOutputFiles(fs::path const& dir)
{
    std::vector<std::string> files = {
        "shockMatrix.in", "transMatrix.in", "p_a.in", "p_b.in", "lucasOneAgent_qS.in",
        "lucasOneAgent_qB.in", "lucasOneAgent_V.in", "logs/korvat_main.log", "shocks.out",
        "InitialPolicy_C.out", "InitialPolicy_A.out", "InitialPolicy_B.out", "debug.out",
        "deviation.out", "policyX.out", "focFull.out", "convergence.out", "FinalPolicy.out",
        "anaMoments.out", "simulation.out"};
    int nShocks = shockCount(dir);
    for (int s = 0; s < nShocks; ++s) {
        for (const char* kind : {"C_", "A_", "B_"})
            for (int agent = 0; agent < 2; ++agent)
                files.push_back("pol/" + std::string(kind) + std::to_string(s) + "_" +
                                std::to_string(agent) + ".pol");
        files.push_back("pol/QA_" + std::to_string(s) + ".pol");
        files.push_back("pol/QB_" + std::to_string(s) + ".pol");
        for (const char* kind : {"c", "a", "b", "valueFunction", "q"})
            EXPECT_TRUE(hasFigure(dir, kind, s)) << kind << " figure of shock state " << s;
    }
    for (std::string const& file : files)
        EXPECT_TRUE(fs::is_regular_file(dir / "output" / file)) << file;
}

// The head block of the analytical moments, then the 44 simulated lines in
// six groups, each group closed by an empty line.
void expectMomentsLayout(std::string const& text)
{
    std::vector<std::string> all = lines(text);
    ASSERT_GT(all.size(), 3u);
    EXPECT_EQ(all[0], "Stock valuation");
    EXPECT_EQ(all[1].substr(0, 21), "q_a_bad:             ");
    EXPECT_EQ(all[2].substr(0, 21), "q_a_good:            ");
    EXPECT_NE(text.find("\n\nImplied wealth boundaries\niBar_Shock0Agent0:  "), std::string::npos);
    EXPECT_NE(text.find("\n\nAnalytical Moments at wealth 0\nER_a:                 "),
              std::string::npos);
    size_t at = text.find("\n\nSimulated Moments\n\n");
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> block = lines(text.substr(at + 21));
    const size_t groupEnds[] = {10, 21, 28, 35, 42, 49};
    ASSERT_EQ(block.size(), 50u);
    int labelled = 0;
    for (size_t k = 0; k < block.size(); ++k) {
        SCOPED_TRACE(block[k]);
        bool empty = std::find(std::begin(groupEnds), std::end(groupEnds), k) != std::end(groupEnds);
        EXPECT_EQ(block[k].empty(), empty);
        if (!empty) {
            ++labelled;
            EXPECT_TRUE(std::regex_match(block[k], std::regex(R"(\S+\((quar|year)\): *-?(\d+\.\d{5}|-?nan|inf))")));
        }
    }
    EXPECT_EQ(labelled, 44);
    EXPECT_EQ(block[0].substr(0, 21), "mean_R_a(quar):      ");
    EXPECT_EQ(block[48].substr(0, 21), "AC_gC_agent0(year):  ");
}

TEST(SimulationRun, TwoAgentsExampleRunsToTheEnd)
{
    RunDir work;
    fs::copy_file(fs::path(KORVAT_SOURCE_DIR) / "examples/two-agents/input/parameters.in",
                  work.dir / "input/parameters.in");
    int status = work.run();
    std::string out = readFile(work.dir / "korvat.stdout");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0)
        << readFile(work.dir / "korvat.stderr");
    EXPECT_EQ(out.substr(out.size() - 11), "main ended\n");
    EXPECT_EQ(work.logMessages(),
              (std::vector<std::string>{"main started", "./genMarkov.py executed successfully",
                                        "./lucasOneAgent.py executed successfully",
                                        "readParameters ended", "setParameters ended",
                                        "Policy Iteration ended", "Simulation ended",
                                        "main ended"}));
    expectOutputFiles(work.dir);
    expectMomentsLayout(readFile(work.dir / "output/simulation.out"));
    std::string ana = readFile(work.dir / "output/anaMoments.out");
    EXPECT_NE(ana.find("lambda:                 "), std::string::npos);
    EXPECT_NE(ana.find("\nRP_ana:               "), std::string::npos);
}

TEST(SimulationRun, CleanUpKeepsOnlySimulationOut)
{
    RunDir work;
    work.parameters(quick(true));
    int status = work.run();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << readFile(work.dir / "korvat.stdout");
    std::vector<std::string> names;
    for (fs::directory_entry const& entry : fs::directory_iterator(work.dir / "output"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"simulation.out"});
    EXPECT_FALSE(fs::exists(work.dir / "simulation.out"));
    expectMomentsLayout(readFile(work.dir / "output/simulation.out"));
}

TEST(SimulationRun, TwoRunsDrawTheSamePath)
{
    std::string blocks[2];
    for (std::string& block : blocks) {
        RunDir work;
        work.parameters(quick(false));
        int status = work.run();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        block = work.simulatedBlock();
    }
    EXPECT_FALSE(blocks[0].empty());
    EXPECT_EQ(blocks[0], blocks[1]);
}

} // namespace
