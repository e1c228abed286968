#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "earlierRunDir.h"
#include "numerics/scratchDir.h"
#include "scratchRun.h"
#include "steppedRun.h"

// The earlier run is set aside inside output/ and logs/ and put back from
// there, whatever output/ is (a folder, a mount point, a link), and whatever
// moment a killed run left it at.

namespace {

namespace fs = std::filesystem;

const std::string genMarkovFailedLine = std::string(genMarkovFailed) + "\n";

// The parameter file of a run that is refused as soon as it is read, after
// the leftover of an earlier run is dealt with.
void refuseParameters(const EarlierRunDir& work)
{
    Economy economy = quickEconomy();
    economy.tol = 0;
    work.writeParameters(economy.parameterFile());
}

// Leaves what a killed run left: the named entries of folder moved into its
// aside folder, marked with marker.
void leaveAside(const EarlierRunDir& work, const std::string& folder, const std::string& marker,
                const std::vector<std::string>& entries)
{
    const fs::path dir = work.path() / folder;
    fs::create_directory(dir / ".korvat-earlier");
    writeFile(dir / ".korvat-earlier" / marker, "");
    for (const std::string& entry : entries)
        fs::rename(dir / entry, dir / ".korvat-earlier" / entry);
}

// Runs work refused by its chain script, then through to the end; results
// is where the entries of output/ really are. The refusal keeps the earlier
// run, the accepted run writes its results there, and neither leaves
// anything set aside.
void expectRunsInPlace(const EarlierRunDir& work, const fs::path& results)
{
    work.standIn("genMarkov.py", "exit 1");
    const auto before = snapshot(work.path());
    const auto resultsBefore = snapshot(results);

    const int refused = work.run(bounded());

    EXPECT_TRUE(abortedBySignal(refused)) << "wait status " << refused;
    EXPECT_EQ(work.out(), genMarkovFailedLine);
    EXPECT_EQ(snapshot(work.path()), before);
    EXPECT_EQ(snapshot(results), resultsBefore);
    fs::remove(work.path() / "genMarkov.py");
    work.linkScript("genMarkov.py");

    const int accepted = work.run(bounded());

    ASSERT_TRUE(exitedCleanly(accepted)) << work.out();
    EXPECT_NE(readFile(results / "simulation.out").find("AC_gC_agent0(year):  "), std::string::npos);
    EXPECT_FALSE(fs::exists(results / ".korvat-earlier"));
    EXPECT_FALSE(fs::exists(results / ".korvat-discarded"));
}

using Snapshot = std::map<std::string, std::string>;

// The entries of folder and folder itself.
Snapshot partOf(const Snapshot& entries, const std::string& folder)
{
    Snapshot part;
    for (const auto& [name, what] : entries)
        if (name == folder || name.rfind(folder + "/", 0) == 0)
            part[name] = what;
    return part;
}

// How often the earlier run was found whole, and how often gone.
struct Outcomes {
    int kept = 0;
    int discarded = 0;
};

// After a run cut short in a working directory that held an earlier run,
// and the next run if any: output/ and logs/ both hold the earlier run's
// results as they were, or neither holds any of them, and nothing is left
// aside.
void expectOneRunInBothFolders(const Snapshot& now, const Snapshot& before, Outcomes& outcomes)
{
    bool noneLeft = true;
    for (const char* result : earlierResults)
        noneLeft = noneLeft && (now.count(result) == 0 || now.at(result) != before.at(result));
    const bool kept = partOf(now, "output") == partOf(before, "output") &&
                      partOf(now, "logs") == partOf(before, "logs");
    EXPECT_TRUE(kept || noneLeft);
    outcomes.kept += kept;
    outcomes.discarded += noneLeft;
    std::vector<std::string> aside;
    for (const auto& [name, what] : now)
        if (name.find(".korvat-earlier") != std::string::npos ||
            name.find(".korvat-discarded") != std::string::npos)
            aside.push_back(name);
    EXPECT_EQ(aside, std::vector<std::string>{});
}

// Runs a working directory with an earlier run once per step on korvat's
// folders, with signal sent as the run enters that step, until a run has no
// such step left. After each, and what then follows (a next run, say),
// output/ and logs/ must hold the results of one run. False where runs
// cannot be traced.
bool expectOneRunAfterEveryStep(int signal, const std::function<void(const EarlierRunDir&)>& then)
{
    Outcomes outcomes;
    for (int step = 0;; ++step) {
        SCOPED_TRACE("signal " + std::to_string(signal) + " at step " + std::to_string(step));
        EarlierRunDir work;
        work.linkScripts();
        const Snapshot before = snapshot(work.path());

        const SteppedRun run = runStoppedAt(work, step, signal);

        if (run.steps < 0)
            return false;
        if (run.steps <= step)
            break;
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal)
            << "wait status " << run.status;
        then(work);
        expectOneRunInBothFolders(snapshot(work.path()), before, outcomes);
    }
    EXPECT_GT(outcomes.kept, 0);
    EXPECT_GT(outcomes.discarded, 0);
    return true;
}

}  // namespace

// Whatever the earlier run left in logs/ is gone for good once the input is
// accepted, and nothing of it waits in output/ or logs/ to come back.
TEST(EarlierRun, AnAcceptedRunLeavesNothingOfTheEarlierRunAside)
{
    EarlierRunDir work;
    work.linkScripts();

    const int status = work.run(bounded());

    ASSERT_TRUE(exitedCleanly(status)) << work.out();
    std::vector<std::string> logs;
    for (const auto& [name, what] : snapshot(work.path() / "logs"))
        logs.push_back(name);
    EXPECT_EQ(logs, (std::vector<std::string>{".hidden", "gnuplot.log", "kept", "kept/file"}));
    EXPECT_EQ(readLines(work.path() / "logs/gnuplot.log").front(),
              "Constructed new instance of Gnuplot");
    for (const fs::directory_entry& entry : fs::directory_iterator(work.path() / "output")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == ".korvat-lock" || name.rfind(".korvat-", 0) != 0) << name;
    }
}

TEST(EarlierRun, AMountedOutputStaysMountedWithTheResultsInside)
{
    EarlierRunDir work;
    work.linkScripts();
    const ScratchDir volume("korvat_earlier_volume_");
    moveOutputTo(work, volume.path());
    if (!privateMounts() ||
        mount(volume.path().c_str(), (work.path() / "output").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind a mount in a private mount namespace";

    expectRunsInPlace(work, work.path() / "output");

    EXPECT_EQ(umount2((work.path() / "output").c_str(), 0), 0) << "output/ is no longer the mount";
    EXPECT_TRUE(fs::exists(volume.path() / "simulation.out"));
}

TEST(EarlierRun, ALinkedOutputStaysALinkWithTheResultsInItsTarget)
{
    EarlierRunDir work;
    work.linkScripts();
    const ScratchDir target("korvat_earlier_target_");
    moveOutputTo(work, target.path());
    fs::remove(work.path() / "output");
    fs::create_directory_symlink(target.path(), work.path() / "output");

    expectRunsInPlace(work, target.path());

    EXPECT_TRUE(fs::is_symlink(work.path() / "output"));
}

// "korvat > logs" makes a file named logs: then there is no folder of logs
// to set aside from or to write the plotting log into.
TEST(EarlierRun, AFileNamedLogsIsLeftAlone)
{
    EarlierRunDir work;
    work.linkScripts();
    fs::remove_all(work.path() / "logs");
    writeFile(work.path() / "logs", "standard output of an earlier run\n");

    const int status = work.run(bounded());

    ASSERT_TRUE(exitedCleanly(status)) << work.out();
    EXPECT_EQ(readFile(work.path() / "logs"), "standard output of an earlier run\n");
}

// A folder under korvat's names that korvat did not mark is the user's own:
// it is never put back or removed, and the run stops before it touches
// anything. An empty one holds nothing and is removed.
TEST(EarlierRun, AnUnmarkedFolderUnderKorvatsNameIsNeverTakenForALeftover)
{
    struct Row {
        std::string folder;
        bool empty;
    };
    const std::vector<Row> rows = {
        {"output/.korvat-earlier", false}, {"logs/.korvat-earlier", false},
        {"output/.korvat-discarded", false}, {"logs/.korvat-discarded", false},
        {"output/.korvat-earlier", true}, {"logs/.korvat-discarded", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder + (row.empty ? ", empty" : ""));
        EarlierRunDir work;
        work.linkScript("lucasOneAgent.py");
        work.standIn("genMarkov.py", "exit 1");
        fs::create_directory(work.path() / row.folder);
        if (!row.empty)
            writeFile(work.path() / row.folder / "notes", "the user's own\n");
        auto expected = snapshot(work.path());
        if (row.empty)
            expected.erase(row.folder);

        const int status = work.run(bounded());

        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        EXPECT_EQ(work.out(), row.empty ? genMarkovFailedLine
                                        : row.folder + " was not set aside by korvat: rename or remove it\n");
        EXPECT_EQ(snapshot(work.path()), expected);
    }
}

// A run killed while it discarded the earlier run leaves output/'s aside
// folder marked as discarded, which takes logs/'s with it; a folder of the
// user's own under logs/'s name is not taken along, but stops the run.
TEST(EarlierRun, AnUnmarkedLogsFolderIsNotDiscardedWithAMarkedOutputFolder)
{
    EarlierRunDir work;
    work.linkScripts();
    const fs::path discarded = work.path() / "output/.korvat-discarded";
    fs::create_directories(discarded);
    writeFile(discarded / ".korvat-moved-in", "");
    writeFile(discarded / "simulation.out", "half removed\n");
    fs::create_directory(work.path() / "logs/.korvat-earlier");
    writeFile(work.path() / "logs/.korvat-earlier/notes", "the user's own\n");
    const auto before = snapshot(work.path());

    const int status = work.run(bounded());

    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    EXPECT_EQ(work.out(), "logs/.korvat-earlier was not set aside by korvat: rename or remove it\n");
    EXPECT_EQ(snapshot(work.path()), before);
}

// A run killed at any moment of setting the earlier run aside, or of putting
// it back, leaves a marked state; the next run puts the earlier run back
// whole, before it reads its own input.
TEST(EarlierRun, ALeftoverIsPutBackWholeWhereverTheKilledRunStopped)
{
    struct Row {
        const char* moment;
        std::function<void(const EarlierRunDir&)> leave;
    };
    const std::vector<Row> rows = {
        {"moving output/ in: the rest is still outside",
         [](const EarlierRunDir& work) {
             leaveAside(work, "output", ".korvat-moving-in", {"pol", "simulation.out"});
         }},
        {"all of output/ moved in: what is outside is the killed run's",
         [](const EarlierRunDir& work) {
             leaveAside(work, "output", ".korvat-moved-in", {"logs", "pol", "simulation.out", "tmp"});
             fs::create_directories(work.path() / "output/logs");
             fs::create_directories(work.path() / "output/figures");
             writeFile(work.path() / "output/logs/korvat_main.log", "killed run\n");
             writeFile(work.path() / "output/shockMatrix.in", "killed run\n");
         }},
        {"moving output/ back: some of it is back already",
         [](const EarlierRunDir& work) {
             leaveAside(work, "output", ".korvat-moving-back", {"pol"});
         }},
        {"all of logs/ moved in: its new files are the killed run's",
         [](const EarlierRunDir& work) {
             leaveAside(work, "logs", ".korvat-moved-in", {"gnuplot.log", "link"});
             writeFile(work.path() / "logs/gnuplot.log", "killed run\n");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.moment);
        EarlierRunDir work;
        work.linkScripts();
        refuseParameters(work);
        const auto before = snapshot(work.path());
        row.leave(work);

        const int status = work.run(bounded());

        EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
        EXPECT_EQ(snapshot(work.path()), before);
    }
}

// A run killed while it removed the earlier run, after its input was
// accepted, leaves it marked as being discarded: the next run finishes the
// removal and never puts any of it back.
TEST(EarlierRun, ALeftoverBeingDiscardedIsRemovedNotPutBack)
{
    EarlierRunDir work;
    work.linkScripts();
    refuseParameters(work);
    const auto before = snapshot(work.path());
    for (const char* folder : {"output", "logs"}) {
        const fs::path discarded = work.path() / folder / ".korvat-discarded";
        fs::create_directories(discarded / "pol");
        writeFile(discarded / ".korvat-moved-in", "");
        writeFile(discarded / "simulation.out", "half removed\n");
        writeFile(discarded / "gnuplot.log", "half removed\n");
    }

    const int status = work.run(bounded());

    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    EXPECT_EQ(snapshot(work.path()), before);
}

// A clean-up that meets a read-only output/ still ends with one line: the
// refusal's own, and what could not be put back. The earlier run stays
// marked aside, and the next run where output/ can be written puts it back.
TEST(EarlierRun, ARefusalOnAReadOnlyOutputEndsWithOneLine)
{
    EarlierRunDir work;
    work.linkScript("lucasOneAgent.py");
    work.standIn("genMarkov.py", "mount --bind -r output output\nexit 1");
    const auto before = snapshot(work.path());
    if (!privateMounts())
        GTEST_SKIP() << "no private mount namespace";

    const int status = work.run(bounded());

    umount2((work.path() / "output").c_str(), MNT_DETACH);
    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    EXPECT_EQ(work.out(), std::string(genMarkovFailed) +
                              "; the earlier run could not be put back: cannot remove "
                              "output/figures: Read-only file system\n");
    EXPECT_EQ(work.err(), "");
    refuseParameters(work);
    auto expected = before;
    expected["input/parameters.in"] = "file: " + readFile(work.parameterFile());
    work.run(bounded());
    EXPECT_EQ(snapshot(work.path()), expected);
}

// The folders of a run are made once the earlier run is set aside, under the
// clean-up: one that cannot be made (here a mounted output/ out of inodes)
// is named, and the earlier run put back.
TEST(EarlierRun, AFolderThatCannotBeMadePutsTheEarlierRunBack)
{
    EarlierRunDir work;
    work.linkScripts();
    const ScratchDir staging("korvat_earlier_staging_");
    moveOutputTo(work, staging.path());
    const fs::path output = work.path() / "output";
    if (!privateMounts() || mount("tmpfs", output.c_str(), "tmpfs", 0, "nr_inodes=1000") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace";
    fs::copy(staging.path(), output, fs::copy_options::recursive);
    struct statvfs disk;
    ASSERT_EQ(statvfs(output.c_str(), &disk), 0);
    // Room for the lock file, the folder the earlier run is set aside in and
    // its marker.
    const std::string inodes = "nr_inodes=" + std::to_string(disk.f_files - disk.f_ffree + 3);
    ASSERT_EQ(mount(nullptr, output.c_str(), nullptr, MS_REMOUNT, inodes.c_str()), 0);
    const auto before = snapshot(work.path());

    const int status = work.run(bounded());

    EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
    EXPECT_EQ(work.out(), "output/figures: No space left on device. Cannot write to directory, aborting.\n");
    EXPECT_EQ(snapshot(work.path()), before);
    umount2(output.c_str(), MNT_DETACH);
}

// A removal of the earlier run that is cut short (here by a read-only folder
// in it) leaves it still marked as being discarded, and the next run
// finishes it.
TEST(EarlierRun, ADiscardCutShortIsFinishedByTheNextRun)
{
    EarlierRunDir work;
    work.linkScript("genMarkov.py");
    work.standIn("lucasOneAgent.py", std::string(KORVAT_SOURCE_DIR) +
                                         "/scripts/lucasOneAgent.py \"$@\" || exit 1\n"
                                         "mount --bind -r output/.korvat-earlier/pol "
                                         "output/.korvat-earlier/pol");
    if (!privateMounts())
        GTEST_SKIP() << "no private mount namespace";

    const int cutShort = work.run(bounded());

    umount2((work.path() / "output/.korvat-discarded/pol").c_str(), MNT_DETACH);
    EXPECT_TRUE(abortedBySignal(cutShort)) << "wait status " << cutShort;
    EXPECT_EQ(splitLines(work.out()).back(),
              "cannot remove output/.korvat-discarded/pol: Read-only file system");
    refuseParameters(work);

    const int next = work.run(bounded());

    EXPECT_TRUE(abortedBySignal(next)) << "wait status " << next;
    EXPECT_EQ(work.out().rfind("input/parameters.in, line 4: ", 0), 0u) << work.out();
    EXPECT_FALSE(fs::exists(work.path() / "output/.korvat-discarded"));
}

// A run killed at any step of setting the earlier run aside or of removing
// it never leaves the results of one run in output/ with those of another
// in logs/: the next run finds the earlier run whole in both, or in neither.
TEST(EarlierRun, AKillAtAnyStepNeverPairsTheOutputOfOneRunWithTheLogsOfAnother)
{
    const bool traced = expectOneRunAfterEveryStep(SIGKILL, [](const EarlierRunDir& work) {
        refuseParameters(work);
        work.run(bounded());
    });
    if (!traced)
        GTEST_SKIP() << "cannot trace a run";
}

// An interruption at any step of setting the earlier run aside or of
// removing it waits until that is done in both folders: the run ends as
// interrupted, and leaves nothing of the earlier run aside.
TEST(EarlierRun, AnInterruptionAtAnyStepLeavesNothingAside)
{
    const bool traced = expectOneRunAfterEveryStep(SIGINT, [](const EarlierRunDir& work) {
        EXPECT_EQ(work.out(), "korvat was interrupted by signal 2\n");
    });
    if (!traced)
        GTEST_SKIP() << "cannot trace a run";
}
