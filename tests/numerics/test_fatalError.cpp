#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "childProcess.h"
#include "fatalError.h"
#include "interruption.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"

// A fatal message names the sources that are being read when it happens.

TEST(FatalErrorDeathTest, WithoutASourceTheMessageStandsAlone)
{
    EXPECT_FATAL(fatalError("no number to read"), "no number to read");
}

TEST(FatalErrorDeathTest, TheSourcesBeingReadLeadTheMessage)
{
    EXPECT_FATAL(
        {
            const FatalErrorSource file("input/pol/C_0_1.pol");
            fatalError("no number to read");
        },
        "input/pol/C_0_1.pol: no number to read");
    EXPECT_FATAL(
        {
            const FatalErrorSource file("input/pol/C_0_1.pol");
            const FatalErrorSource line("line 3");
            fatalError("no number to read");
        },
        "input/pol/C_0_1.pol, line 3: no number to read");
}

TEST(FatalErrorDeathTest, ASourceNoLongerReadIsNotNamed)
{
    EXPECT_FATAL(
        {
            const FatalErrorSource file("input/pol/C_0_1.pol");
            {
                const FatalErrorSource done("input/pol/C_0_0.pol");
            }
            fatalError("no number to read");
        },
        "input/pol/C_0_1.pol: no number to read");
}

// What a fatal error does before it ends the program: the clean-up that a run
// registers, at most once, before the message is written, so that the
// earlier run is back before a full pipe can hold the line.

namespace {

void sayCleanedUp() { std::cout << "cleaned up\n"; }

void failToCleanUp() { fatalError("cannot clean up"); }

}  // namespace

TEST(FatalErrorDeathTest, TheRegisteredCleanUpRunsBeforeTheMessage)
{
    EXPECT_DEATH_SAYING(
        {
            setFatalCleanup(sayCleanedUp);
            fatalError("refused");
        },
        "^cleaned up\nrefused\n$");
}

TEST(FatalErrorDeathTest, AClearedCleanUpDoesNotRun)
{
    EXPECT_FATAL(
        {
            setFatalCleanup(sayCleanedUp);
            setFatalCleanup(nullptr);
            fatalError("refused");
        },
        "refused");
}

// What the clean-up could not do ends the refusal's own line; the sources
// being read when the input was refused are not the clean-up's.
TEST(FatalErrorDeathTest, ACleanUpThatFailsEndsTheSameLine)
{
    EXPECT_FATAL(
        {
            setFatalCleanup(failToCleanUp);
            fatalError("refused");
        },
        "refused; the earlier run could not be put back: cannot clean up");
    EXPECT_FATAL(
        {
            const FatalErrorSource file("input/gamma.in");
            setFatalCleanup(failToCleanUp);
            fatalError("refused");
        },
        "input/gamma.in: refused; the earlier run could not be put back: cannot clean up");
}

// Standard error gets the message when standard output cannot take it.
TEST(FatalErrorDeathTest, AMessageThatCannotReachStandardOutputGoesToStandardError)
{
    EXPECT_DEATH(
        {
            std::cout.setstate(std::ios::badbit);
            fatalError("refused");
        },
        "^refused\n$");
    EXPECT_DEATH(
        {
            std::cout.setstate(std::ios::badbit);
            setFatalCleanup(failToCleanUp);
            fatalError("refused");
        },
        "^refused; the earlier run could not be put back: cannot clean up\n$");
}

TEST(FatalErrorDeathTest, AFatalSignalEndsByThatSignalAfterTheCleanUp)
{
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            setFatalCleanup(sayCleanedUp);
            fatalSignal("interrupted", SIGINT);
        },
        ::testing::KilledBySignal(SIGINT), "^cleaned up\ninterrupted\n$");
}

// A fatal end deletes the data files handed to gnuplot that are still noted,
// up to the longest path that fits a slot of the table, 63 bytes. A path one
// byte longer is not noted, and leaves every other noted.
TEST(FatalErrorDeathTest, AFatalEndDeletesTheNotedDataFiles)
{
    const ScratchDir dir("korvat_fatal_");
    const auto file = [&](std::size_t length, char fill) {
        std::string path = (dir.path() / "").string();
        path += std::string(length - path.size(), fill);
        writeFile(path, "1 2\n");
        return path;
    };
    const std::string forgotten = file(40, 'f');
    const std::string shortPath = file(40, 's');
    const std::string longest = file(63, 'l');
    const std::string tooLong = file(64, 't');
    EXPECT_FATAL(
        {
            noteTemporaryFile(forgotten.c_str());
            noteTemporaryFile(shortPath.c_str());
            noteTemporaryFile(longest.c_str());
            forgetTemporaryFile(forgotten.c_str());
            noteTemporaryFile(tooLong.c_str());
            fatalError("refused");
        },
        "refused");
    EXPECT_TRUE(std::filesystem::exists(forgotten));
    EXPECT_FALSE(std::filesystem::exists(shortPath));
    EXPECT_FALSE(std::filesystem::exists(longest));
}

// A fatal end kills every child's process group before its line, so that
// nothing the child started writes into the directory afterwards: here the
// child's own child would leave a file a second later.
TEST(FatalErrorDeathTest, AFatalEndKillsWhatTheChildrenStarted)
{
    const ScratchDir dir("korvat_fatal_");
    const std::string late = (dir.path() / "late").string();
    const std::string started = (dir.path() / "started").string();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FATAL(
        {
            startChild({"/bin/sh", "-c",
                        "( sleep 1; touch '" + late + "' ) & touch '" + started + "'; exec sleep 100"},
                       "child");
            while (!std::filesystem::exists(started))
                usleep(1000);
            fatalError("refused");
        },
        "refused");
    std::this_thread::sleep_until(before + std::chrono::milliseconds(1500));
    EXPECT_FALSE(std::filesystem::exists(late));
}
