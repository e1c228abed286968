#include <gtest/gtest.h>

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
