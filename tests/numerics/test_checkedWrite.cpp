/*
 * Tests the checked writing helpers. checkWritten and closeChecked end the run with the single
 * line "cannot write <path>", followed by ": " and the system's reason when errno has one.
 * openResult writes under path + ".part", and only closeResult gives the file its own name.
 * /dev/full, which refuses every write with ENOSPC, provokes the failures, and the tests that need
 * it are skipped where it does not exist.
 */
#include <cerrno>
#include <cstdlib>
#include <filesystem>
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
             // std::endl flushes, so the write has already failed by the time checkWritten looks.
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
             // errno is cleared so that no system reason is appended to the message.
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
    // Checks on a healthy stream go through without ending the run. The unterminated "4" is still
    // written at close.
    out << "1 2 3" << std::endl << "4";
    checkWritten(out, path);
    closeChecked(out, path);
    EXPECT_EQ(readFile(path), "1 2 3\n4");
}

// A result is written under its temporary name and takes its own name, with
// the same bytes, only when closed; a later opening for appending continues
// the temporary.
TEST(ResultFile, AResultTakesItsNameOnlyOnceClosed)
{
    const ScratchDir dir("korvat_checkedWrite_");
    const std::string path = (dir.path() / "x.out").string();
    std::ofstream out;
    openResult(out, path);
    out << "head\n";
    // closeChecked alone does not rename, so the file stays under its temporary name.
    closeChecked(out, path);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Appending opens the same ".part" file again, so "tail" follows "head\n".
    openResult(out, path, std::ios::app);
    out << "tail";
    out.flush();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(readFile(path + ".part"), "head\ntail");
    closeResult(out, path);
    EXPECT_EQ(readFile(path), "head\ntail");
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// A writer that ends before its result is closed, killed or on a failed
// write, leaves no file under the result's name: what it wrote is left
// under the temporary name.
TEST(ResultFileDeathTest, AWriterEndedBeforeClosingLeavesOnlyTheTemporary)
{
    if (!haveDevFull())
        GTEST_SKIP() << "no /dev/full";
    const ScratchDir dir("korvat_checkedWrite_");
    const std::string path = (dir.path() / "x.out").string();
    struct Row {
        const char* what;
        bool full;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"killed before closing", false, ""},
        {"a write refused", true, "cannot write " + path + ": No space left on device"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A ".part" left by the previous row is removed so that create_symlink does not fail on it
        // and its old text cannot be read back by mistake.
        std::filesystem::remove(path + ".part");
        // A ".part" linked to /dev/full makes the write through openResult fail with ENOSPC.
        if (row.full)
            std::filesystem::create_symlink("/dev/full", path + ".part");
        EXPECT_DEATH_SAYING(
            {
                std::ofstream out;
                openResult(out, path);
                out << "1 2 3" << std::endl;
                checkWritten(out, path);
                std::abort();
            },
            "^" + literalPattern(row.message) + (row.full ? "\n" : "") + "$");
        // Neither way of ending renamed the temporary, so nothing exists under the result's own
        // name.
        EXPECT_FALSE(std::filesystem::exists(path));
        if (!row.full) {
            EXPECT_EQ(readFile(path + ".part"), "1 2 3\n");
        }
    }
}
