#include "numberWord.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"

namespace {

const std::string notANumber =
    " is not a number (a number is a finite decimal real that ends at white space or at the end of the line)";
const std::string notAnInteger = " is not an integer (a number ends at white space or at the end of the line)";

enum class Kind { number, endsList, refused };

struct WordCase {
    std::string word;
    Kind kind;
    double value;  // for a number
};

// What the rest of the stream holds after a reader stopped.
std::string rest(std::istream& is)
{
    is.clear();
    std::string text;
    std::getline(is, text, '\0');
    return text;
}

}  // namespace

// A word is a number when it is one whole finite decimal; one that starts as
// a number (a digit, a sign then a digit or a point, a point then a digit)
// but is not one is refused; any other word ends a list.
TEST(NumberWordDeathTest, WhatANumberIs)
{
    const WordCase cases[] = {
        {"1", Kind::number, 1},
        {"-1.5", Kind::number, -1.5},
        {"+4", Kind::number, 4},
        {".5", Kind::number, 0.5},
        {"-.5e0", Kind::number, -0.5},
        {"2.5e-3", Kind::number, 2.5e-3},
        {"1.", Kind::number, 1},
        {"007", Kind::number, 7},
        {"1e-400", Kind::number, 0},
        {"0.30000000000000004", Kind::number, 0.30000000000000004},
        {"8x", Kind::refused, 0},
        {"0,81", Kind::refused, 0},
        {"-0,5", Kind::refused, 0},
        {"5O", Kind::refused, 0},
        {"0x1p3", Kind::refused, 0},
        {"0x1.fae147ae147aep-1", Kind::refused, 0},
        {"1e999", Kind::refused, 0},
        {"-1e400", Kind::refused, 0},
        {"0.5.1", Kind::refused, 0},
        {"3000x", Kind::refused, 0},
        {"1.5\xc3\xa9", Kind::refused, 0},
        {"1e", Kind::refused, 0},
        {"-.x", Kind::refused, 0},
        {"+.", Kind::refused, 0},
        {"inf", Kind::endsList, 0},
        {"-inf", Kind::endsList, 0},
        {"nan", Kind::endsList, 0},
        {"NAN", Kind::endsList, 0},
        {"infinity", Kind::endsList, 0},
        {"information", Kind::endsList, 0},
        {"nano", Kind::endsList, 0},
        {"e5", Kind::endsList, 0},
        {".e5", Kind::endsList, 0},
        {"-", Kind::endsList, 0},
        {".", Kind::endsList, 0},
        {"#1", Kind::endsList, 0},
        {"\xc2\xa0" "0.5", Kind::endsList, 0},
        {"", Kind::endsList, 0},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.word);
        double x = -7;
        if (c.kind == Kind::refused) {
            EXPECT_FATAL(numberWord(c.word, x, "f, line 2: "), "f, line 2: " + shownWord(c.word) + notANumber);
            continue;
        }
        EXPECT_EQ(numberWord(c.word, x, "f, line 2: "), c.kind == Kind::number);
        if (c.kind == Kind::number) {
            EXPECT_EQ(x, c.value);
        }
    }
}

TEST(IntegerWordDeathTest, AWholeWordOfDigitsThatFitsAnInt)
{
    const std::string tooLarge = " does not fit an integer (-2147483648 to 2147483647)";
    const std::vector<std::pair<std::string, int> > integers = {
        {"3", 3}, {"-3", -3}, {"+4", 4}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    for (const auto& c : integers) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(integerWord(c.first, "f, line 2: "), c.second);
    }
    const std::vector<std::pair<std::string, std::string> > refused = {
        {"3.7", notAnInteger}, {"3x", notAnInteger}, {"1e4", notAnInteger},  {"2,", notAnInteger},
        {"x", notAnInteger},   {"-", notAnInteger},  {"\xef\xbb\xbf" "3", notAnInteger},
        {"99999999999", tooLarge}, {"2147483648", tooLarge}, {"-2147483649", tooLarge}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        EXPECT_FATAL(integerWord(c.first, "f, line 2: "), "f, line 2: " + shownWord(c.first) + c.second);
    }
}

struct ListCase {
    std::string text;
    std::vector<double> numbers;
    int line;          // the line the reader ends on
    std::string rest;  // what stays in the stream
};

// The word that ends a list stays in the stream, all of it: a sign or a point
// taken to look at the next character is given back.
TEST(ReadNumbers, AListEndsAtTheFirstWordThatDoesNotStartAsANumber)
{
    const ListCase cases[] = {
        {"1 2 3", {1, 2, 3}, 1, ""},
        {"0.98 1.03 infinite horizon", {0.98, 1.03}, 1, "infinite horizon"},
        {"2 5 nan 7", {2, 5}, 1, "nan 7"},
        {"1\n2\r\n\n  3 information\n", {1, 2, 3}, 4, "information\n"},
        {"-inf 1", {}, 1, "-inf 1"},
        {"1 -x", {1}, 1, "-x"},
        {"1 .e5", {1}, 1, ".e5"},
        {"1 +", {1}, 1, "+"},
        {"  \n\n", {}, 3, ""},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream is(c.text);
        int line = 1;
        EXPECT_EQ(readNumbers(is, "f", line), c.numbers);
        EXPECT_TRUE(is.fail());
        EXPECT_EQ(is.eof(), c.rest.empty());
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(rest(is), c.rest);
    }
}

TEST(ReadNumbers, StopsAfterTheMostAskedFor)
{
    std::istringstream is("1 2 3");
    int line = 1;
    EXPECT_EQ(readNumbers(is, "f", line, 1), std::vector<double>{1});
    EXPECT_EQ(rest(is), " 2 3");
}

// A file is read through its buffer, refilled as reading goes: a sign at the
// end of one refill is given back all the same.
TEST(ReadNumbers, AWordAcrossARefillOfAFileBufferStaysWhole)
{
    const ScratchDir dir("korvat-numbers-");
    const std::string path = (dir.path() / "numbers.in").string();
    for (int padding = 8180; padding < 8200; ++padding) {
        SCOPED_TRACE(padding);
        writeFile(path, std::string(padding, ' ') + "1 -inf\n");
        std::ifstream in(path);
        int line = 1;
        EXPECT_EQ(readNumbers(in, path, line), std::vector<double>{1});
        EXPECT_EQ(rest(in), "-inf\n");
    }
}

TEST(ReadNumbersDeathTest, AWordThatStartsAsANumberIsRefusedOnItsLine)
{
    const std::vector<std::pair<std::string, std::string> > cases = {
        {"1\n2\n3x", "f, line 3: 3x"},
        {"\r\n\r\n 2 -.5.5", "f, line 3: -.5.5"},
        {"1 2 0x10", "f, line 1: 0x10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::istringstream is(c.first);
        int line = 1;
        EXPECT_FATAL(readNumbers(is, "f", line), c.second + notANumber);
    }
}

// Where a reader needs more numbers than a list gave, the word that ended it
// is refused on its own line; the end of the input is left to the reader.
TEST(ReadNumbersDeathTest, AWordInPlaceOfANeededNumberIsRefused)
{
    std::istringstream is("2 5\n\n  inf 7");
    int line = 1;
    readNumbers(is, "input/gamma.in", line);
    EXPECT_FATAL(refuseWordAfterList(is, "input/gamma.in", line), "input/gamma.in, line 3: inf" + notANumber);
    std::istringstream ended("2 5\n");
    line = 1;
    readNumbers(ended, "input/gamma.in", line);
    refuseWordAfterList(ended, "input/gamma.in", line);
}

// Rows of a matrix: a word that leaves its row shorter than another row or
// than the columns needed is refused, one that follows a full row is a comment.
TEST(ReadNumbersDeathTest, AWordCuttingAMatrixRowIsRefused)
{
    struct Case {
        std::vector<std::string> lines;
        std::size_t columns;
        std::string message;
    };
    const Case cases[] = {
        {{"0.982 x 0", "1.054 0 0"}, 0, "f, line 1: x"},
        {{"1 2", "1 nan"}, 0, "f, line 2: nan"},
        {{"0.5 0.5 # even", "0.5 0.5 # odd"}, 2, ""},
        {{"0.5 end", "0.5 end"}, 2, "f, line 1: end"},
        {{"1 2", "3"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        std::vector<NumberRow> rows;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            rows.push_back(readNumberRow(c.lines[i], "f", static_cast<int>(i) + 1));
        if (c.message.empty()) {
            refuseWordsCuttingRows(rows, c.columns, "f", 1);
        } else {
            EXPECT_FATAL(refuseWordsCuttingRows(rows, c.columns, "f", 1), c.message + notANumber);
        }
    }
}

// A message shows a word as the file holds it, bytes that cannot be printed
// as \xHH, and cuts a word longer than 40 bytes, saying how long it was.
TEST(ShownWord, ShowsWhatTheFileHoldsCutToAReadableLength)
{
    const std::vector<std::pair<std::string, std::string> > cases = {
        {"8x", "8x"},
        {"\xc2\xa0" "1", "\\xc2\\xa01"},
        {std::string(40, 'x'), std::string(40, 'x')},
        {std::string(41, 'x'), std::string(40, 'x') + "... (41 bytes)"},
        {"1" + std::string(1 << 20, '\x01'), "1" + [] {
             std::string shown;
             for (int i = 0; i < 39; ++i)
                 shown += "\\x01";
             return shown;
         }() + "... (1048577 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        EXPECT_EQ(shownWord(c.first), c.second);
    }
}

// A nonzero decimal below the smallest double reads as 0, and its message
// says so; the smallest doubles themselves are numbers like any other.
TEST(ShownNumber, SaysWhenANonzeroDecimalReadsAsZero)
{
    const std::string readsAsZero = ", which is below the smallest double and reads as 0";
    const std::vector<std::pair<std::string, std::string> > cases = {
        {"1e-400", "1e-400" + readsAsZero},
        {"-2e-324", "-2e-324" + readsAsZero},
        {"0.0001e-320", "0.0001e-320" + readsAsZero},
        {"4.9e-324", "4.9e-324"},
        {"1e-310", "1e-310"},
        {"0", "0"},
        {"-0.000e-999", "-0.000e-999"},
        {"0.5", "0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(shownNumber(c.first), c.second);
    }
}

// LF and CR LF end a line; a carriage return alone is refused on the line it
// ends, the last line of the input included, whether the numbers are read
// across lines or one line at a time. What follows the word that ends a
// list is not read.
TEST(ReadNumbersDeathTest, ACarriageReturnAloneIsRefusedOnItsLine)
{
    const std::string alone = "a carriage return alone ends a line; the lines must end with LF or CR LF";
    const std::vector<std::pair<std::string, std::string> > cases = {
        {"1 2\r3", "f, line 1: "},
        {"1\r\n2\n \r 3", "f, line 3: "},
        {"1\r\n2\r\n3\r", "f, line 3: "},
        {"1\r\n2\r\n3 \r", "f, line 3: "},
        {"\r", "f, line 1: "},
        {"1\r\n2\r\n3\r\n", ""},
        {"1 2 # even\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::istringstream is(c.first);
        int line = 1;
        if (c.second.empty()) {
            EXPECT_FALSE(readNumbers(is, "f", line).empty());
            continue;
        }
        EXPECT_FATAL(readNumbers(is, "f", line), c.second + alone);
    }
    std::istringstream lines("1 2\r\n3\r4\n");
    std::string text;
    EXPECT_TRUE(readLine(lines, text, "f", 7));
    EXPECT_EQ(text, "1 2");
    EXPECT_FATAL(readLine(lines, text, "f", 8), "f, line 8: " + alone);
    std::istringstream last("1\r\n\r\n2\r");
    EXPECT_TRUE(readLine(last, text, "f", 1));
    EXPECT_TRUE(readLine(last, text, "f", 2));
    EXPECT_EQ(text, "");
    EXPECT_FATAL(readLine(last, text, "f", 3), "f, line 3: " + alone);
}
