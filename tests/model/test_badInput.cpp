/*
 * Drives the real program in scratch working directories with one input spoiled per row, and
 * checks that each such run aborts by signal with exactly the expected line on standard output and
 * leaves no result files. Scratch builds a directory with the good parameter file and links to the
 * generator scripts. Each row's prepare function then spoils the parameter file, the gamma file, a
 * file the generator scripts write, or a stored policy file, and expectEachRowAbortsWithItsMessage
 * runs the program and checks it. The StoredPolicies fixture solves the good economy once per
 * suite, and its policies are copied into each scratch for the restart rows. Some tests also check
 * that the earlier run stays byte for byte, or that a restart gives the same policies.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "earlierRunDir.h"
#include "numerics/scratchDir.h"
#include "policyFamilies.h"
#include "scratchRun.h"

// Malformed inputs as a user meets them: the real program in a scratch
// working directory, one row per fault. Every row must end the run by
// abort() with one clear line on standard output, before any result exists.

namespace fs = std::filesystem;

namespace {

// The real generator scripts, named by absolute path, so that the script written by standIn in a
// scratch directory can call through to them from any working directory.
const fs::path scriptDir = fs::path(KORVAT_SOURCE_DIR) / "scripts";

// Every row ends within seconds; one that hangs is ended by SIGALRM. Rows
// whose input asks for absurd sizes also run in 4 GiB of address space, so
// that a fault eats no more of the machine; the address sanitizer's shadow
// memory alone needs far more.
#if defined(__SANITIZE_ADDRESS__)
const RunLimits oversized = {0, 60};
#else
// rlim_t(4) << 30 is 4294967296 bytes, the 4 GiB bound; the second field is the same 60-second
// alarm that ordinary rows get. The sanitizer build puts 0 in the first field, as ordinary rows
// do.
const RunLimits oversized = {rlim_t(4) << 30, 60};
#endif
// The limits of every row that sets none; BadInput defaults to these.
const RunLimits ordinary = {0, 60};

// A small economy that converges in a fraction of a second and restarts
// from its own stored policies.
const std::string goodParameters = Economy().parameterFile();

// A working directory with the good parameter file and links to the real
// generator scripts; removed at the end.
class Scratch : public RunDir {
public:
    // Each Scratch gets its own directory under the prefix "korvat-bad-". input/pol is made in
    // every one, so copyPoliciesForRestart has a target even in tests that never restart.
    Scratch() : RunDir("korvat-bad-")
    {
        fs::create_directories(path() / "input" / "pol");
        // The good file goes in first, so setLine and the other edits always start from the good
        // economy.
        writeParameters(goodParameters);
        linkScripts();
    }

    // Line n (from 1) of the parameter file becomes text.
    void setLine(int n, const std::string& text) const
    {
        // Reads the whole file, swaps one line and writes it all back. lines.at throws
        // std::out_of_range for n below 1 or past the last line. For example, setLine(2, "level |
        // two") turns the second line into that text.
        std::vector<std::string> lines = readLines(parameterFile());
        lines.at(n - 1) = text;
        writeLines(parameterFile(), lines);
    }

    // Both scripts read the good economy from input/chain.in instead of the
    // parameter file, so the program's own reader meets the parameter file.
    void scriptsReadGoodChain() const
    {
        // The scripts get their own copy of the good economy. A removed or truncated parameter
        // file therefore cannot make them fail, and the message must come from the program's
        // reader. The ParameterFile rows run each such fault with and without this and expect the
        // same line, which shows that the refusal comes before the scripts run.
        writeFile(path() / "input" / "chain.in", goodParameters);
        // Each script gets a shell body that execs the real script on input/chain.in and on "$2",
        // the second argument the program passes.
        for (const char* script : {"genMarkov.py", "lucasOneAgent.py"})
            standIn(script, "exec '" + (scriptDir / script).string() + "' input/chain.in \"$2\"");
    }

    // The files a run writes only once it has solved the model.
    std::vector<std::string> results() const
    {
        // Empty when the run wrote none of the three fixed files and no output/pol entry. The pol
        // entries follow in directory_iterator order, which is unspecified, so callers compare
        // only against an empty list or a count.
        std::vector<std::string> found;
        for (const char* file : {"FinalPolicy.out", "simulation.out", "anaMoments.out"})
            if (fs::exists(path() / "output" / file))
                found.push_back(file);
        // output/pol is listed entry by entry, so even one stored policy counts as a result.
        if (fs::is_directory(path() / "output" / "pol"))
            for (const auto& entry : fs::directory_iterator(path() / "output" / "pol"))
                found.push_back("pol/" + entry.path().filename().string());
        return found;
    }
};

// One malformed input: how to spoil a scratch directory and what the run must then print.
struct BadInput {
    // Label for SCOPED_TRACE, so that a failing check names its row.
    const char* what;
    // Runs after the optional common preparation, so it can override what that set up.
    std::function<void(const Scratch&)> prepare;
    // Compared with a newline appended, so any other text on standard output fails the row.
    std::string message;     // the one line on standard output
    // When empty, standard error is not checked.
    std::string scriptSays;  // for a failing script: part of its line on standard error
    // Rows that ask for huge sizes pass oversized here.
    RunLimits limits = ordinary;
};

// Each row gets a fresh Scratch, so no spoiled file carries over to the next row. common runs
// first and the row's own prepare second. GammaFile uses this order to turn on gammaFromFile
// before a row writes or withholds input/gamma.in.
void expectEachRowAbortsWithItsMessage(const std::vector<BadInput>& rows,
                                       const std::function<void(const Scratch&)>& common = nullptr)
{
    for (const BadInput& row : rows) {
        SCOPED_TRACE(row.what);
        Scratch scratch;
        if (common)
            common(scratch);
        row.prepare(scratch);

        const int status = scratch.run(row.limits);

        // An abort, not a plain nonzero exit: abortedBySignal decides from the wait status.
        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        EXPECT_EQ(scratch.out(), row.message + "\n");
        // Compared with an empty vector, so a failure prints the names of any result files that do
        // exist.
        EXPECT_EQ(scratch.results(), std::vector<std::string>{});
        // Only the rows of a failing script set scriptSays; a substring is enough, since the
        // script's line on standard error carries more text.
        if (!row.scriptSays.empty()) {
            const std::string err = scratch.err();
            EXPECT_NE(err.find(row.scriptSays), std::string::npos) << err;
        }
    }
}

// Captures n and text by value, because the returned function runs long after the arguments are
// gone; it serves as a row's prepare.
std::function<void(const Scratch&)> line(int n, const std::string& text)
{
    return [n, text](const Scratch& s) { s.setLine(n, text); };
}

// The real script on the program's arguments, then afterwards (run in the
// working directory, typically overwriting one of its files).
std::function<void(const RunDir&)> runThenOverwrite(const std::string& script, const std::string& afterwards)
{
    // The real script runs first on the program's own arguments ("$@"). "|| exit 1" ends the shell
    // if it fails, so the afterwards text runs only over files the script did write, and the
    // program then reads the spoiled file. For example, afterGenMarkov("rm output/p_a.in") leaves
    // the chain complete except for the stock payoffs.
    return [script, afterwards](const RunDir& dir) {
        dir.standIn(script, "'" + (scriptDir / script).string() + "' \"$@\" || exit 1\n" + afterwards);
    };
}

// The Markov-chain generator, then shell.
std::function<void(const RunDir&)> afterGenMarkov(const std::string& shell)
{
    return runThenOverwrite("genMarkov.py", shell);
}

// The one-agent solver, then shell.
std::function<void(const RunDir&)> afterLucas(const std::string& shell)
{
    return runThenOverwrite("lucasOneAgent.py", shell);
}

void keepTenLines(const Scratch& s)
{
    std::vector<std::string> lines = readLines(s.parameterFile());
    lines.resize(10);
    writeLines(s.parameterFile(), lines);
}

// Shared tails of the expected messages; each row puts the refused word in front of them.
const std::string noNumber = "no number after the last \"|\"";
const std::string numberEnds = " (a number ends at white space or at the end of the line)";
const std::string notANumber =
    " is not a number (a number is a finite decimal real that ends at white space or at the end of the line)";

// What a user may leave in place of an input file by mistake.
void makeFifo(const fs::path& path)
{
    // mkfifo fails on an existing path, so the regular file goes first; 0600 gives the owner read
    // and write.
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

void makeDirectory(const fs::path& path)
{
    // Replaces the file by an empty directory of the same name.
    fs::remove(path);
    fs::create_directory(path);
}

// n rows of a uniform transition matrix, each of n entries 1/n, on one line.
std::string uniformRows(int n)
{
    // Each of the n*n entries is std::to_string(1.0 / n) with a leading space. For n = 8 that is
    // 64 entries of " 0.125000", so every row of eight sums to exactly 1.
    std::string rows;
    for (int i = 0; i < n * n; ++i)
        rows += " " + std::to_string(1.0 / n);
    return rows;
}

}  // namespace

// Baseline for every refusal: without changes the scratch economy converges. Results: the 3 fixed
// files plus 2u * 2u * 4u + 2u * 2u = 20 files in output/pol, 23 in all.
TEST(BadInput, TheGoodEconomyRunsThrough)
{
    Scratch scratch;
    const int status = scratch.run();
    const std::string out = scratch.out();
    ASSERT_TRUE(exitedCleanly(status)) << out;
    // The leading newline makes "Converged after " match only at the start of a line.
    EXPECT_NE(out.find("\nConverged after "), std::string::npos);
    EXPECT_EQ(scratch.results().size(), 3u + 2u * 2u * 4u + 2u * 2u);
}

TEST(BadInput, ParameterFile)
{
    const std::vector<BadInput> rows = {
        {"missing, refused before the scripts run",
         [](const Scratch& s) { fs::remove(s.parameterFile()); },
         "Unable to open parameter file: input/parameters.in: No such file or directory", ""},
        {"missing, with scripts that do not read it",
         [](const Scratch& s) {
             s.scriptsReadGoodChain();
             fs::remove(s.parameterFile());
         },
         "Unable to open parameter file: input/parameters.in: No such file or directory", ""},
        {"10 lines, refused before the scripts run", keepTenLines,
         "input/parameters.in, line 11: missing; korvat reads 19 lines, the file has 10", ""},
        {"10 lines, with scripts that do not read it",
         [](const Scratch& s) {
             s.scriptsReadGoodChain();
             keepTenLines(s);
         },
         "input/parameters.in, line 11: missing; korvat reads 19 lines, the file has 10", ""},
        {"a word as level", line(2, "level | two"),
         "input/parameters.in, line 2: two is not an integer" + numberEnds, ""},
        {"a word as maxIter", line(3, "maxIter | many"),
         "input/parameters.in, line 3: many is not an integer" + numberEnds, ""},
        {"a word as tol", line(4, "tol | small"), "input/parameters.in, line 4: small" + notANumber, ""},
        {"a word as wealthUpper", line(17, "wealthUpper | high"),
         "input/parameters.in, line 17: high" + notANumber, ""},
        {"no value for iBarWeight", line(19, "iBarWeight |"),
         "input/parameters.in, line 19: " + noNumber, ""},
        {"a word as nAgents, which the generator reads", line(15, "nAgents | two"),
         "input/parameters.in, line 15: two is not an integer" + numberEnds, ""},
        {"2.9 agents", line(15, "nAgents | 2.9"),
         "input/parameters.in, line 15: 2.9 is not an integer" + numberEnds, ""},
        {"a decimal comma", line(16, "wealthLower | -0,5"),
         "input/parameters.in, line 16: -0,5" + notANumber, ""},
        {"a line without \"|\"", line(3, "maxIter 3000"),
         "input/parameters.in, line 3: no \"|\" before the value", ""},
        {"lines that end with a carriage return alone",
         [](const Scratch& s) {
             std::string text = readFile(s.parameterFile());
             std::replace(text.begin(), text.end(), '\n', '\r');
             writeFile(s.parameterFile(), text);
         },
         "input/parameters.in, line 1: a carriage return alone ends a line; the lines must end with "
         "LF or CR LF",
         ""},
        {"a FIFO", [](const Scratch& s) { makeFifo(s.parameterFile()); },
         "input/parameters.in is not a regular file", ""},
        {"a directory", [](const Scratch& s) { makeDirectory(s.parameterFile()); },
         "input/parameters.in is not a regular file", ""},
        {"a_supply 1e-9", line(18, "a_supply | 1e-9"),
         "input/parameters.in, line 18: Error: a_supply > 0 isn't implemented anymore: a_supply must "
         "be at most 1e-10, is 1e-9",
         ""},
        {"an aggregate transition row summing to 0.9",
         line(21, "aggregate transition | 0.5 0.4 0.3 0.7"), genMarkovFailed,
         "line 21: row 1 sums to 0.9, not 1"},
        {"a word after the growth factors, which ends them", line(20, "growth | 0.98 high"),
         "input/parameters.in, line 20: high" + notANumber, ""},
        {"a growth factor short of the transitions", line(20, "growth | 0.982"),
         "input/parameters.in, line 20: 1 growth factor, but the transition matrix of line 21 is 2 x 2", ""},
        {"a transition line ended by a carriage return alone",
         line(21, "aggregate transition | 0.8 0.2\r0.3 0.7"),
         "input/parameters.in, line 21: a carriage return alone ends a line; the lines must end with LF or CR LF",
         ""},
    };
    // Default common: these rows need no shared setup.
    expectEachRowAbortsWithItsMessage(rows);
}

TEST(BadInput, ValuesBeyondTheirRangeOrTheBudget)
{
    // 4294967297 is 2^32 + 1 and 4294967296 is 2^32; modulo 2^32 they are 1 and 0. The messages
    // show each value refused whole.
    const std::string intRange = " does not fit an integer (-2147483648 to 2147483647)";
    // With 2 agents a grid has dimension 1 and level L has 2^L + 1 points: 2^25 + 1 = 33554433 and
    // 2^30 + 1 = 1073741825, against a budget of 2^20 + 1 = 1048577. The nPeriods budget works out
    // to 96 bytes a period: 4 GiB / 96 gives 44739242, and 2e9 x 96 bytes is about 179 GiB. Twenty
    // agents give dimension 19, and level 2 walks 3^19 = 1162261467 index tuples.
    const std::vector<BadInput> rows = {
        {"level 25", line(2, "level | 25"),
         "input/parameters.in, lines 2 and 15 (level 25, 2 agents): a grid of dimension 1 and level 25 "
         "has 33554433 points, more than the budget of 1048577",
         "", oversized},
        {"level 30", line(2, "level | 30"),
         "input/parameters.in, lines 2 and 15 (level 30, 2 agents): a grid of dimension 1 and level 30 "
         "has 1073741825 points, more than the budget of 1048577",
         "", oversized},
        {"level 4294967297", line(2, "level | 4294967297"),
         "input/parameters.in, line 2: 4294967297" + intRange, ""},
        {"maxIter 4294967296", line(3, "maxIter | 4294967296"),
         "input/parameters.in, line 3: 4294967296" + intRange, ""},
        {"tol nan", line(4, "tol | nan"), "input/parameters.in, line 4: nan" + notANumber,
         ""},
        {"tol 1e400", line(4, "tol | 1e400"),
         "input/parameters.in, line 4: 1e400" + notANumber, ""},
        {"a negative tol", line(4, "tol | -1e-6"), "input/parameters.in, line 4: tol must be above 0, is -1e-6",
         ""},
        {"nPeriods 2e9", line(6, "nPeriods | 2e9"),
         "input/parameters.in, line 6: nPeriods 2e9 needs about 179 GiB for the simulated series, "
         "more than the budget of 4 GiB (at most 44739242 periods)",
         "", oversized},
        {"nPeriods 1e12", line(6, "nPeriods | 1e12"),
         "input/parameters.in, line 6: nPeriods 1e12 needs about 8.94e+04 GiB for the simulated series, "
         "more than the budget of 4 GiB (at most 44739242 periods)",
         ""},
        {"nPeriods 99999999999", line(6, "nPeriods | 99999999999"),
         "input/parameters.in, line 6: nPeriods 99999999999 needs about 8.94e+03 GiB for the simulated "
         "series, more than the budget of 4 GiB (at most 44739242 periods)",
         ""},
        {"5 simulated periods", line(6, "nPeriods | 5"),
         "input/parameters.in, line 6: nPeriods must be at least 8 (the yearly moments join four periods, "
         "and a standard deviation needs two years), is 5",
         ""},
        {"an unknown policy type", line(7, "policyType | CC"),
         "input/parameters.in, line 7: Policy Type not legit: it must be C, ABQ or TotInv, is CC", ""},
        {"a discount factor of 0", line(13, "betaAnnual | 0"),
         "input/parameters.in, line 13: betaAnnual must be above 0, is 0", ""},
        {"a negative risk aversion", line(11, "gamma | -4"),
         "input/parameters.in, line 11: gamma must be above 0, is -4", ""},
        {"a NaN stock-price weight", line(19, "iBarWeight | nan"),
         "input/parameters.in, line 19: nan" + notANumber, ""},
        {"25 agents with a matching chain",
         [](const Scratch& s) {
             // The chain gets one idiosyncratic shock per agent, so the nAgents bound is the only
             // thing wrong.
             s.setLine(15, "nAgents | 25");
             s.setLine(22, "idiosyncratic shocks | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
         },
         "input/parameters.in, line 15: nAgents must be at most 22 (a grid holds at most 21 wealth "
         "variables), is 25",
         ""},
        {"20 agents at level 2 with a matching chain",
         [](const Scratch& s) {
             // Level 2 keeps the grid small in level; the dimension of 19 alone exceeds the tuple
             // budget.
             s.setLine(2, "level | 2");
             s.setLine(15, "nAgents | 20");
             s.setLine(22, "idiosyncratic shocks | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
         },
         "input/parameters.in, lines 2 and 15 (level 2, 20 agents): a grid of dimension 19 and level 2 "
         "walks 1162261467 index tuples, more than the budget of 100000000",
         "", oversized},
        {"level 16 on 64 shock states",
         [](const Scratch& s) {
             // Eight growth factors and eight idiosyncratic pairs, each with uniform rows, make 8
             // x 8 = 64 shock states. Level 16 gives 2^16 + 1 = 65537 points. Both this budget
             // message and the level-20 one in FilesThatCannotFillTheirGridAreRefusedAtOnce work
             // out to 3072 bytes a point: 768 x 65537 x 3072 bytes is about 144 GiB.
             s.setLine(2, "level | 16");
             s.setLine(20, "growth | 0.97 0.98 0.99 1 1.01 1.02 1.03 1.04");
             s.setLine(21, "aggregate transition |" + uniformRows(8));
             s.setLine(22, "idiosyncratic shocks | " + std::string(
                               "-0.1 0.1; -0.07 0.07; -0.04 0.04; -0.01 0.01; 0.01 -0.01; 0.04 -0.04; "
                               "0.07 -0.07; 0.1 -0.1"));
             s.setLine(23, "idiosyncratic transition |" + uniformRows(8));
         },
         "input/parameters.in, lines 2 and 15: 64 shock states with 2 agents at level 16 give 768 policies of 65537 grid "
         "points, about 144 GiB in all, more than the budget of 8 GiB",
         "", oversized},
    };
    // Each row runs under its own limits, oversized for the huge sizes.
    expectEachRowAbortsWithItsMessage(rows);
}

// The moments need enough shock states; the parameter file's lines 20 to 23
// tell how many, so they are counted before the scripts run: here the
// scripts would fail.
TEST(BadInput, TooFewShockStates)
{
    // Rows whose inputs would also break the generator; the common setup makes both scripts exit
    // 1.
    const std::vector<BadInput> rows = {
        {"one shock state",
         [](const Scratch& s) {
             // One growth factor with the 1 x 1 transition "1": a consistent chain with a single
             // state.
             s.setLine(20, "growth | 1.01");
             s.setLine(21, "aggregate transition | 1");
         },
         "input/parameters.in, lines 20 to 23: 1 shock state; the wealth boundaries of the moments need at "
         "least 2",
         ""},
        {"two shock states for four agents with their own risk aversions",
         [](const Scratch& s) {
             s.setLine(10, "gammaFromFile | 1");
             s.setLine(15, "nAgents | 4");
             s.setLine(22, "idiosyncratic shocks | 0 0 0 0");
             writeFile(s.path() / "input" / "gamma.in", "4 4 4 4\n");
         },
         "input/parameters.in, lines 20 to 23: 2 shock states; with the risk aversions of input/gamma.in "
         "(line 10) the wealth boundaries of the moments need at least nAgents - 1 = 3",
         ""},
    };
    // Both scripts fail at once if they run. Had the count come after them, the output would be a
    // script-failure line and not the expected one.
    expectEachRowAbortsWithItsMessage(rows, [](const Scratch& s) {
        for (const char* script : {"genMarkov.py", "lucasOneAgent.py"})
            s.standIn(script, "exit 1");
    });
}

// The analytical moments are taken at wealth 0: a box without it is refused
// before the scripts run (which here would fail and say so), and the earlier
// run stays byte for byte.
TEST(BadInput, ABoxWithoutWealthZeroIsRefusedKeepingTheEarlierRun)
{
    // The run's stdout must be this text, followed by the box's bounds, as "0.5 and 1.5".
    const std::string refused = "input/parameters.in, lines 16 and 17: wealthLower and wealthUpper must hold "
                                "wealth 0 between them, where the analytical moments are taken and the "
                                "simulation starts, are ";
    // One box lies wholly above 0 and one wholly below.
    const std::vector<std::pair<std::string, std::string> > boxes = {{"0.5", "1.5"}, {"-2", "-0.25"}};
    for (const auto& [lower, upper] : boxes) {
        SCOPED_TRACE(lower + " " + upper);
        EarlierRunDir work;
        // The generator fails if it runs, so the expected refusal shows that the box is checked
        // before it.
        work.standIn("genMarkov.py", "exit 1");
        work.linkScript("lucasOneAgent.py");
        std::string parameters = quickEconomy().parameterFile();
        // "wealthLower | -1\n" is 17 characters and "wealthUpper | 1\n" 16, the lengths passed to
        // replace. If find comes back empty-handed (npos), replace throws std::out_of_range.
        parameters.replace(parameters.find("wealthLower | -1\n"), 17, "wealthLower | " + lower + "\n");
        parameters.replace(parameters.find("wealthUpper | 1\n"), 16, "wealthUpper | " + upper + "\n");
        work.writeParameters(parameters);
        // Taken after every file is in place, so the run itself must change nothing, the earlier
        // run's files included.
        const auto before = snapshot(work.path());

        const int status = work.run(ordinary);

        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        EXPECT_EQ(work.out(), refused + lower + " and " + upper + "\n");
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

// The common setup turns on gammaFromFile. Scratch never writes input/gamma.in, so the "missing"
// row needs no preparation. The good economy has 2 agents, so the file must hold 2 numbers, and
// "agent 1" names the second value.
TEST(BadInput, GammaFile)
{
    // Builds a prepare function that writes text as input/gamma.in.
    const auto gammaFile = [](const std::string& text) {
        return [text](const Scratch& s) { writeFile(s.path() / "input" / "gamma.in", text); };
    };
    const std::vector<BadInput> rows = {
        {"one value for two agents", gammaFile("5\n"),
         "input/gamma.in: holds 1 number, needs 2 (one per agent)", ""},
        {"three values for two agents", gammaFile("5 4 3\n"),
         "input/gamma.in: holds 3 numbers, needs 2 (one per agent)", ""},
        {"a word after the first value", gammaFile("5 five\n"), "input/gamma.in, line 1: five" + notANumber, ""},
        {"a letter O for a zero", gammaFile("2 5O\n"), "input/gamma.in, line 1: 5O" + notANumber, ""},
        {"a hexadecimal", gammaFile("2\n0x1.4p3\n"), "input/gamma.in, line 2: 0x1.4p3" + notANumber, ""},
        {"a word first", gammaFile("five 5 5\n"), "input/gamma.in, line 1: five" + notANumber, ""},
        {"empty", gammaFile(""), "input/gamma.in: does not start with a number", ""},
        {"missing", [](const Scratch&) {}, "input/gamma.in: cannot be opened: No such file or directory", ""},
        {"a link to itself",
         [](const Scratch& s) { fs::create_symlink("gamma.in", s.path() / "input" / "gamma.in"); },
         "input/gamma.in: cannot be opened: Too many levels of symbolic links", ""},
        {"lines ended by a carriage return alone", gammaFile("5\r4\r"),
         "input/gamma.in, line 1: a carriage return alone ends a line; the lines must end with LF or CR LF", ""},
        {"a negative risk aversion", gammaFile("5 -4\n"),
         "input/gamma.in: the risk aversion of agent 1 must be above 0, is -4", ""},
        {"a FIFO", [](const Scratch& s) { makeFifo(s.path() / "input" / "gamma.in"); },
         "input/gamma.in is not a regular file", ""},
        {"a directory", [](const Scratch& s) { makeDirectory(s.path() / "input" / "gamma.in"); },
         "input/gamma.in is not a regular file", ""},
    };
    expectEachRowAbortsWithItsMessage(rows, line(10, "gammaFromFile | 1"));
}

// Each row lets the real generator write its files, then spoils one. ": >" empties a file, and
// printf writes exact rows, such as a second transition row 0.3 + 0.6 = 0.9. The shock matrix
// needs 1 + nAgents = 3 columns.
TEST(BadInput, MarkovChainFiles)
{
    const std::vector<BadInput> rows = {
        {"the stock payoffs missing", afterGenMarkov("rm output/p_a.in"),
         "output/p_a.in: cannot be opened: No such file or directory", ""},
        {"the shock matrix missing", afterGenMarkov("rm output/shockMatrix.in"),
         "output/shockMatrix.in: cannot be opened: No such file or directory", ""},
        {"the transition matrix empty", afterGenMarkov(": > output/transMatrix.in"),
         "output/transMatrix.in: does not start with a number", ""},
        {"the bond payoffs starting with a word", afterGenMarkov("echo 'one 1' > output/p_b.in"),
         "output/p_b.in, line 1: one" + notANumber, ""},
        {"a ragged shock matrix",
         afterGenMarkov("printf '0.98 0 0\\n1.03 0\\n' > output/shockMatrix.in"),
         "output/shockMatrix.in, line 2: holds 2 numbers, line 1 holds 3", ""},
        {"T with three columns",
         afterGenMarkov("printf '0.8 0.2 0\\n0.3 0.7 0\\n' > output/transMatrix.in"),
         "output/transMatrix.in: must be 2 x 2 (one row and column per shock state), is 2 x 3", ""},
        {"T with one row", afterGenMarkov("echo '0.8 0.2' > output/transMatrix.in"),
         "output/transMatrix.in: must be 2 x 2 (one row and column per shock state), is 1 x 2", ""},
        {"a transition row summing to 0.9",
         afterGenMarkov("printf '0.8 0.2\\n0.3 0.6\\n' > output/transMatrix.in"),
         "output/transMatrix.in, line 2: does not sum to 1", ""},
        {"a shock matrix without endowment columns",
         afterGenMarkov("printf '0.98\\n1.03\\n' > output/shockMatrix.in"),
         "output/shockMatrix.in: needs 1 + nAgents = 3 columns (growth, then one endowment shock "
         "per agent), has 1",
         ""},
    };
    // Each row runs in its own Scratch with ordinary limits.
    expectEachRowAbortsWithItsMessage(rows);
}

// The chain and guess files are checked by the program itself, whoever
// wrote them: each row lets the real script write them, then spoils one.
TEST(BadInput, ChainFilesCheckedByTheProgram)
{
    // Size bounds grow by 128 bytes a number over a base of 4096 bytes. 2 x 3 numbers give 4096 +
    // 768 = 4864 bytes, 2 x 2 give 4608 and 2 give 4352. truncate -s 300M makes 300 x 1048576 =
    // 314572800 bytes, so the size check must come before any read. Agent 0's endowment is 1 + -1
    // = 0, not above cbar 0.
    const std::vector<BadInput> rows = {
        {"a growth factor of 0", afterGenMarkov("printf '0 0 0\\n1.03 0 0\\n' > output/shockMatrix.in"),
         "output/shockMatrix.in, line 1: the growth factor must be above 0, is 0", ""},
        {"an endowment of 0", afterGenMarkov("printf '0.98 -1 0\\n1.03 0 0\\n' > output/shockMatrix.in"),
         "output/shockMatrix.in, line 1: the endowment of agent 0, 1 + -1, must be above cbar 0", ""},
        {"nan as a payoff", afterGenMarkov("printf '1 1\\n1 nan\\n' > output/p_a.in"),
         "output/p_a.in, line 2: nan" + notANumber, ""},
        {"a shock matrix file of 300 MB", afterGenMarkov("truncate -s 300M output/shockMatrix.in"),
         "output/shockMatrix.in: 314572800 bytes, more than 2 x 3 numbers can take (at most 4864 bytes)", "",
         oversized},
        {"a bond payoff file of 300 MB",
         afterGenMarkov("truncate -s 300M output/p_b.in"),
         "output/p_b.in: 314572800 bytes, more than 2 x 2 numbers can take (at most 4608 bytes)", "",
         oversized},
        {"a FIFO for the stock payoffs", afterGenMarkov("rm output/p_a.in && mkfifo output/p_a.in"),
         "output/p_a.in is not a regular file", ""},
        {"a directory for the transitions",
         afterGenMarkov("rm output/transMatrix.in && mkdir output/transMatrix.in"),
         "output/transMatrix.in is not a regular file", ""},
        {"a FIFO for the one-agent bond prices",
         afterLucas("rm output/lucasOneAgent_qB.in && mkfifo output/lucasOneAgent_qB.in"),
         "output/lucasOneAgent_qB.in is not a regular file", ""},
        {"one-agent stock prices of 1 MB", afterLucas("truncate -s 1M output/lucasOneAgent_qS.in"),
         "output/lucasOneAgent_qS.in: 1048576 bytes, more than 2 numbers (one per shock state) can take "
         "(at most 4352 bytes)",
         ""},
    };
    // Each row runs in its own Scratch with ordinary limits.
    expectEachRowAbortsWithItsMessage(rows);
}

// The solver writes one stock price and one bond price per shock state, 2 each here. "echo 9 >>"
// appends a third stock price, and "echo 0.9 >" leaves a single bond price.
TEST(BadInput, OneAgentGuessFiles)
{
    const std::vector<BadInput> rows = {
        {"a stock price too many", afterLucas("echo 9 >> output/lucasOneAgent_qS.in"),
         "output/lucasOneAgent_qS.in: holds 3 numbers, needs 2 (one per shock state)", ""},
        {"a word glued to a bond price", afterLucas("echo 0.9x > output/lucasOneAgent_qB.in"),
         "output/lucasOneAgent_qB.in, line 1: 0.9x" + notANumber, ""},
        {"a negative stock price", afterLucas("printf '1\\n-2\\n' > output/lucasOneAgent_qS.in"),
         "output/lucasOneAgent_qS.in, shock state 1: the price must be above 0, is -2", ""},
        {"the stock prices empty", afterLucas(": > output/lucasOneAgent_qS.in"),
         "output/lucasOneAgent_qS.in: does not start with a number", ""},
        {"the bond prices too short", afterLucas("echo 0.9 > output/lucasOneAgent_qB.in"),
         "output/lucasOneAgent_qB.in: holds 1 number, needs 2 (one per shock state)", ""},
        {"the stock prices missing", afterLucas("rm output/lucasOneAgent_qS.in"),
         "output/lucasOneAgent_qS.in: cannot be opened: No such file or directory", ""},
    };
    expectEachRowAbortsWithItsMessage(rows);
    // The values are read only when psi is positive.
    expectEachRowAbortsWithItsMessage(
        {{"the values too short", afterLucas("echo 9 > output/lucasOneAgent_V.in"),
          "output/lucasOneAgent_V.in: holds 1 number, needs 2 (one per shock state)", ""}},
        line(12, "psi | 0.5"));
}

// Script faults must surface as genMarkovFailed or lucasFailed on standard output, with the
// shell's own error on standard error.
TEST(BadInput, GeneratorScripts)
{
    // Swaps the link for a plain copy and sets its permissions to owner read and write only.
    // fs::permissions replaces the bits by default, so no execute bit remains and the exec fails
    // with "Permission denied".
    const auto notExecutable = [](const std::string& script) {
        return [script](const Scratch& s) {
            fs::remove(s.path() / script);
            fs::copy_file(scriptDir / script, s.path() / script);
            fs::permissions(s.path() / script, fs::perms::owner_read | fs::perms::owner_write);
        };
    };
    // A script body that only exits with status 1.
    const auto exitsWith1 = [](const std::string& script) {
        return [script](const Scratch& s) { s.standIn(script, "exit 1"); };
    };
    const std::vector<BadInput> rows = {
        {"the Markov-chain generator exits 1", exitsWith1("genMarkov.py"), genMarkovFailed, ""},
        {"the Markov-chain generator not executable", notExecutable("genMarkov.py"),
         genMarkovFailed, "Permission denied"},
        {"the one-agent solver exits 1", exitsWith1("lucasOneAgent.py"), lucasFailed, ""},
        {"the one-agent solver not executable", notExecutable("lucasOneAgent.py"), lucasFailed,
         "Permission denied"},
    };
    expectEachRowAbortsWithItsMessage(rows);
}

// Policies stored by a run of the good economy, with a copy of each
// consumption policy as its value function (a run stores no values).
class StoredPolicies : public ::testing::Test {
protected:
    // Solves the good economy once for the whole suite. Every restart row copies source_'s
    // output/pol, so a failed solve here is a fatal failure.
    static void SetUpTestSuite()
    {
        source_ = new Scratch;
        const int status = source_->run();
        ASSERT_TRUE(exitedCleanly(status)) << source_->out();
    }
    // Deleting the Scratch removes the source directory.
    static void TearDownTestSuite()
    {
        delete source_;
        source_ = nullptr;
    }

    static void useStoredPolicies(const Scratch& s)
    {
        s.setLine(5, "initialPolicyMode | 0");
        copyPoliciesForRestart(source_->path() / "output" / "pol", s.path() / "input" / "pol");
    }

    static Scratch* source_;
};

// Null until SetUpTestSuite has solved the source run.
Scratch* StoredPolicies::source_ = nullptr;

// Line n (from 1) of a stored policy file becomes text; an empty text
// removes the line.
std::function<void(const RunDir&)> policyLine(const std::string& file, int n, const std::string& text)
{
    return [file, n, text](const RunDir& s) {
        const fs::path path = s.path() / "input" / "pol" / file;
        std::vector<std::string> lines = readLines(path);
        if (text.empty())
            lines.erase(lines.begin() + (n - 1));
        else
            lines.at(n - 1) = text;
        writeLines(path, lines);
    };
}

// A stored policy file becomes edit(its text).
std::function<void(const RunDir&)> policyText(const std::string& file,
                                              std::function<std::string(const std::string&)> edit)
{
    // Rewrites the whole stored file, so edits can add text past the empty line that ends a
    // policy, or cut line ends.
    return [file, edit](const RunDir& s) {
        const fs::path path = s.path() / "input" / "pol" / file;
        writeFile(path, edit(readFile(path)));
    };
}

// The copied set, unchanged, must restart and converge: the refusals below come from the spoiled
// file, not from the restart itself.
TEST_F(StoredPolicies, AGoodSetRestartsTheRun)
{
    Scratch scratch;
    useStoredPolicies(scratch);
    const int status = scratch.run();
    const std::string out = scratch.out();
    ASSERT_TRUE(exitedCleanly(status)) << out;
    EXPECT_NE(out.find("\nConverged after "), std::string::npos);
}

TEST_F(StoredPolicies, BadFilesAbortTheRun)
{
    const std::string afterTheEnd = "follows the empty line that ends the policy text, but is not blank";
    // A level-1 policy of one state variable: lines 1 and 2 hold d and mu,
    // line 3 the bounds, line 4 the mode, lines 5 to 7 the three points.
    const std::vector<BadInput> rows = {
        {"a file missing", [](const Scratch& s) { fs::remove(s.path() / "input/pol/B_1_0.pol"); },
         "read in of Policy failed --- cannot open input/pol/B_1_0.pol: No such file or directory", ""},
        {"a bound line with three numbers", policyLine("A_0_1.pol", 3, "-0.5 0.5 0.7"),
         "input/pol/A_0_1.pol, line 3: a bound line needs 2 numbers, holds 3", ""},
        {"the last point line deleted", policyLine("QA_1.pol", 7, ""),
         "input/pol/QA_1.pol, line 7: the policy text has 2 point lines for 3 grid points", ""},
        {"a middle point line deleted", policyLine("QA_1.pol", 6, ""),
         "input/pol/QA_1.pol, line 6: the point line is at (0.5), where the grid of the box and level has "
         "(5.551115123125783e-17): the point lines list the grid points in order",
         ""},
        {"a NaN value on the first point line", policyLine("C_1_1.pol", 5, "-0.5 nan"),
         "input/pol/C_1_1.pol, line 5: nan" + notANumber,
         ""},
        {"a NaN value on a later point line", policyLine("QB_0.pol", 6, "0 nan"),
         "input/pol/QB_0.pol, line 6: nan" + notANumber,
         ""},
        {"a first line that is not an integer", policyLine("V_0_0.pol", 1, "one"),
         "input/pol/V_0_0.pol, line 1: one is not an integer" + numberEnds, ""},
        {"words for the bounds", policyLine("B_0_1.pol", 3, "low high"),
         "input/pol/B_0_1.pol, line 3: low" + notANumber, ""},
        {"a value too large for a double", policyLine("A_1_0.pol", 7, "0.5 1e999"),
         "input/pol/A_1_0.pol, line 7: 1e999" + notANumber,
         ""},
        {"a negative level", policyLine("B_1_1.pol", 2, "-1"),
         "input/pol/B_1_1.pol, line 2: the level must not be negative", ""},
        {"no point line", [](const Scratch& s) {
             const fs::path path = s.path() / "input" / "pol" / "QA_0.pol";
             std::vector<std::string> lines = readLines(path);
             lines.resize(4);
             writeLines(path, lines);
         },
         "input/pol/QA_0.pol, line 5: no point line", ""},
        {"level 29", policyLine("QB_1.pol", 2, "29"),
         "input/pol/QB_1.pol, lines 1 and 2: a grid of dimension 1 and level 29 has 536870913 points, more "
         "than the budget of 1048577",
         "", oversized},
        {"policies of two agents for three",
         [](const Scratch& s) {
             // Three agents need policies of dimension 2. The copied files all have dimension 1,
             // and the message names C_0_0.pol, the file where the reader first meets the
             // mismatch.
             s.setLine(15, "nAgents | 3");
             s.setLine(22, "idiosyncratic shocks | 0 0 0");
         },
         "input/pol/C_0_0.pol, line 1: dimension 1, but 3 agents need policies of dimension 2", ""},
        {"a decimal comma in a value", policyLine("C_0_0.pol", 6, "0 0,81"),
         "input/pol/C_0_0.pol, line 6: 0,81" + notANumber, ""},
        {"a point line too many", policyLine("V_1_1.pol", 8, "1 1\n"),
         "input/pol/V_1_1.pol, line 8: the policy text has 4 point lines for 3 grid points", ""},
        {"a point line with three numbers", policyLine("B_0_0.pol", 5, "-0.5 1 2"),
         "input/pol/B_0_0.pol, line 5: a point line needs 2 numbers (1 coordinate and the value), holds 3",
         ""},
        {"a box of zero width", policyLine("QA_1.pol", 3, "0 0"),
         "input/pol/QA_1.pol, line 3: the lower bound 0 must be below the upper bound 0", ""},
        {"reversed bounds", policyLine("A_0_0.pol", 3, "0.5 -0.5"),
         "input/pol/A_0_0.pol, line 3: the lower bound 0.5 must be below the upper bound -0.5", ""},
        {"a level label above its point lines", policyLine("C_1_0.pol", 2, "2"),
         "input/pol/C_1_0.pol, line 6: the point line is at (5.551115123125783e-17), where the grid of the box "
         "and level has (-0.35355339059327373): the point lines list the grid points in order",
         ""},
        {"lines ended by a carriage return alone",
         [](const Scratch& s) {
             const fs::path path = s.path() / "input" / "pol" / "A_0_1.pol";
             std::string text = readFile(path);
             std::replace(text.begin(), text.end(), '\n', '\r');
             writeFile(path, text);
         },
         "input/pol/A_0_1.pol, line 1: a carriage return alone ends a line; the lines must end with LF or CR LF",
         ""},

        {"a dimension of 2 for two agents", policyLine("A_1_1.pol", 1, "2"),
         "input/pol/A_1_1.pol, line 1: dimension 2, but 2 agents need policies of dimension 1", ""},
        {"a bound below the smallest double", policyLine("A_0_0.pol", 3, "0 1e-400"),
         "input/pol/A_0_0.pol, line 3: the lower bound 0 must be below the upper bound 1e-400, which is below the "
         "smallest double and reads as 0",
         ""},
        {"a point line after the empty line that ends the text",
         policyText("C_0_0.pol", [](const std::string& text) { return text + "0.5 1\n"; }),
         "input/pol/C_0_0.pol, line 9: " + afterTheEnd, ""},
        {"a second policy after the first", [](const RunDir& s) {
             const fs::path dir = s.path() / "input" / "pol";
             writeFile(dir / "C_0_0.pol", readFile(dir / "C_0_0.pol") + readFile(dir / "C_0_1.pol"));
         },
         "input/pol/C_0_0.pol, line 9: " + afterTheEnd, ""},
        {"a note after blank lines", policyText("QB_1.pol", [](const std::string& text) { return text + "\n \nnote\n"; }),
         "input/pol/QB_1.pol, line 11: " + afterTheEnd, ""},
        // The checks of every file come before the policies are read, and a
        // point line too many is found only by reading.
        {"text after the last policy checked, a point line too many in the first read",
         [](const RunDir& s) {
             // QB_1.pol carries text after its end and C_0_0.pol an extra point line; the message
             // must name QB_1.pol.
             policyText("QB_1.pol", [](const std::string& text) { return text + "note\n"; })(s);
             policyLine("C_0_0.pol", 8, "1 1\n")(s);
         },
         "input/pol/QB_1.pol, line 9: " + afterTheEnd, ""},
        {"a carriage return alone ending the file",
         policyText("V_1_0.pol", [](const std::string& text) { return text.substr(0, text.size() - 1) + "\r"; }),
         "input/pol/V_1_0.pol, line 8: a carriage return alone ends a line; the lines must end with LF or CR LF", ""},
        {"a carriage return alone ending the last point line",
         policyText("B_0_1.pol", [](const std::string& text) { return text.substr(0, text.size() - 2) + "\r"; }),
         "input/pol/B_0_1.pol, line 7: a carriage return alone ends a line; the lines must end with LF or CR LF", ""},
    };
    // Each row restarts from the copied set before its own spoiling.
    expectEachRowAbortsWithItsMessage(rows, useStoredPolicies);
}

// Payoffs and stored prices are data like every other number: refused
// before the earlier run is removed, which stays byte for byte.
TEST_F(StoredPolicies, PayoffsAndStoredPricesAreRefusedKeepingTheEarlierRun)
{
    // stored says whether the run restarts from copied policies; spoil changes one input before
    // the snapshot.
    struct Row {
        const char* what;
        bool stored;
        std::function<void(const RunDir&)> spoil;
        std::string message;
    };
    // Payoff files hold one row per current state and one column per next state. In "1 1\n-1 1\n"
    // the -1 is row 2, column 0, "the transition to shock state 0".
    const std::vector<Row> rows = {
        {"a negative bond payoff", false, afterGenMarkov("printf '1 1\\n-1 1\\n' > output/p_b.in"),
         "output/p_b.in, line 2: the payoff on the transition to shock state 0 must be above 0, is -1"},
        {"a stock payoff of 0", false, afterGenMarkov("printf '1 0\\n1 1\\n' > output/p_a.in"),
         "output/p_a.in, line 1: the payoff on the transition to shock state 1 must be above 0, is 0"},
        {"a stored stock price below 0", true, policyLine("QA_1.pol", 6, "0 -2"),
         "input/pol/QA_1.pol, line 6: the price must be above 0, is -2"},
        {"a stored bond price of 0", true, policyLine("QB_0.pol", 7, "0.5 0"),
         "input/pol/QB_0.pol, line 7: the price must be above 0, is 0"},
        {"a stock payoff below the smallest double", false, afterGenMarkov("printf '1 1e-400\\n1 1\\n' > output/p_a.in"),
         "output/p_a.in, line 1: the payoff on the transition to shock state 1 must be above 0, is 1e-400, which is "
         "below the smallest double and reads as 0"},
        {"a stored stock price below the smallest double", true, policyLine("QA_0.pol", 5, "-0.5   1e-400"),
         "input/pol/QA_0.pol, line 5: the price must be above 0, is 1e-400, which is below the smallest double and "
         "reads as 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EarlierRunDir work;
        work.linkScripts();
        std::string parameters = goodParameters;
        if (row.stored) {
            // "initialPolicyMode | 1" is 21 characters; mode 0 makes the run read input/pol.
            parameters.replace(parameters.find("initialPolicyMode | 1"), 21, "initialPolicyMode | 0");
            fs::create_directories(work.path() / "input" / "pol");
            // The copy needs input/pol to exist, hence the create_directories before it.
            copyPoliciesForRestart(source_->path() / "output" / "pol", work.path() / "input" / "pol");
        }
        work.writeParameters(parameters);
        // Spoiled before the snapshot, so the comparison demands that the run itself writes, moves
        // and removes nothing.
        row.spoil(work);
        const auto before = snapshot(work.path());

        const int status = work.run(ordinary);

        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        EXPECT_EQ(work.out(), row.message + "\n");
        // The refusal must come before the earlier run is touched, so every file matches byte for
        // byte.
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

// Every line of every stored file ends with CR LF.
void withCarriageReturns(const Scratch& s)
{
    // Each line is rewritten with "\r\n" after it, the end the reader accepts besides LF.
    for (const auto& entry : fs::directory_iterator(s.path() / "input" / "pol")) {
        std::string text;
        for (const std::string& line : readLines(entry.path()))
            text += line + "\r\n";
        writeFile(entry.path(), text);
    }
}

// The values of a stored file go to the grid points of its own box and level
// by their order, so each point line must lie on the grid point of its
// position; mode "none" gives no value outside the stored box; the level is
// an integer, not cut from "3.7". A row without a message must restart the
// run and give the same policies as the stored set as korvat wrote it.
TEST_F(StoredPolicies, StoredPointLinesModesLevelsAndLineEnds)
{
    // Rows without a message must restart and converge, and their output/pol files must match
    // those of plain, a run from the unchanged copy. Rows with a message go through the abort
    // helper.
    const std::string misplaced = ", where the grid of the box and level has ";
    const std::string inOrder = ": the point lines list the grid points in order";
    const std::vector<BadInput> rows = {
        {"two point lines swapped",
         [](const Scratch& s) {
             const fs::path path = s.path() / "input" / "pol" / "C_0_0.pol";
             std::vector<std::string> lines = readLines(path);
             std::swap(lines.at(4), lines.at(5));
             writeLines(path, lines);
         },
         "input/pol/C_0_0.pol, line 5: the point line is at (5.551115123125783e-17)" + misplaced + "(-0.5)"
             + inOrder,
         ""},
        {"a point line off its grid point", policyLine("A_1_1.pol", 6, "0.25 1"),
         "input/pol/A_1_1.pol, line 6: the point line is at (0.25)" + misplaced + "(5.551115123125783e-17)"
             + inOrder,
         ""},
        {"mode none on a narrower box",
         [](const Scratch& s) {
             // The box shrinks to (-0.25, 0.25) with mode "none". The run's bounds of -0.5 and 0.5
             // lie outside it, so some of the run's wealth gets no value and the file is refused.
             policyLine("QB_0.pol", 3, "-0.25 0.25")(s);
             policyLine("QB_0.pol", 4, "none")(s);
         },
         "input/pol/QB_0.pol, line 3: the bounds -0.25 and 0.25 do not cover the run's wealth bounds -0.5 "
         "and 0.5 (lines 16 and 17 of the parameter file), and the mode \"none\" of line 4 gives no value "
         "outside them",
         ""},
        {"a level of 3.7", policyLine("V_1_0.pol", 2, "3.7"),
         "input/pol/V_1_0.pol, line 2: 3.7 is not an integer" + numberEnds, ""},
        {"a level glued to a word", policyLine("C_1_1.pol", 2, "3x"),
         "input/pol/C_1_1.pol, line 2: 3x is not an integer" + numberEnds, ""},
        {"a level beyond the integers", policyLine("B_0_0.pol", 2, "99999999999"),
         "input/pol/B_0_0.pol, line 2: 99999999999 does not fit an integer (-2147483648 to 2147483647)", ""},
        {"CR LF line ends", withCarriageReturns, "", ""},
        {"mode none on the run's own box", policyLine("QA_1.pol", 4, "none"), "", ""},
    };
    // The reference run restarts from the unchanged copy; each passing row must reproduce its
    // files.
    Scratch plain;
    useStoredPolicies(plain);
    ASSERT_TRUE(exitedCleanly(plain.run())) << plain.out();
    for (const BadInput& row : rows) {
        if (!row.message.empty()) {
            // A one-row list with the same common setup, so a refusal is checked exactly as in the
            // other tests.
            expectEachRowAbortsWithItsMessage({row}, useStoredPolicies);
            continue;
        }
        SCOPED_TRACE(row.what);
        Scratch scratch;
        useStoredPolicies(scratch);
        row.prepare(scratch);
        // CR LF line ends, and mode "none" on a box equal to the run's own, must both be accepted.
        ASSERT_TRUE(exitedCleanly(scratch.run())) << scratch.out();
        // Goes by plain's listing, so every file plain wrote must exist in scratch with the same
        // bytes.
        for (const auto& entry : fs::directory_iterator(plain.path() / "output" / "pol")) {
            const fs::path file = fs::path("output") / "pol" / entry.path().filename();
            EXPECT_EQ(readFile(scratch.path() / file), readFile(entry.path())) << file;
        }
    }
}

// Every refusal of a word names the file and the line, and shows the word as
// the line holds it, bytes that cannot be printed as \xHH.
TEST_F(StoredPolicies, RefusedWordsAreShownWithTheirFileAndLine)
{
    // The literals are split after the hex escapes because \x consumes every following hex digit.
    // Without the split, "\xa01e" would be read as one escape. The doubled backslashes in the
    // expected lines stand for the literal \xHH text printed.
    const std::vector<BadInput> rows = {
        {"a no-break space before a value", line(4, "tol | \xc2\xa0" "1e-10"),
         "input/parameters.in, line 4: \\xc2\\xa01e-10" + notANumber, ""},
        {"a byte-order mark before the level", line(2, "level | \xef\xbb\xbf" "1"),
         "input/parameters.in, line 2: \\xef\\xbb\\xbf1 is not an integer" + numberEnds, ""},
        {"a stray word on line 1 of the shock matrix",
         afterGenMarkov("printf '0.98 x 0\\n1.03 0 0\\n' > output/shockMatrix.in"),
         "output/shockMatrix.in, line 1: x" + notANumber, ""},
        {"a word first in the stock payoffs", afterGenMarkov("printf '\\n\\n' > output/p_a.in; echo 'inf 1' >> output/p_a.in"),
         "output/p_a.in, line 3: inf" + notANumber, ""},
        {"a word for a stock price", afterLucas("printf '1\\nn/a\\n' > output/lucasOneAgent_qS.in"),
         "output/lucasOneAgent_qS.in, line 2: n/a" + notANumber, ""},
        {"a word for a risk aversion",
         [](const Scratch& s) {
             s.setLine(10, "gammaFromFile | 1");
             writeFile(s.path() / "input" / "gamma.in", "4\ninf\n");
         },
         "input/gamma.in, line 2: inf" + notANumber, ""},
        {"a word for an upper bound",
         [](const Scratch& s) {
             // This fixture's rows use stored policies only where asked; the parameter rows run
             // from a plain Scratch.
             useStoredPolicies(s);
             policyLine("QA_0.pol", 3, "-0.5 high")(s);
         },
         "input/pol/QA_0.pol, line 3: high" + notANumber, ""},
        {"a word for a value",
         [](const Scratch& s) {
             useStoredPolicies(s);
             policyLine("B_1_0.pol", 7, "0.5 none")(s);
         },
         "input/pol/B_1_0.pol, line 7: none" + notANumber, ""},
    };
    // No common setup: only the last two rows restart.
    expectEachRowAbortsWithItsMessage(rows);
}

// Faults that only the size of the grid or the kind of file shows, each
// found before any grid is built: a run that built it would take minutes
// and be ended by the alarm, and a FIFO would block the run for good.
TEST_F(StoredPolicies, FilesThatCannotFillTheirGridAreRefusedAtOnce)
{
    // Near 10000 neighbouring doubles are 2^-39, about 1.82e-12, apart. This box of width 1e-9
    // holds about 550 distinct doubles, so level 16 yields 551 grid points instead of 65537. The
    // level-20 box of width 2e-12 spans about one step, yet the budget still counts 2^20 + 1 =
    // 1048577 points a policy.
    const std::string narrowBox = "10000 10000.000000001";
    const std::vector<BadInput> rows = {
        {"a FIFO", [](const Scratch& s) {
             // A FIFO with no writer would block a reader, so the kind of file must be checked
             // before any open for reading.
             const fs::path path = s.path() / "input" / "pol" / "C_0_1.pol";
             fs::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         "input/pol/C_0_1.pol is not a regular file", ""},
        {"a directory", [](const Scratch& s) {
             const fs::path path = s.path() / "input" / "pol" / "QB_1.pol";
             fs::remove(path);
             fs::create_directory(path);
         },
         "input/pol/QB_1.pol is not a regular file", ""},
        {"level 20 on a box whose nodes coincide",
         [](const Scratch& s) {
             // The size budget fires first: 24 policies of 1048577 points are estimated at about
             // 72 GiB.
             policyLine("QB_1.pol", 2, "20")(s);
             policyLine("QB_1.pol", 3, "10000 10000.000000000002")(s);
         },
         "input/pol/QB_1.pol, line 2: 2 shock states with 2 agents at level 20 give 24 policies of 1048577 "
         "grid points, about 72 GiB in all, more than the budget of 8 GiB",
         "", oversized},
        {"level 16 on a box whose nodes coincide in part",
         [narrowBox](const Scratch& s) {
             // The level passes the budget here, so the refusal comes from counting point lines: 3
             // of them for 551 grid points.
             policyLine("QA_0.pol", 2, "16")(s);
             policyLine("QA_0.pol", 3, narrowBox)(s);
         },
         "input/pol/QA_0.pol, line 8: the policy text has 3 point lines for 551 grid points", ""},
        {"infinite bounds", policyLine("A_1_0.pol", 3, "-1e308 1e308"),
         "input/pol/A_1_0.pol, line 3: the bounds must lie a finite distance apart, with a finite midpoint",
         ""},
    };
    expectEachRowAbortsWithItsMessage(rows, useStoredPolicies);
}

// The stored policies are checked before the first file of results, the
// shock summary, is written.
TEST_F(StoredPolicies, AFaultyFileLeavesNoShockSummary)
{
    const std::vector<std::pair<std::function<void(const RunDir&)>, std::string> > rows = {
        {policyLine("QB_1.pol", 1, "two"), "input/pol/QB_1.pol, line 1: two is not an integer" + numberEnds},
        {policyText("A_1_0.pol", [](const std::string& text) { return text + "1\n"; }),
         "input/pol/A_1_0.pol, line 9: follows the empty line that ends the policy text, but is not blank"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.second);
        Scratch scratch;
        useStoredPolicies(scratch);
        row.first(scratch);
        // Both kinds of refusal, a bad first line and text after the end, must come before
        // shocks.out is written.
        EXPECT_TRUE(abortedBySignal(scratch.run()));
        EXPECT_EQ(scratch.out(), row.second + "\n");
        EXPECT_FALSE(fs::exists(scratch.path() / "output" / "shocks.out"));
    }
}
