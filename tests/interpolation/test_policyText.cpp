/*
 * Tests the text form of a Smolyak interpolant, covering the stream writer, the stream reader and
 * readPolicyFile. A policy text holds the dimension, the level, one bound line per dimension, the
 * extrapolation mode, one point line of coordinates and value per grid point, and a closing empty
 * line. Writer tests compare exact bytes against strings built with fields. Reader tests pass
 * written interpolants back through read and compare them with expectSameInterpolant. Death tests
 * feed malformed text through expectFatal and check the single message each one produces, usually
 * headed by the offending line number.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gridHelpers.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"
#include "smolyak.h"

namespace
{
// Right-aligns each number in a field of width characters and joins the fields with no separator,
// the layout the writer produces. width - number.size() is computed in size_t, so every number
// must be no longer than width.
std::string fields(std::vector<std::string> const& numbers, int width)
{
    std::string line;
    for (std::string const& number : numbers)
        line += std::string(width - number.size(), ' ') + number;
    return line;
}

// Smooth function of two variables used for round trips; the void* argument is ignored.
double wave(vec<double> const& x, void*)
{
    return std::sin(3 * x(0)) * std::exp(0.3 * x(1)) + 0.1 / 3.0;
}

// d = 1, mu = 1 on (0, 1), mode "constant", values 1, 2, 3 at 0, 0.5 and 1.
Smolyak example()
{
    Smolyak s(1, 1, box({{0, 1}}), "constant");
    // Values are taken in memo order, which here is ascending: point 0 gets 1, point 0.5 gets 2
    // and point 1 gets 3.
    s.setFunctionValues(doubles({1, 2, 3}));
    return s;
}

// The exact bytes of example() at the stream's default precision: the d and mu lines, the bound
// line, the mode, three point lines and the terminating empty line, with every number
// right-aligned in a 16-character field.
const std::string exampleText = "1\n1\n" + fields({"0", "1"}, 16) + "\nconstant\n" + fields({"0", "1"}, 16) + "\n" +
                                fields({"0.5", "2"}, 16) + "\n" + fields({"1", "3"}, 16) + "\n\n";

// Reads one policy text into a default-constructed interpolant with the extraction operator;
// malformed text ends the process, which the death tests rely on.
Smolyak read(std::string const& text)
{
    std::istringstream is(text);
    Smolyak s;
    is >> s;
    return s;
}

// tolerance is relative to the size of each value
void expectSameInterpolant(Smolyak& a, Smolyak& b, double tolerance)
{
    EXPECT_EQ(a.getD(), b.getD());
    EXPECT_EQ(a.getMu(), b.getMu());
    EXPECT_TRUE(a.getBounds() == b.getBounds());
    EXPECT_EQ(a.getExtrapolationMode(), b.getExtrapolationMode());
    EXPECT_TRUE(a.getInterpolationPoints() == b.getInterpolationPoints());
    // Walks both memos in step. Each entry holds d coordinates followed by the value at index d,
    // and the walk assumes b has at least as many entries as a.
    auto entry = b.getMemo().getEntries().begin();
    for (vec<double> const& expected : a.getMemo().getEntries())
    {
        const double value = expected(a.getD());
        // The scale never drops below 1. With tolerance 1e-15, a value of 200 may differ by 2e-13,
        // and a value of 0.3 by 1e-15.
        EXPECT_NEAR((*entry)(a.getD()), value, tolerance * std::fmax(1.0, std::fabs(value)));
        ++entry;
    }
}

// A grid built before its text is checked can take minutes; the alarm ends
// it, so that the test fails instead of hanging.
void expectFatal(std::string const& text, std::string const& message)
{
    // Names the offending text when one row of a table fails.
    SCOPED_TRACE(text);
    EXPECT_DEATH_SAYING(
        {
            alarm(20);
            read(text);
        },
        literalPattern(message));
}
}

// Pins the exact bytes at the default precision, so any change to field widths, spacing or line
// ends fails here.
TEST(PolicyTextWriter, WritesTheExampleByteForByte)
{
    Smolyak s = example();
    std::ostringstream os;
    os << s;
    EXPECT_EQ(os.str(), exampleText);
}

TEST(PolicyTextWriter, FieldsFollowThePrecisionWhichTheWriterLeavesAlone)
{
    Smolyak s = example();
    std::ostringstream os;
    os << std::setprecision(16) << s;
    // The writer must leave the caller's precision as it found it.
    EXPECT_EQ(os.precision(), 16);
    std::istringstream lines(os.str());
    std::string line;
    // Skips the d and mu lines. The third line is the bound line, whose fields widen from 16 to 26
    // characters at precision 16.
    std::getline(lines, line);
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, fields({"0", "1"}, 26));
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, fields({"0", "1"}, 26));
}

TEST(PolicyTextWriter, SixteenDigitsOfASumWriteTheNearestShortNumber)
{
    // 0.1 + 0.2 is not 0.3 in double, but written at 16 significant digits it prints as 0.3, so
    // the value read back is exactly 0.3. The final check keeps that premise true.
    Smolyak s(1, 1, box({{0, 1}}), "constant");
    s.setFunctionValues(doubles({0.1 + 0.2, 0, 0}));
    std::ostringstream os;
    os << std::setprecision(16) << s;
    EXPECT_NE(os.str().find(fields({"0", "0.3"}, 26) + "\n"), std::string::npos);
    Smolyak back = read(os.str());
    EXPECT_EQ(back.getMemo().getEntries().front()(1), 0.3);
    EXPECT_NE(0.1 + 0.2, 0.3);
}

TEST(PolicyTextReader, ReadsTheExampleBack)
{
    Smolyak written = example();
    Smolyak back = read(exampleText);
    expectSameInterpolant(written, back, 0.0);
    // Equal memos give equal evaluations, bit for bit, at 0.25.
    EXPECT_EQ(back(doubles({0.25})), written(doubles({0.25})));
}

TEST(PolicyTextReader, RoundTripAtPrecisionSixteenKeepsTheValuesToRounding)
{
    Smolyak written(wave, 2, 3, box({{-1, 2}, {0.5, 4}}), true, "constant");
    std::ostringstream os;
    os << std::setprecision(16) << written;
    Smolyak back = read(os.str());
    // At 16 digits each stored value returns within about 1e-15 of its size. Evaluations agree to
    // 1e-14 over a 13 by 8 sample lattice of the box.
    expectSameInterpolant(written, back, 1e-15);
    for (double x = -1; x <= 2; x += 0.25)
        for (double y = 0.5; y <= 4; y += 0.5)
            EXPECT_NEAR(back(doubles({x, y})), written(doubles({x, y})), 1e-14);
}

TEST(PolicyTextReader, ModeIsTheFirstWordOfItsLine)
{
    struct Row
    {
        std::string modeLine;
        std::string mode;
        bool clamps;
    };
    // Each row replaces the mode line of the example. The reader keeps only the first word, so
    // trailing words drop and an empty line yields an empty mode. clamps says whether evaluating
    // at 1.5, outside (0, 1), gives a number; only "none" yields NaN.
    const std::vector<Row> rows = {
        {"none", "none", false}, {"", "", true}, {"  constant  extra", "constant", true}, {"linear", "linear", true}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.modeLine);
        std::string text = exampleText;
        // find locates the first "constant", which is the mode line; 8 is its length.
        text.replace(text.find("constant"), 8, row.modeLine);
        Smolyak s = read(text);
        EXPECT_EQ(s.getExtrapolationMode(), row.mode);
        EXPECT_EQ(std::isnan(s(doubles({1.5}))), !row.clamps);
    }
}

// The values are matched to the grid points by position, so every point
// line must lie on the grid point of its position: to 1e-9 of the larger
// bound's size, which text written at ten digits meets.
TEST(PolicyTextReader, PointLinesMustLieOnTheirGridPoints)
{
    const std::string misplaced = "where the grid of the box and level has ";
    const std::string inOrder = ": the point lines list the grid points in order";
    // Rows with a message are refused. 7 lies off the first grid point 0, and 0.5 listed first
    // lies off it too. 0.5000000011 is 1.1e-9 off on a box of size 1, and 1000.500002 is 2e-6 off
    // where 1e-9 of 1001 is about 1e-6. Rows with no message pass: 9e-10 off at size 1, and 9e-7
    // off at size 1001.
    const std::vector<std::pair<std::string, std::string> > rows = {
        {"1\n1\n0 1\nconstant\n7 1\n8 2\n9 3\n\n", "line 5: the point line is at (7), " + misplaced + "(0)" + inOrder},
        {"1\n1\n0 1\nconstant\n0.5 2\n0 1\n1 3\n\n", "line 5: the point line is at (0.5), " + misplaced + "(0)" + inOrder},
        {"1\n1\n0 1\nconstant\n0 1\n0.5000000011 2\n1 3\n\n",
         "line 6: the point line is at (0.5000000011), " + misplaced + "(0.5)" + inOrder},
        {"1\n1\n1000 1001\nconstant\n1000 1\n1000.500002 2\n1001 3\n\n",
         "line 6: the point line is at (1000.500002), " + misplaced + "(1000.5)" + inOrder},
        {"1\n1\n0 1\nconstant\n0 1\n0.4999999991 2\n1 3\n\n", ""},
        {"1\n1\n1000 1001\nconstant\n1000 1\n1000.5000009 2\n1001 3\n\n", ""},
    };
    for (auto const& row : rows)
    {
        // A non-empty message means the text must die with it. Otherwise the text reads, and its
        // last value is the third point's 3.
        if (!row.second.empty())
        {
            expectFatal(row.first, row.second);
            continue;
        }
        SCOPED_TRACE(row.first);
        EXPECT_EQ(read(row.first).getMemo().getEntries().back()(1), 3.0);
    }
    Smolyak written(wave, 2, 3, box({{-1, 2}, {0.5, 4}}), true, "none");
    std::ostringstream os;
    // At ten significant digits the point lines still fall inside the 1e-9 tolerance, and the
    // values agree to 1e-9 relative.
    os << std::setprecision(10) << written;
    Smolyak back = read(os.str());
    expectSameInterpolant(written, back, 1e-9);
}

TEST(PolicyTextReader, LinesMayEndWithCarriageReturnLineFeed)
{
    std::string text;
    // Every line, the empty end line included, ends in CR LF. A further line after the policy
    // shows that reading stops at the empty line.
    for (std::string const& line : splitLines(exampleText))
        text += line + "\r\n";
    Smolyak written = example();
    Smolyak back = read(text + "next\r\n");
    expectSameInterpolant(written, back, 0.0);
}

TEST(PolicyTextReader, TextAfterTheEmptyLineStaysUnread)
{
    std::istringstream is("1\n1\n0 1\nconstant\n0 1\n0.5 2\n1 3\n\nnext text\n");
    Smolyak s;
    is >> s;
    Smolyak written = example();
    expectSameInterpolant(written, s, 0.0);
    std::string rest;
    // The stream is left just past the empty line, so the next getline yields the following text.
    std::getline(is, rest);
    EXPECT_EQ(rest, "next text");
}

// A policy file holds one policy text: blank lines may follow the empty line
// that ends it, anything else is refused on its line.
TEST(PolicyFileDeath, TextAfterTheEndOfThePolicyIsRefused)
{
    const std::string notBlank = "follows the empty line that ends the policy text, but is not blank";
    const std::vector<std::pair<std::string, std::string> > rows = {
        {exampleText, ""},
        {exampleText + "\n \t\r\n\n", ""},
        {exampleText.substr(0, exampleText.size() - 1), ""},
        {exampleText + "0.5 2\n", "f.pol, line 9: " + notBlank},
        {exampleText + "\n  # a note\n", "f.pol, line 10: " + notBlank},
        {exampleText + exampleText, "f.pol, line 9: " + notBlank},
        {exampleText + "\r", "f.pol, line 9: a carriage return alone ends a line; the lines must end with LF or CR LF"},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.first);
        std::istringstream is(row.first);
        Smolyak s;
        if (row.second.empty())
        {
            // The name f.pol heads each message before the line number.
            readPolicyFile(is, s, "f.pol");
            Smolyak written = example();
            expectSameInterpolant(written, s, 0.0);
            continue;
        }
        EXPECT_DEATH_SAYING(readPolicyFile(is, s, "f.pol"), literalPattern(row.second));
    }
}

TEST(PolicyTextReader, ALargeBoxHasSevenPointLines)
{
    Smolyak written(wave, 2, 1, box({{0, 1000}, {0, 1000}}), true, "constant");
    std::ostringstream os;
    os << std::setprecision(16) << written;
    int lines = 0;
    std::istringstream text(os.str());
    for (std::string line; std::getline(text, line);)
        ++lines;
    // The count is two lines for d and mu, two bound lines, the mode, seven point lines and the
    // empty line. Level 1 on the unit square has five points, but on a 1000-wide box two more stay
    // apart.
    EXPECT_EQ(lines, 2 + 2 + 1 + 7 + 1);
    Smolyak back = read(os.str());
    expectSameInterpolant(written, back, 1e-15);
}

TEST(PolicyTextDeath, InputOutsideTheContractEndsWithOneMessage)
{
    const std::string notAnInteger = " is not an integer (a number ends at white space or at the end of the line)";
    struct Row
    {
        std::string text;
        std::string message;
    };
    // Each row pairs a text with the exact message it must die with. Messages headed "line n" come
    // from the reader's line-by-line checks. Those starting "Error: Smolyak:" come from the range
    // checks the interpolant applies to text and constructor arguments alike.
    const std::vector<Row> rows = {
        {"", "line 1: the dimension must be an integer, the line is empty"},
        {"x\n1\n0 1\nconstant\n0 1\n", "line 1: x" + notAnInteger},
        {"1\n\n0 1\nconstant\n0 1\n", "line 2: the level must be an integer, the line is empty"},
        {"1", "line 2: the level must be an integer, the line is empty"},
        {"1\nmu\n0 1\nconstant\n0 1\n", "line 2: mu" + notAnInteger},
        {"1x\n1\n0 1\nconstant\n0 1\n", "line 1: 1x" + notAnInteger},
        {"1\n3.7\n0 1\nconstant\n0 1\n", "line 2: 3.7" + notAnInteger},
        {"1\n99999999999\n0 1\nconstant\n0 1\n",
         "line 2: 99999999999 does not fit an integer (-2147483648 to 2147483647)"},
        {"0\n1\nconstant\n0 1\n", "Error: Smolyak: the dimension has to lie between 1 and 21."},
        {"-2\n1\nconstant\n0 1\n", "Error: Smolyak: the dimension has to lie between 1 and 21."},
        {"1\n-1\n0 1\nconstant\n0 1\n", "Error: Smolyak: the level has to lie between 0 and 30."},
        {"1\n1\n0 1 2\nconstant\n0 1\n", "line 3: a bound line needs 2 numbers, holds 3"},
        {"1\n1\n-1e308 1e308\nconstant\n0 1\n0.5 2\n1 3\n\n",
         "Error: Smolyak: the bounds have to be finite numbers with a finite distance."},
        {"1\n1\nlow high\nconstant\n0 1\n", "line 3: low is not a number (a number is a finite decimal real that "
                                              "ends at white space or at the end of the line)"},
        {"1\n1\n\nconstant\n0 1\n", "line 3: a bound line needs 2 numbers, holds 0"},
        {"1\n1\n0 1\nconstant\n\n0 1\n", "line 5: no point line"},
        {"1\n1\n0 1\nconstant\n", "line 5: no point line"},
        // A missing point line is named where the next one was due.
        {"1\n1\n0 1\nconstant\n0 1\n0.5 2\n\n", "line 7: the policy text has 2 point lines for 3 grid points"},
        // A level far beyond the point lines is refused before its grid is built.
        {"1\n20\n0 1\nconstant\n0 1\n\n", "line 6: the policy text has 1 point lines for 1048577 grid points"},
        {"3\n12\n0 1\n0 1\n0 1\nnone\n0 0 0 1\n\n",
         "line 8: the policy text has 1 point lines for 163841 grid points"},
        // Nodes that coincide count once, so a narrow box needs fewer lines,
        // but its level is not built before the lines are counted.
        {"1\n16\n10000 10000.000000001\nconstant\n0 1\n0 2\n0 3\n\n",
         "line 8: the policy text has 3 point lines for 551 grid points"},
        {"2\n8\n0 1e-9\n5 5\nnone\n0 0 1\n\n", "line 7: the policy text has 1 point lines for 257 grid points"},
        {"1\n1\n0 1\nconstant\n0\n0.5\n1\n\n",
         "line 5: a point line needs 2 numbers (1 coordinate and the value), holds 1"},
        {"2\n1\n0 1\n0 1\nconstant\n0 0.5 1\n0.5 0 3\n0.5 0.5\n\n",
         "line 8: a point line needs 3 numbers (2 coordinates and the value), holds 2"},
        // A number too many is refused, not cut: the line is not what a
        // writer wrote.
        {"2\n1\n0 1\n0 1\nconstant\n0 0.5 1 2\n0.5 0 3\n\n",
         "line 6: a point line needs 3 numbers (2 coordinates and the value), holds 4"},
        {"1\n1\n0 1\nconstant\n0 nan\n0.5 2\n1 3\n\n",
         "line 5: nan is not a number (a number is a finite decimal real that ends at white space or at "
         "the end of the line)"},
        {"1\n1\n0 1\nconstant\n0 1\n0.5 inf\n1 3\n\n",
         "line 6: inf is not a number (a number is a finite decimal real that ends at white space or at "
         "the end of the line)"},
        {"1\n1\n0 1\nconstant\n0 1\n0.5 0,81\n1 3\n\n",
         "line 6: 0,81 is not a number (a number is a finite decimal real that ends at white space or at "
         "the end of the line)"},
        // The first point line too many is named.
        {"1\n1\n0 1\nconstant\n0 1\n0.5 2\n1 3\n1 4\n\n", "line 8: the policy text has 4 point lines for 3 grid points"},
        {"1\r1\r0 1\rconstant\r0 1\r0.5 2\r1 3\r\r",
         "line 1: a carriage return alone ends a line; the lines must end with LF or CR LF"},
        {"1\n1\n0 1\nconstant\n0 1\n0.5 2\r1 3\n\n",
         "line 6: a carriage return alone ends a line; the lines must end with LF or CR LF"},
        {"1\n1\n0 1\nconstant\n0 1\n0.5 2\n1 3\r",
         "line 7: a carriage return alone ends a line; the lines must end with LF or CR LF"},
    };
    for (Row const& row : rows)
        expectFatal(row.text, row.message);
}

// A point line deleted or added in the middle of a text leaves the count
// one off, but the text goes wrong where the lines leave their grid points:
// that line is named, counted from the start of the text.
TEST(PolicyTextDeath, ALineDeletedOrAddedIsNamedWhereTheTextGoesWrong)
{
    // Level 2 in two dimensions gives 13 grid points, all distinct.
    Smolyak written(wave, 2, 2, box({{-1, 1}, {0, 2}}), true, "constant");
    std::ostringstream os;
    os << std::setprecision(16) << written;
    // Lines 1 to 5 hold d, mu, the bounds and the mode; 6 to 18 the 13 points.
    const std::vector<std::string> lines = splitLines(os.str());
    // 19 lines: 5 header lines, 13 point lines and the empty end line.
    ASSERT_EQ(lines.size(), 19u);
    struct Row
    {
        const char* what;
        int line;        // the line removed, or the line whose copy is added after it
        bool deleted;
        std::string message;
    };
    const std::string offGrid = ": the point line is at (";
    const std::vector<Row> rows = {
        {"the first point line deleted", 6, true, "line 6" + offGrid},
        {"a middle point line deleted", 11, true, "line 11" + offGrid},
        {"the last point line deleted", 18, true, "line 18: the policy text has 12 point lines for 13 grid points"},
        {"a middle point line doubled", 11, false, "line 12" + offGrid},
        {"the last point line doubled", 18, false, "line 19: the policy text has 14 point lines for 13 grid points"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::vector<std::string> changed = lines;
        // Row numbers start at 1 and vector indices at 0. Inserting at index line places the copy
        // right after the copied line.
        if (row.deleted)
            changed.erase(changed.begin() + (row.line - 1));
        else
            changed.insert(changed.begin() + row.line, changed[row.line - 1]);
        std::string text;
        for (std::string const& line : changed)
            text += line + "\n";
        expectFatal(text, row.message);
    }
}

namespace
{
double firstCoordinate(vec<double> const& x, void*)
{
    // Returns the first coordinate, so evaluation succeeds wherever the grid itself is valid.
    return x(0);
}

// A box to build: a label, one {low, high} pair per dimension, and the level.
struct BoxRow
{
    const char* what;
    std::vector<std::vector<double> > bounds;
    int mu;
};
}

TEST(PolicyTextWriter, BoxesWhoseGridNoTextCanHoldAreRefusedWhenBuilt)
{
    const std::string overflow = "Error: Smolyak: the midpoint of the bounds has to be a finite number.";
    const std::string coincide =
        "Error: Smolyak: the bounds lie too close together for their size: grid points coincide in double "
        "precision.";
    // The next double above 1e4, so the box {1e4, justAbove} is one unit in the last place wide.
    const double justAbove = std::nextafter(1e4, 2e4);
    // The first three rows overflow when the midpoint of a bound pair is formed. The last three
    // are so narrow that distinct nodes round to the same double, so the constructor refuses them.
    const std::vector<std::pair<BoxRow, std::string> > rows = {
        {{"midpoint beyond the largest double", {{1e308, 1.7e308}}, 0}, overflow},
        {{"midpoint below the lowest double", {{-1.7e308, -1e308}}, 2}, overflow},
        {{"second coordinate overflows", {{0, 1}, {1e308, 1.7e308}}, 1}, overflow},
        {{"two neighbouring doubles", {{1e4, 1e4 + 2e-12}}, 1}, coincide},
        {{"two neighbouring doubles, second coordinate", {{0, 1}, {1e4, justAbove}}, 2}, coincide},
        {{"three units apart at level 3", {{1e4, std::nextafter(std::nextafter(justAbove, 2e4), 2e4)}}, 3},
         coincide},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.first.what);
        const int d = static_cast<int>(row.first.bounds.size());
        EXPECT_FATAL(Smolyak(firstCoordinate, d, row.first.mu, box(row.first.bounds), true, "constant"),
                     row.second);
    }
}

// What the writer writes at 17 digits the reader reads back exactly: the
// same grid, the same values.
TEST(PolicyTextReader, BoxesAtTheEdgesOfDoublePrecisionReadBackWhatWasWritten)
{
    // Boxes near the limits of double: widths near the largest double, a box 1e-9 wide at 1e4, a
    // zero-width box, one narrower than the memo tolerance, and one whose nodes merge by the
    // tolerance. Each must read back with zero difference.
    const std::vector<BoxRow> rows = {
        {"half the largest double wide", {{0, 1.7e308}}, 2},
        {"huge on both sides of zero", {{-8e307, 8e307}, {0, 1}}, 1},
        {"narrow but resolved at its size", {{1e4, 1e4 + 1e-9}}, 1},
        {"degenerate", {{1e4, 1e4}}, 3},
        {"narrower than the memo tolerance", {{0, 1e-13}, {0, 1}}, 2},
        {"nodes merge by the tolerance, not by rounding", {{1e4, 1e4 + 4e-12}}, 4},
    };
    for (BoxRow const& row : rows)
    {
        SCOPED_TRACE(row.what);
        Smolyak written(firstCoordinate, static_cast<int>(row.bounds.size()), row.mu, box(row.bounds), true,
                        "constant");
        std::ostringstream os;
        // 17 significant digits write any double so that reading it returns the same value, hence
        // the zero tolerance.
        os << std::setprecision(17) << written;
        Smolyak back = read(os.str());
        expectSameInterpolant(written, back, 0.0);
    }
}
