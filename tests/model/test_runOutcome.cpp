#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/scratchDir.h"
#include "policyFamilies.h"
#include "scratchRun.h"

// How a whole run ends: a result that cannot be written, iterations that run
// out before convergence, a node that the root finders cannot solve.

namespace {

namespace fs = std::filesystem;

// A run directory with the generator scripts.
class OutcomeDir : public RunDir {
public:
    OutcomeDir() : RunDir("korvat_outcome_") { linkScripts(); }

    // The one-agent solver runs the real script and then body, in the
    // working directory, after the Markov chain is written and before the
    // run reads its parameters.
    void afterScripts(const std::string& body) const
    {
        standIn("lucasOneAgent.py", std::string(KORVAT_SOURCE_DIR) +
                                        "/scripts/lucasOneAgent.py \"$@\" || exit 1\n" + body);
    }

    std::vector<std::string> outLines() const { return splitLines(out()); }
    std::string lastOutLine() const
    {
        const std::vector<std::string> lines = outLines();
        return lines.empty() ? "" : lines.back();
    }
    std::vector<std::string> outputLines(const std::string& file) const
    {
        return readLines(path() / "output" / file);
    }
};

bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The run died on the write failure: the failure is the last line on
// standard output and the only one of its kind, and nothing says the run
// ended. A failure before the input was accepted takes the run's own output/
// with it (the directory held none before); after, the log shows that the
// run started.
void expectWriteFailure(const OutcomeDir& work, int status, const std::string& message,
                        bool inputAccepted = true)
{
    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    const std::vector<std::string> lines = work.outLines();
    EXPECT_EQ(work.lastOutLine(), message);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), message), 1);
    EXPECT_FALSE(contains(lines, "main ended"));
    if (!inputAccepted) {
        EXPECT_FALSE(fs::exists(work.path() / "output"));
        return;
    }
    // A log that filled the disk holds one long line of zeros: searched, not parsed.
    const std::string log = readFile(work.path() / "output/logs/korvat_main.log");
    EXPECT_NE(log.find("INFO - main started \n"), std::string::npos);
    EXPECT_EQ(log.find("INFO - main ended"), std::string::npos);
}

// A tmpfs of the given size mounted on the working directory, in a mount
// namespace that this test process (and the runs it starts) alone sees;
// unmounted at the end. The run's standard output and error are files bound
// in from outside, so that they take its messages when the disk is full.
class SmallDisk {
public:
    SmallDisk(const fs::path& dir, const std::string& size)
        : dir_(dir), outside_("korvat_outcome_capture_")
    {
        mounted_ = unshare(CLONE_NEWNS) == 0 &&
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0 &&
                   bindFromOutside("korvat.stdout") && bindFromOutside("korvat.stderr");
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

private:
    bool bindFromOutside(const std::string& name) const
    {
        writeFile(outside_.path() / name, "");
        writeFile(dir_ / name, "");
        return mount((outside_.path() / name).c_str(), (dir_ / name).c_str(), nullptr, MS_BIND,
                     nullptr) == 0;
    }

    fs::path dir_;
    ScratchDir outside_;
    bool mounted_ = false;
};

}  // namespace

TEST(RunOutcome, AResultFileThatCannotBeWrittenEndsTheRun)
{
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full";
    // Each file in turn is a link to /dev/full, which refuses every write: a
    // log under its own name, a result under the temporary name it is written
    // under. The message names the file, and no result takes its name. A file
    // written before the input is accepted takes the whole new output/ with it.
    struct Row {
        std::string file;
        bool result;
        bool afterAcceptance;
    };
    const std::vector<Row> rows = {
        {"shocks.out", true, false},      {"InitialPolicy_B.out", true, false},
        {"deviation.out", false, true},   {"policyX.out", false, true},
        {"focFull.out", false, true},     {"convergence.out", false, true},
        {"FinalPolicy.out", true, true},  {"pol/C_0_0.pol", true, true},
        {"pol/A_1_1.pol", true, true},    {"pol/QB_1.pol", true, true},
        {"anaMoments.out", true, true},   {"simulation.out", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        OutcomeDir work;
        work.writeParameters(quickEconomy().parameterFile());
        work.afterScripts("ln -s /dev/full output/" + row.file + (row.result ? ".part" : ""));

        const int status = work.run(bounded());

        expectWriteFailure(work, status,
                           "cannot write output/" + row.file + ": No space left on device",
                           row.afterAcceptance);
        if (row.result) {
            EXPECT_FALSE(fs::exists(work.path() / "output" / row.file));
        }
    }
}

TEST(RunOutcome, ALogThatCannotGrowEndsTheRun)
{
    // The one-agent script leaves the log at the largest size a file of the
    // run may have, so the next log line fails.
    const int limit = 1 << 20;
    OutcomeDir work;
    work.writeParameters(quickEconomy().parameterFile());
    work.afterScripts("truncate -s " + std::to_string(limit) + " output/logs/korvat_main.log");
    RunLimits limits = bounded();
    limits.fileBytes = limit;

    const int status = work.run(limits);

    expectWriteFailure(work, status,
                       "cannot write output/logs/korvat_main.log: File too large", false);
}

TEST(RunOutcome, AFullDiskEndsTheRun)
{
    struct Row {
        const char* filler;  // the file that the one-agent script fills the disk with
        std::string message;
    };
    // The log fills the disk itself, so its next line needs a new block; a
    // filler of its own leaves the log's last block room for its lines, and
    // the first result file meets the full disk.
    const std::vector<Row> rows = {
        {"output/logs/korvat_main.log",
         "cannot write output/logs/korvat_main.log: No space left on device"},
        {"output/filler", "cannot write output/shocks.out: No space left on device"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.filler);
        OutcomeDir work;
        SmallDisk disk(work.path(), "1m");
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace";
        fs::create_directory(work.path() / "input");
        work.linkScripts();
        work.writeParameters(quickEconomy().parameterFile());
        work.afterScripts(std::string("cat /dev/zero >> ") + row.filler + " 2>/dev/null\nexit 0");

        const int status = work.run(bounded());

        expectWriteFailure(work, status, row.message, false);
    }
}

TEST(RunOutcome, RunningOutOfIterationsIsReportedAfterEveryResult)
{
    struct Row {
        int maxIter;
        double tol;
        int exitStatus;
        std::string last;  // pattern of the last line on standard output
    };
    const std::string notConverged = "Not converged after ";
    const std::vector<Row> rows = {
        {2, 1e-6, 2, notConverged + "2 iterations: last change 0\\.1\\d*, tolerance 1e-06"},
        {1, 1e-6, 2, notConverged + "1 iterations: last change 1\\.\\d+, tolerance 1e-06"},
        {1, 1e-300, 2, notConverged + "1 iterations: last change 1\\.\\d+, tolerance 1e-300"},
        {2, 0.5, 0, "main ended"},
        {0, 1e-6, 0, "main ended"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("maxIter " + std::to_string(row.maxIter) + ", tol " + std::to_string(row.tol));
        Economy economy = quickEconomy();
        economy.maxIter = row.maxIter;
        economy.tol = row.tol;
        OutcomeDir work;
        work.writeParameters(economy.parameterFile());

        const int status = work.run(bounded());

        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status << "\n" << work.out();
        EXPECT_EQ(WEXITSTATUS(status), row.exitStatus);
        const std::string last = work.lastOutLine();
        EXPECT_TRUE(std::regex_match(last, std::regex(row.last))) << last;
        std::vector<std::string> log = completeRunLog;
        log.back() = last;
        EXPECT_EQ(work.logMessages(), log);
        const std::vector<std::string> convergence = work.outputLines("convergence.out");
        if (row.exitStatus == 2) {
            ASSERT_EQ(convergence.size(), static_cast<size_t>(row.maxIter) + 1);
            EXPECT_EQ(convergence.back(), last);
            EXPECT_FALSE(contains(work.outLines(), "main ended"));
        }
        for (const char* file : {"shocks.out", "InitialPolicy_C.out", "FinalPolicy.out",
                                 "anaMoments.out", "simulation.out", "pol/V_1_1.pol"})
            EXPECT_GT(fs::file_size(work.path() / "output" / file), 0u) << file;
        EXPECT_NE(readFile(work.path() / "output/simulation.out").find("AC_gC_agent0(year):  "),
                  std::string::npos);
    }
}

// The restart recipe goes on from the policies of a run that ran out of
// iterations.
TEST(RunOutcome, ARunThatRanOutOfIterationsCanBeContinued)
{
    Economy economy = quickEconomy();
    economy.tol = 1e-6;
    OutcomeDir first;
    first.writeParameters(economy.parameterFile());
    const int firstStatus = first.run(bounded());
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 2) << first.out();

    OutcomeDir next;
    std::string parameters = economy.parameterFile();
    parameters.replace(parameters.find("initialPolicyMode | 1"), 21, "initialPolicyMode | 0");
    next.writeParameters(parameters);
    fs::create_directories(next.path() / "input/pol");
    copyPoliciesForRestart(first.path() / "output/pol", next.path() / "input/pol");

    const int status = next.run(bounded());

    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status << "\n" << next.out();
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The restart goes on where the first run stopped: the change of its
    // second iteration is that of the first run's third or later, well below
    // the change of the first run's second iteration.
    const std::vector<std::string> firstProgress = first.outputLines("convergence.out");
    const std::vector<std::string> nextProgress = next.outputLines("convergence.out");
    ASSERT_GE(firstProgress.size(), 2u);
    ASSERT_GE(nextProgress.size(), 2u);
    const std::regex change("Infinity Norm: +([^ ]+)");
    std::smatch firstChange, nextChange;
    ASSERT_TRUE(std::regex_search(firstProgress[1], firstChange, change));
    ASSERT_TRUE(std::regex_search(nextProgress[1], nextChange, change));
    EXPECT_LT(std::stod(nextChange[1]), 0.75 * std::stod(firstChange[1]));
}

TEST(RunOutcome, ANodeTheRootFindersCannotSolveIsLocated)
{
    // The example economy with the consumption guesses fails at its first node.
    OutcomeDir work;
    for (const char* file : {"parameters.in", "gamma.in"})
        fs::copy_file(fs::path(KORVAT_SOURCE_DIR) / "examples/two-agents/input" / file,
                      work.path() / "input" / file);
    std::string parameters = readFile(work.parameterFile());
    parameters.replace(parameters.find("| TotInv\n"), 9, "| C\n");
    work.writeParameters(parameters);

    const int status = work.run(bounded());

    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    EXPECT_EQ(work.lastOutLine(), "Newton didn't converge");
    const std::regex where(
        "Newton didn't converge in iteration 0, shock state 0, grid node 0 at \\(-1\\): "
        "largest residual [0-9.]+(e[-+][0-9]+)?");
    const std::vector<std::string> log = work.logMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::regex_match(log.back(), where)) << log.back();
    EXPECT_EQ(work.outputLines("convergence.out"), std::vector<std::string>{log.back()});
}

// A weight of the stock price that takes the implied wealth boundary beyond
// the doubles: both moments files are written, then the run ends naming the
// value, and the clean-up does not run, so the files that show it stay.
TEST(RunOutcome, AResultThatIsNotANumberEndsTheRunAfterTheMoments)
{
    const std::string fault = "output/simulation.out: iBar must be a finite number, is inf";
    for (const bool cleanUp : {false, true}) {
        SCOPED_TRACE(cleanUp ? "clean-up" : "no clean-up");
        Economy economy = quickEconomy();
        economy.cleanUp = cleanUp;
        std::string parameters = economy.parameterFile();
        parameters.replace(parameters.find("iBarWeight | 1\n"), 15, "iBarWeight | 1e308\n");
        OutcomeDir work;
        work.writeParameters(parameters);

        const int status = work.run(bounded());

        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status << "\n" << work.out();
        EXPECT_EQ(work.lastOutLine(), fault);
        EXPECT_FALSE(contains(work.outLines(), "main ended"));
        std::vector<std::string> log = completeRunLog;
        log.back() = fault;
        EXPECT_EQ(work.logMessages(), log);
        for (const char* file : {"anaMoments.out", "simulation.out", "pol/QA_0.pol"})
            EXPECT_TRUE(fs::is_regular_file(work.path() / "output" / file)) << file;
        EXPECT_NE(readFile(work.path() / "output/simulation.out").find("AC_gC_agent0(year):  "),
                  std::string::npos);
    }
}
