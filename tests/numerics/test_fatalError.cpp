#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include "fatalError.h"
#include "numerics/fatalMessage.h"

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
// registers, after the message and at most once.

namespace {

void sayCleanedUp() { std::cout << "cleaned up" << std::endl; }

void failToCleanUp() { fatalError("cannot clean up"); }

}  // namespace

TEST(FatalErrorDeathTest, TheRegisteredCleanUpRunsAfterTheMessage)
{
    EXPECT_DEATH_SAYING(
        {
            setFatalCleanup(sayCleanedUp);
            fatalError("refused");
        },
        "^refused\ncleaned up\n$");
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

TEST(FatalErrorDeathTest, ACleanUpThatFailsEndsWithItsOwnLine)
{
    EXPECT_DEATH_SAYING(
        {
            setFatalCleanup(failToCleanUp);
            fatalError("refused");
        },
        "^refused\ncannot clean up\n$");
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
}

TEST(FatalErrorDeathTest, AFatalSignalEndsByThatSignalAfterTheCleanUp)
{
    EXPECT_EXIT(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            setFatalCleanup(sayCleanedUp);
            fatalSignal("interrupted", SIGINT);
        },
        ::testing::KilledBySignal(SIGINT), "^interrupted\ncleaned up\n$");
}
