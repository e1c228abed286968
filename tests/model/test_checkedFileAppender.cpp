/*
 * Tests that CheckedFileAppender stops the run with a fatal message naming the file and the system
 * error when the log cannot be opened or written. It also checks that each message is appended as
 * one whole line after the file's earlier contents.
 */
#include <string>

#include <gtest/gtest.h>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/Priority.hh>

#include "checkedFileAppender.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"

namespace {

// Logs message through appender as one event.
void logTo(CheckedFileAppender& appender, const std::string& message)
{
    appender.doAppend(log4cpp::LoggingEvent("test", message, "", log4cpp::Priority::INFO));
}

// The "%m%n" layout writes only the message and a newline, so file contents can be compared
// exactly; the caller must delete the returned appender.
CheckedFileAppender* appenderOn(const std::string& fileName)
{
    CheckedFileAppender* appender = new CheckedFileAppender("test", fileName, true, 0644);
    log4cpp::PatternLayout* layout = new log4cpp::PatternLayout();
    layout->setConversionPattern("%m%n");
    appender->setLayout(layout);
    return appender;
}

}  // namespace

TEST(CheckedFileAppenderDeathTest, ALogThatCannotBeWrittenEndsTheRun)
{
    const ScratchDir dir("korvat_appender_");
    // The logs subdirectory is never created, so the failure comes from construction.
    const std::string missing = (dir.path() / "logs" / "korvat_main.log").string();
    EXPECT_FATAL(appenderOn(missing), "cannot write " + missing + ": No such file or directory");
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full";
    // /dev/full opens but rejects every write, so here the failure comes from appending.
    EXPECT_FATAL(logTo(*appenderOn("/dev/full"), "main started"),
                 "cannot write /dev/full: No space left on device");
}

TEST(CheckedFileAppender, AppendsEveryLineWhole)
{
    const ScratchDir dir("korvat_appender_");
    const std::string path = (dir.path() / "korvat_main.log").string();
    writeFile(path, "earlier\n");
    CheckedFileAppender* appender = appenderOn(path);
    logTo(*appender, "main started");
    // A 100000-character message checks that long lines are not cut short.
    logTo(*appender, std::string(100000, 'x'));
    appender->close();
    delete appender;
    EXPECT_EQ(readFile(path), "earlier\nmain started\n" + std::string(100000, 'x') + "\n");
}
