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
// registers, after the message and at most once, before the line ends.

namespace {

void sayCleanedUp() { std::cout << "; cleaned up"; }

void failToCleanUp() { fatalError("cannot clean up"); }

}  // namespace

TEST(FatalErrorDeathTest, TheRegisteredCleanUpRunsAfterTheMessage)
{
    EXPECT_DEATH_SAYING(
        {
            setFatalCleanup(sayCleanedUp);
            fatalError("refused");
        },
        "^refused; cleaned up\n$");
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
        ::testing::KilledBySignal(SIGINT), "^interrupted; cleaned up\n$");
}
