#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkedWrite.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"

TEST(CheckedWriteDeathTest, AFailedWriteEndsTheRunNamingTheFileAndTheReason)
{
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full";
    const ScratchDir dir("korvat_checkedWrite_");
    const std::string missing = (dir.path() / "missing" / "x.out").string();
    const std::string directory = dir.path().string();
    struct Row {
        const char* what;
        std::function<void()> write;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"text still buffered, refused when the file is closed",
         [] {
             std::ofstream out("/dev/full");
             out << "1 2 3\n";
             closeChecked(out, "/dev/full");
         },
         "cannot write /dev/full: No space left on device"},
        {"a line end that flushes, checked after it",
         [] {
             std::ofstream out("/dev/full");
             out << "1 2 3" << std::endl;
             checkWritten(out, "/dev/full");
         },
         "cannot write /dev/full: No space left on device"},
        {"a file in a directory that does not exist",
         [missing] {
             std::ofstream out(missing);
             checkWritten(out, missing);
         },
         "cannot write " + missing + ": No such file or directory"},
        {"a directory in place of the file, found at closing",
         [directory] {
             std::ofstream out(directory);
             out << "1 2 3\n";
             closeChecked(out, directory);
         },
         "cannot write " + directory + ": Is a directory"},
        {"a failed stream without a system reason",
         [] {
             std::ostringstream out;
             out.setstate(std::ios::badbit);
             errno = 0;
             checkWritten(out, "output/x.out");
         },
         "cannot write output/x.out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FATAL(row.write(), row.message);
    }
}

TEST(CheckedWrite, AWrittenFileKeepsItsText)
{
    const ScratchDir dir("korvat_checkedWrite_");
    const std::string path = (dir.path() / "x.out").string();
    std::ofstream out(path);
    checkWritten(out, path);
    out << "1 2 3" << std::endl << "4";
    checkWritten(out, path);
    closeChecked(out, path);
    EXPECT_EQ(readFile(path), "1 2 3\n4");
}
