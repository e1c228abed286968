/*
 * Checks how a run reads and refuses its inputs: the nextValue line readers, readParameters on
 * input/parameters.in and input/gamma.in, and setParameters on the chain files in output together
 * with the one-agent values. Each test runs in a scratch directory whose SetUp makes input/pol and
 * output. validParameterLines gives a 23-line file that passes, and each case replaces one line,
 * counted from 1 by writeParametersWith or from 0 where the vector is edited directly.
 * readValidParameters and writeShockProcess prepare the record and the chain files that
 * setParameters then reads. A refusal is checked as the one fatal line naming the file, line, rule
 * and value as written.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "initialisation.h"
#include "mainKorvat.h"
#include "numerics/fatalMessage.h"
#include "numerics/scratchDir.h"
#include "payoff.h"
#include "smolyak.h"
#include "testLogger.h"

namespace {

namespace fs = std::filesystem;

// What every reader says of a word that starts as a number but is not one.
const std::string notANumber =
    " is not a number (a number is a finite decimal real that ends at white space or at the end of "
    "the line)";

std::vector<std::string> validParameterLines() {
  return {"korvat test run | 1",  "level | 2",           "maxIter | 50",
          "tol | 1e-6",           "initialPolicyMode | 1", "nPeriods | 1000",
          "policyType | C",       "cleanUp | 0",         "periodsPerYear | 4",
          "gammaFromFile | 0",    "gamma | 2",           "psi | 0.5",
          "betaAnnual | 0.96",    "cbar | 0",            "nAgents | 2",
          "wealthLower | -0.5",   "wealthUpper | 0.5",   "a_supply | 0",
          "iBarWeight | 0.7",     "growth | 0.98 1.03",  "aggregate transition | 0.9 0.1 0.5 0.5",
          "idiosyncratic shocks | 0 0", "idiosyncratic transition | 1"};
}

void writeParameters(const std::vector<std::string>& lines) {
  writeLines("input/parameters.in", lines);
}

// Parameter lines are numbered from 1 as in the file.
void writeParametersWith(int lineNo, const std::string& line) {
  // lineNo runs from 1 to 23.
  std::vector<std::string> lines = validParameterLines();
  lines[lineNo - 1] = line;
  writeParameters(lines);
}

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("input/pol");
    fs::create_directories("output");
  }

  ScratchWorkDir work{"korvat_init_"};
};

// ---------------------------------------------------------------- line readers

struct LineCase {
  // What each of the three readers gives for the same line.
  const char* line;
  int asInt;
  double asDouble;
  const char* asString;
};

using LineReaders = InTempDir;

TEST_F(LineReaders, TakeTheValueAfterTheLastBar) {
  // The value follows the last bar, so "a | b | 7" gives 7. Without a bar the numbers are -1 and
  // the string is empty, but a bar with nothing after it gives 0. The string reader trims blanks
  // and a trailing carriage return yet keeps the rest of the value. The number readers stop at the
  // first character that cannot continue a number, so "2.5e1 trailing" is 2 as an int and 25 as a
  // double.
  const LineCase cases[] = {
      {"label | 3", 3, 3.0, "3"},
      {"a | b | 7", 7, 7.0, "7"},
      {"no bar here 5", -1, -1.0, ""},
      {"", -1, -1.0, ""},
      {"policy |  ABQ \r", 0, 0.0, "ABQ"},
      {"x | 2.5e1 trailing", 2, 25.0, "2.5e1 trailing"},
      {"x |", 0, 0.0, ""},
      {"x | -12abc", -12, -12.0, "-12abc"},
      {"x | +4", 4, 4.0, "+4"},
  };
  for (const LineCase& t : cases) {
    SCOPED_TRACE(t.line);
    // Written three times because each reader consumes one line.
    writeFile("line.in", std::string(t.line) + "\n" + t.line + "\n" + t.line + "\n");
    std::ifstream in("line.in");
    EXPECT_EQ(nextValueInt(in), t.asInt);
    EXPECT_EQ(nextValueDouble(in), t.asDouble);
    EXPECT_EQ(nextValueString(in), t.asString);
  }
}

TEST_F(LineReaders, PastTheEndOfTheFileGiveTheDefaults) {
  writeFile("line.in", "only | 1");
  std::ifstream in("line.in");
  EXPECT_EQ(nextValueInt(in), 1);
  // After the last line every reader falls back to -1, -1.0 or the empty string.
  EXPECT_EQ(nextValueInt(in), -1);
  EXPECT_EQ(nextValueDouble(in), -1.0);
  EXPECT_EQ(nextValueString(in), "");
}

// ---------------------------------------------------------------- readParameters

using ReadParameters = InTempDir;

TEST_F(ReadParameters, FillsTheRecordFromTheLines) {
  writeParameters(validParameterLines());
  Par_t par;
  readParameters(par, "input/parameters.in");
  EXPECT_EQ(par.level, 2);
  EXPECT_EQ(par.maxIter, 50);
  EXPECT_EQ(par.tol, 1e-6);
  EXPECT_EQ(par.initialPolicyMode, 1);
  EXPECT_EQ(par.nPeriods, 1000);
  EXPECT_EQ(par.policyType, "C");
  EXPECT_FALSE(par.cleanUp);
  EXPECT_FALSE(par.econ.gammaFromFile);
  EXPECT_EQ(par.econ.psi, 0.5);
  EXPECT_EQ(par.econ.cbar, 0.0);
  EXPECT_EQ(par.econ.nAgents, 2);
  EXPECT_EQ(par.econ.wealthLower, -0.5);
  EXPECT_EQ(par.econ.wealthUpper, 0.5);
  EXPECT_EQ(par.econ.a_supply, 0.0);
  EXPECT_EQ(par.econ.iBarWeight, 0.7);
  // The payoff functions u and uP are set by address.
  EXPECT_EQ(par.econ.u, &u);
  EXPECT_EQ(par.econ.uP, &uP);
  ASSERT_EQ(par.econ.gamma.size(), 2u);
  ASSERT_EQ(par.econ.rho.size(), 2u);
  ASSERT_EQ(par.econ.beta.size(), 2u);
  // rho is 2 for each agent, which here is both gamma and 1 / psi = 1 / 0.5; the negative-psi test
  // tells the two apart.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(par.econ.gamma(i), 2.0);
    EXPECT_EQ(par.econ.rho(i), 2.0);
    // beta is per period: the annual 0.96 to the power 1 / periodsPerYear = 1 / 4.
    EXPECT_EQ(par.econ.beta(i), std::pow(0.96, 0.25));
  }
}

TEST_F(ReadParameters, PeriodsAreCutTowardZero) {
  // 12.5 gives 12 and 9.99 gives 9: the fraction is dropped, not rounded.
  const std::pair<const char*, int> cases[] = {{"12.5", 12}, {"9.99", 9}, {"8", 8}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.first);
    writeParametersWith(6, std::string("nPeriods | ") + t.first);
    Par_t par;
    readParameters(par, "input/parameters.in");
    EXPECT_EQ(par.nPeriods, t.second);
  }
}

TEST_F(ReadParameters, CleanUpIsSetByEveryNonZeroInteger) {
  // Any nonzero integer, negative ones included, turns cleaning up on.
  const std::pair<const char*, bool> cases[] = {
      {"cleanUp | 0", false}, {"cleanUp | 1", true}, {"cleanUp | -5", true},
      {"cleanUp | 2", true}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.first);
    writeParametersWith(8, t.first);
    Par_t par;
    readParameters(par, "input/parameters.in");
    EXPECT_EQ(par.cleanUp, t.second);
  }
}

// The policy type is the first word of its value: a comment may follow it.
TEST_F(ReadParameters, PolicyTypeIsTheFirstWordOfItsValue) {
  // Blanks, tabs and a trailing carriage return around the word are dropped, and whatever follows
  // the first word is ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"policyType |   ABQ \r", "ABQ"}, {"policyType | TotInv # fastest", "TotInv"}, {"policyType |\tC\t(c)", "C"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.first);
    writeParametersWith(7, t.first);
    Par_t par;
    readParameters(par, "input/parameters.in");
    EXPECT_EQ(par.policyType, t.second);
  }
}

TEST_F(ReadParameters, NegativePsiTakesTheRiskAversionsFromTheGammaFile) {
  std::vector<std::string> lines = validParameterLines();
  lines[9] = "gammaFromFile | 1";
  lines[11] = "psi | -1";
  lines[14] = "nAgents | 3";
  writeParameters(lines);
  // Three agents take 2, 5 and 10; the word after them ends the list, so the 7 is never read.
  writeFile("input/gamma.in", "2 5\n10 word 7\n");
  Par_t par;
  readParameters(par, "input/parameters.in");
  const double expected[] = {2, 5, 10};
  ASSERT_EQ(par.econ.gamma.size(), 3u);
  ASSERT_EQ(par.econ.rho.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(par.econ.gamma(i), expected[i]);
    EXPECT_EQ(par.econ.rho(i), expected[i]);
  }
}

TEST_F(ReadParameters, ZeroAndNegativeStockSupplyPass) {
  // Zero and negative supplies pass; BadValuesEndTheRunWithOneLine refuses 1e-9 as above 1e-10.
  for (const char* supply : {"0", "-0.5"}) {
    SCOPED_TRACE(supply);
    writeParametersWith(18, std::string("a_supply | ") + supply);
    Par_t par;
    readParameters(par, "input/parameters.in");
    // strtod of the same text gives the exact double the reader must store.
    EXPECT_EQ(par.econ.a_supply, std::strtod(supply, nullptr));
  }
}

// The value a record field takes from parameter line n.
double fieldOfLine(Par_t const& par, int n) {
  // Maps a parameter line to the record field it fills; any line without an entry here fails the
  // test and yields 0.
  switch (n) {
    case 2: return par.level;
    case 3: return par.maxIter;
    case 4: return par.tol;
    case 6: return par.nPeriods;
    case 12: return par.econ.psi;
    case 15: return par.econ.nAgents;
    case 16: return par.econ.wealthLower;
    case 19: return par.econ.iBarWeight;
  }
  ADD_FAILURE() << "no field for line " << n;
  return 0.0;
}

struct ParameterLineCase {
  int lineNo;
  std::string line;
  double value;         // what the line gives, when it is accepted
  std::string message;  // the whole fatal line, when it is refused
};

// A number must end at white space or at the end of the line; what follows
// after white space is a comment.
TEST_F(ReadParameters, ParameterLinesAreReadExactly) {
  const std::string file = "input/parameters.in, line ";
  const std::string ends = " (a number ends at white space or at the end of the line)";
  // Accepted: a comment after white space, tabs around the value, a carriage return before LF, a
  // leading + and a fraction on the nPeriods line. Integer lines refuse a fraction, an exponent
  // (1e4) and a trailing comma, and a decimal comma is no number at all. Control bytes appear
  // escaped, as \x01 and \x00; the string built with an explicit length keeps the NUL that a C
  // string would end at.
  const ParameterLineCase cases[] = {
      {4, "tol | 1e-6 the largest change", 1e-6, ""},
      {4, "tol |\t2.5e-3\t", 2.5e-3, ""},
      {4, "tol | 1e-6\r", 1e-6, ""},
      {3, "a | b | 7", 7, ""},
      {3, "maxIter | +4 iterations", 4, ""},
      {6, "nPeriods | 12.5 (cut to 12)", 12, ""},
      {19, "iBarWeight | 0 # unused", 0, ""},
      {15, "nAgents | 2.9", 0, file + "15: 2.9 is not an integer" + ends},
      {16, "wealthLower | -0,5", 0, file + "16: -0,5" + notANumber},
      {3, "maxIter | 1e4", 0, file + "3: 1e4 is not an integer" + ends},
      {2, "level | 2,", 0, file + "2: 2, is not an integer" + ends},
      {2, std::string("level | 2\x01", 10), 0, file + "2: 2\\x01 is not an integer" + ends},
      {2, std::string("level | 2\0 x", 12), 0, file + "2: 2\\x00 is not an integer" + ends},
      {2, "level | two", 0, file + "2: two is not an integer" + ends},
      {19, "iBarWeight |", 0, file + "19: no number after the last \"|\""},
      {1, "a title without a bar", 0, file + "1: no \"|\" before the value"},
      {3, "maxIter 50", 0, file + "3: no \"|\" before the value"},
      {7, "policyType C", 0, file + "7: no \"|\" before the value"},
      {8, "cleanUp without bar", 0, file + "8: no \"|\" before the value"},
      {19, "", 0, file + "19: no \"|\" before the value"},
      {5, "initialPolicyMode | 1\rnPeriods | 100", 0,
       file + "5: a carriage return alone ends a line; the lines must end with LF or CR LF"},
  };
  for (const ParameterLineCase& t : cases) {
    // PrintToString shows control bytes escaped in the trace.
    SCOPED_TRACE(::testing::PrintToString(t.line));
    writeParametersWith(t.lineNo, t.line);
    Par_t par;
    if (t.message.empty()) {
      readParameters(par, "input/parameters.in");
      // Accepted lines are checked through the field they fill.
      EXPECT_EQ(fieldOfLine(par, t.lineNo), t.value);
    } else {
      EXPECT_FATAL(readParameters(par, "input/parameters.in"), t.message);
    }
  }
}

TEST_F(ReadParameters, LinesEndWithLineFeedsOrCarriageReturnLineFeeds) {
  std::string crlf;
  std::string crOnly;
  for (const std::string& line : validParameterLines()) {
    crlf += line + "\r\n";
    crOnly += line + "\r";
  }
  writeFile("input/parameters.in", crlf);
  Par_t par;
  readParameters(par, "input/parameters.in");
  EXPECT_EQ(par.policyType, "C");
  EXPECT_EQ(par.econ.iBarWeight, 0.7);
  writeFile("input/parameters.in", crOnly);
  EXPECT_FATAL(readParameters(par, "input/parameters.in"),
               "input/parameters.in, line 1: a carriage return alone ends a line; the lines must "
               "end with LF or CR LF");
}

// A FIFO would block the reader and a directory reads as an empty file.
TEST_F(ReadParameters, OnlyRegularFilesAreRead) {
  std::vector<std::string> lines = validParameterLines();
  lines[9] = "gammaFromFile | 1";
  // Both the parameter file and the gamma file are tried, each as a FIFO and as a directory.
  for (const char* path : {"input/parameters.in", "input/gamma.in"}) {
    for (const bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(path) + (fifo ? " as a FIFO" : " as a directory"));
      fs::remove_all("input/parameters.in");
      fs::remove_all("input/gamma.in");
      writeParameters(lines);
      writeFile("input/gamma.in", "2 5\n");
      // The path must be free for mkfifo or create_directory to succeed.
      fs::remove(path);
      if (fifo)
        ASSERT_EQ(mkfifo(path, 0600), 0);
      else
        fs::create_directory(path);
      Par_t par;
      // alarm(10) ends a reader blocked on the FIFO with SIGALRM, so a hang shows as a failed
      // expectation.
      EXPECT_FATAL({
        alarm(10);
        readParameters(par, "input/parameters.in");
      }, std::string(path) + " is not a regular file");
    }
  }
}

TEST_F(ReadParameters, MissingFileIsFatal) {
  Par_t par;
  EXPECT_FATAL(readParameters(par, "input/nothere.in"),
               "Unable to open parameter file: input/nothere.in: No such file or directory");
  writeParameters(validParameterLines());
  // A path through a regular file fails with "Not a directory", and the system's reason ends the
  // line.
  EXPECT_FATAL(readParameters(par, "input/parameters.in/x"),
               "Unable to open parameter file: input/parameters.in/x: Not a directory");
}

struct BadParameterCase {
  int lineNo;
  std::string line;
  std::string message;
};

// Every refused value: the file, its line, the rule and the value as written.
TEST_F(ReadParameters, BadValuesEndTheRunWithOneLine) {
  const std::string file = "input/parameters.in, ";
  // 8 periods is two years of periodsPerYear = 4.
  const std::string tooFewPeriods =
      "line 6: nPeriods must be at least 8 (the yearly moments join four periods, and a standard "
      "deviation needs two years), is ";
  // 22 agents hold 21 wealth variables, one per agent but the last.
  const std::string tooManyAgents =
      "line 15: nAgents must be at most 22 (a grid holds at most 21 wealth variables), is ";
  // Numbers appear as written (-2e0, 0.000e-400), not reformatted. Values that are not finite are
  // not numbers at all: nan, inf, and 1e400, which overflows. Nonzero values below the smallest
  // double read as 0 and the message says so, while 0.000e-400 is exactly 0 and gets no such note.
  // A word of 1 << 20 = 1048576 bytes is cut to 40 characters followed by its length.
  const BadParameterCase cases[] = {
      {18, "a_supply | 1e-9",
       "line 18: Error: a_supply > 0 isn't implemented anymore: a_supply must be at most 1e-10, is 1e-9"},
      {15, "nAgents | 1", "line 15: nAgents must be at least 2, is 1"},
      {15, "nAgents | -3", "line 15: nAgents must be at least 2, is -3"},
      {15, "nAgents | 23", tooManyAgents + "23"},
      {15, "nAgents | 25", tooManyAgents + "25"},
      {2, "level | -1", "line 2: level must not be negative, is -1"},
      {4, "tol | 0", "line 4: tol must be above 0, is 0"},
      {4, "tol | -1e-6", "line 4: tol must be above 0, is -1e-6"},
      {4, "tol | nan", "line 4: nan" + notANumber},
      {4, "tol | 1e400", "line 4: 1e400" + notANumber},
      {5, "initialPolicyMode | 2", "line 5: initialPolicyMode must be 0 or 1, is 2"},
      {5, "initialPolicyMode | -1", "line 5: initialPolicyMode must be 0 or 1, is -1"},
      {6, "nPeriods | 7.9", tooFewPeriods + "7.9"},
      {6, "nPeriods | 5", tooFewPeriods + "5"},
      {6, "nPeriods | -3.7", tooFewPeriods + "-3.7"},
      {6, "nPeriods | nan", "line 6: nan" + notANumber},
      {6, "nPeriods | inf", "line 6: inf" + notANumber},
      {7, "policyType | XYZ", "line 7: Policy Type not legit: it must be C, ABQ or TotInv, is XYZ"},
      {7, "policyType | totInv", "line 7: Policy Type not legit: it must be C, ABQ or TotInv, is totInv"},
      {7, "policyType |  ", "line 7: Policy Type not legit: it must be C, ABQ or TotInv, is empty"},
      {9, "periodsPerYear | 0", "line 9: periodsPerYear must be at least 1, is 0"},
      {9, "periodsPerYear | -4", "line 9: periodsPerYear must be at least 1, is -4"},
      {11, "gamma | 0", "line 11: gamma must be above 0, is 0"},
      {11, "gamma | -2", "line 11: gamma must be above 0, is -2"},
      {11, "gamma | 1", "line 11: a risk aversion of 1 is not supported (the model divides by 1 - gamma)"},
      {11, "gamma | -inf", "line 11: -inf" + notANumber},
      {12, "psi | 0", "line 12: psi must be a non-zero number, is 0"},
      {12, "psi | nan", "line 12: nan" + notANumber},
      {12, "psi | 1", "line 12: psi = 1 gives an inverse elasticity of 1, which is not supported"
                      " (the model divides by 1 - rho)"},
      {13, "betaAnnual | 0", "line 13: betaAnnual must be above 0, is 0"},
      {13, "betaAnnual | -0.96", "line 13: betaAnnual must be above 0, is -0.96"},
      {14, "cbar | NAN", "line 14: NAN" + notANumber},
      {16, "wealthLower | 0.5", "lines 16 and 17: wealthLower must be below wealthUpper, are 0.5 and 0.5"},
      {16, "wealthLower | nan", "line 16: nan" + notANumber},
      {16, "wealthLower | -inf", "line 16: -inf" + notANumber},
      {17, "wealthUpper | infinity", "line 17: infinity" + notANumber},
      {17, "wealthUpper | -2e0", "lines 16 and 17: wealthLower must be below wealthUpper, are -0.5 and -2e0"},
      {18, "a_supply | nan", "line 18: nan" + notANumber},
      {19, "iBarWeight | nan", "line 19: nan" + notANumber},
      // A nonzero value below the smallest double reads as 0, and says so;
      // 5e-324, the smallest, is above 0.
      {4, "tol | 1e-400",
       "line 4: tol must be above 0, is 1e-400, which is below the smallest double and reads as 0"},
      {13, "betaAnnual | 2e-324",
       "line 13: betaAnnual must be above 0, is 2e-324, which is below the smallest double and reads as 0"},
      {4, "tol | 0.000e-400", "line 4: tol must be above 0, is 0.000e-400"},
      // A word of a megabyte is cut in the message.
      {7, "policyType | " + std::string(1 << 20, 'C'),
       "line 7: Policy Type not legit: it must be C, ABQ or TotInv, is " + std::string(40, 'C')
           + "... (1048576 bytes)"},
      {4, "tol | 1" + std::string(1 << 20, 'x'), "line 4: 1" + std::string(39, 'x') + "... (1048577 bytes)" + notANumber},
  };
  for (const BadParameterCase& t : cases) {
    SCOPED_TRACE(t.line);
    writeParametersWith(t.lineNo, t.line);
    Par_t par;
    // The message given here follows the file name and its comma.
    EXPECT_FATAL(readParameters(par, "input/parameters.in"), file + t.message);
  }
}

TEST_F(ReadParameters, ABoxTooWideForADoubleEndsTheRun) {
  std::vector<std::string> lines = validParameterLines();
  // -1e308 and 1e308 are finite, but their distance 2e308 exceeds the largest double, about
  // 1.8e308.
  lines[15] = "wealthLower | -1e308";
  lines[16] = "wealthUpper | 1e308";
  writeParameters(lines);
  Par_t par;
  EXPECT_FATAL(readParameters(par, "input/parameters.in"),
               "input/parameters.in, lines 16 and 17: wealthLower and wealthUpper must be a finite "
               "distance apart, are -1e308 and 1e308");
}

// The analytical moments are taken at wealth 0: a box must hold it, on an
// edge or inside.
TEST_F(ReadParameters, ABoxWithoutWealthZeroEndsTheRun) {
  struct Box {
    const char* lower;
    const char* upper;
    bool holdsZero;
  };
  // 0 may sit on an edge and -0 counts as 0, while 1e-300 to 1 misses 0 however small the gap.
  const Box boxes[] = {
      {"0.5", "1.5", false}, {"-1.5", "-0.5", false}, {"1e-300", "1", false}, {"-1", "-1e-300", false},
      {"0", "1", true},      {"-1", "0", true},       {"-0", "0.5", true},    {"-1e-300", "1e-300", true},
  };
  for (const Box& box : boxes) {
    SCOPED_TRACE(std::string(box.lower) + " " + box.upper);
    std::vector<std::string> lines = validParameterLines();
    lines[15] = std::string("wealthLower | ") + box.lower;
    lines[16] = std::string("wealthUpper | ") + box.upper;
    writeParameters(lines);
    Par_t par;
    if (box.holdsZero) {
      readParameters(par, "input/parameters.in");
      // The upper bound is kept exactly as read.
      EXPECT_EQ(par.econ.wealthUpper, std::strtod(box.upper, nullptr));
    } else {
      EXPECT_FATAL(readParameters(par, "input/parameters.in"),
                   "input/parameters.in, lines 16 and 17: wealthLower and wealthUpper must hold wealth 0 "
                   "between them, where the analytical moments are taken and the simulation starts, are "
                       + std::string(box.lower) + " and " + box.upper);
    }
  }
}

// Values that the readers would cut or that no memory holds: the whole line
// of each, exactly.
TEST_F(ReadParameters, OutOfRangeValuesEndTheRunWithTheirOwnLine) {
  struct Case {
    int lineNo;
    std::string line;
    std::string message;
  };
  const std::string file = "input/parameters.in, line ";
  // The range of a 32-bit int; 4294967297 = 2^32 + 1 must be refused instead of being cut down to
  // fit.
  const std::string intRange = " does not fit an integer (-2147483648 to 2147483647)";
  // The sizes fit 96 bytes per period: 44739242 × 96 = 4294967232 is just below 4 GiB =
  // 4294967296, and 2e9 × 96 bytes is about 179 GiB.
  const std::string seriesBudget = " for the simulated series, more than the budget of 4 GiB (at most 44739242 periods)";
  // 44739243.5 is refused because dropping its fraction leaves 44739243, already one over the
  // limit. Level 21 in one dimension (2 agents) gives 2^21 + 1 = 2097153 points against the budget
  // 2^20 + 1 = 1048577.
  const Case cases[] = {
      {2, "level | 4294967297", file + "2: 4294967297" + intRange},
      {3, "maxIter | 4294967296", file + "3: 4294967296" + intRange},
      {5, "initialPolicyMode | -2147483649", file + "5: -2147483649" + intRange},
      {15, "nAgents | 99999999999999999999 ", file + "15: 99999999999999999999" + intRange},
      {8, "cleanUp | 2147483648", file + "8: 2147483648" + intRange},
      {6, "nPeriods | 2e9", file + "6: nPeriods 2e9 needs about 179 GiB" + seriesBudget},
      {6, "nPeriods | 44739243", file + "6: nPeriods 44739243 needs about 4 GiB" + seriesBudget},
      {6, "nPeriods | 44739243.5", file + "6: nPeriods 44739243.5 needs about 4 GiB" + seriesBudget},
      {6, "nPeriods | 2147483648", file + "6: nPeriods 2147483648 needs about 192 GiB" + seriesBudget},
      {6, "nPeriods | 99999999999", file + "6: nPeriods 99999999999 needs about 8.94e+03 GiB" + seriesBudget},
      {6, "nPeriods | 1e300", file + "6: nPeriods 1e300 needs about 8.94e+292 GiB" + seriesBudget},
      {2, "level | 21",
       "input/parameters.in, lines 2 and 15 (level 21, 2 agents): a grid of dimension 1 and level "
       "21 has 2097153 points, more than the budget of 1048577"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.line);
    writeParametersWith(t.lineNo, t.line);
    Par_t par;
    EXPECT_DEATH_SAYING(readParameters(par, "input/parameters.in"), fatalLine(t.message));
  }
}

TEST_F(ReadParameters, TheLargestValuesWithinTheBudgetsPass) {
  // The edge of each budget passes: 44739242 periods (44739242.9 drops to it), the minimum 8 (and
  // 8.5), and the smallest subnormal tol 4.9e-324. Level 16 passes too, as does every int for
  // maxIter, 0 and negative values included.
  const ParameterLineCase cases[] = {
      {6, "nPeriods | 44739242", 44739242, ""}, {6, "nPeriods | 44739242.9", 44739242, ""},
      {6, "nPeriods | 8", 8, ""},               {6, "nPeriods | 8.5", 8, ""},
      {4, "tol | 4.9e-324", 4.9e-324, ""},        {4, "tol | 1e-310", 1e-310, ""},
      {2, "level | 16", 16, ""},                     {3, "maxIter | 2147483647", 2147483647, ""},
      {3, "maxIter | 0", 0, ""},                {3, "maxIter | -2147483648", -2147483648.0, ""},
  };
  for (const ParameterLineCase& t : cases) {
    SCOPED_TRACE(t.line);
    writeParametersWith(t.lineNo, t.line);
    Par_t par;
    readParameters(par, "input/parameters.in");
    EXPECT_EQ(fieldOfLine(par, t.lineNo), t.value);
  }
}

// The shock states are counted from the chain's lines as the generator
// script builds the chain: growth factors times rows of idiosyncratic shocks.
TEST_F(ReadParameters, CountsTheShockStatesOfLines20To23) {
  struct Case {
    const char* growth;
    const char* transitions;
    const char* shocks;
    int states;
  };
  const Case cases[] = {
      {"growth | 0.98 1.03", "aggregate | 0.9 0.1 0.5 0.5", "idiosyncratic shocks | 0 0", 2},
      {"growth | 1.01", "aggregate | 1", "idiosyncratic shocks | 0.1 -0.1; -0.1 0.1; 0 0", 3},
      {"growth | 0.98 1 1.03 # worst to best", "aggregate | 1 0 0 0 1 0 0 0 1",
       "idiosyncratic shocks | 0.1 -0.1; -0.1 0.1", 6},
      {"growth | 0.98 1.03 infinite horizon", "aggregate | 0.9 0.1 0.5 0.5", "idiosyncratic shocks | 0 0", 2},
      // Line 21 does not fit line 20: the script that reads it refuses it.
      {"growth | 0.98 1 1.03", "aggregate | 0.9 0.1 0.5 0.5", "idiosyncratic shocks | 0 0", 3},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.growth);
    std::vector<std::string> lines = validParameterLines();
    lines[19] = t.growth;
    lines[20] = t.transitions;
    lines[21] = t.shocks;
    writeParameters(lines);
    Par_t par;
    readParameters(par, "input/parameters.in");
    EXPECT_EQ(par.econ.nShocks, t.states);
  }
}

// A budget names the parameter lines that set it, before any script runs.
TEST_F(ReadParameters, BudgetsAndChainLinesBlameTheirLines) {
  std::string manyGrowthFactors = "growth |";
  // For 9460 states, six 9460 × 9460 matrices at 8 bytes an entry take 4295596800 bytes, just over
  // 2^32; 9459 states take 4294688688, just under.
  for (int k = 0; k < 9460; ++k) manyGrowthFactors += " 1";
  const ParameterLineCase cases[] = {
      {20, manyGrowthFactors, 0,
       "input/parameters.in, lines 20 to 23: 9460 shock states need six 9460 x 9460 matrices "
       "(transitions, payoffs and the moments' powers), about 4 GiB, more than the budget of 4 GiB "
       "(at most 9459 shock states)"},
      {22, "idiosyncratic shocks 0 0", 0, "input/parameters.in, line 22: no \"|\" before the value"},
      {20, "growth | 0.98 1.0x", 0,
       "input/parameters.in, line 20: 1.0x is not a number (a number is a finite decimal real that "
       "ends at white space or at the end of the line)"},
  };
  for (const ParameterLineCase& t : cases) {
    // Keeps the trace short for the line of 9460 factors.
    SCOPED_TRACE(t.line.substr(0, 40));
    writeParametersWith(t.lineNo, t.line);
    Par_t par;
    EXPECT_FATAL(readParameters(par, "input/parameters.in"), t.message);
  }
  std::vector<std::string> lines = validParameterLines();
  lines[1] = "level | 16";
  // 32 growth factors × 1 row give 32 shock states. At level 16 a one-dimensional grid has 2^16 +
  // 1 = 65537 points, and the message counts 384 = 32 × 12 policies.
  lines[19] = "growth | 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1";
  writeParameters(lines);
  Par_t par;
  EXPECT_FATAL(readParameters(par, "input/parameters.in"),
               "input/parameters.in, lines 2 and 15: 32 shock states with 2 agents at level 16 give 384 "
               "policies of 65537 grid points, about 72 GiB in all, more than the budget of 8 GiB");
  lines.resize(21);
  writeParameters(lines);
  EXPECT_FATAL(readParameters(par, "input/parameters.in"),
               "input/parameters.in, line 22: missing; the shock states are counted from lines 20 to 23");
}

// The chain's lines are checked before the scripts run: a line 20 that line
// 21 shows short, and the shock states the moments need, name their lines.
TEST_F(ReadParameters, ShortChainLinesAndTooFewShockStatesNameTheirLines) {
  struct Case {
    std::vector<std::pair<int, std::string> > changes;
    std::string message;  // empty: the file passes
  };
  const std::string fromFile = "gammaFromFile | 1";
  const Case cases[] = {
      {{{20, "growth | 0.982"}}, "line 20: 1 growth factor, but the transition matrix of line 21 is 2 x 2"},
      {{{20, "growth | 0.98 high"}}, "line 20: high" + notANumber},
      {{{20, "growth | # none"}}, "line 20: #" + notANumber},
      {{{20, "growth | 0.98 1.03 worst to best"}}, ""},
      {{{20, "growth | 1.01"}, {21, "aggregate | 1"}},
       "lines 20 to 23: 1 shock state; the wealth boundaries of the moments need at least 2"},
      {{{10, fromFile}, {15, "nAgents | 4"}, {22, "shocks | 0 0 0 0"}},
       "lines 20 to 23: 2 shock states; with the risk aversions of input/gamma.in (line 10) the wealth "
       "boundaries of the moments need at least nAgents - 1 = 3"},
      {{{10, fromFile}, {20, "growth | 1.01"}, {21, "aggregate | 1"}}, ""},
      {{{21, "aggregate | 0.9 0.1\r0.5 0.5"}},
       "line 21: a carriage return alone ends a line; the lines must end with LF or CR LF"},
      {{{23, "idiosyncratic transition | 1\rmore"}},
       "line 23: a carriage return alone ends a line; the lines must end with LF or CR LF"},
  };
  // The last line read, line 23, ended by a carriage return alone at the end of the file.
  {
    std::vector<std::string> lines = validParameterLines();
    lines.resize(23);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    // The final LF becomes CR, so the file ends in a lone carriage return.
    text.back() = '\r';
    writeFile("input/parameters.in", text);
    Par_t par;
    EXPECT_FATAL(readParameters(par, "input/parameters.in"),
                 "input/parameters.in, line 23: a carriage return alone ends a line; the lines must end with LF "
                 "or CR LF");
  }
  // The count is refused before the risk aversions are read.
  writeFile("input/gamma.in", "4 4\n");
  for (const Case& t : cases) {
    SCOPED_TRACE(t.changes.front().second);
    std::vector<std::string> lines = validParameterLines();
    // Changes are given by line number and stored at index line - 1.
    for (const auto& change : t.changes) lines[change.first - 1] = change.second;
    writeParameters(lines);
    Par_t par;
    if (t.message.empty()) {
      readParameters(par, "input/parameters.in");
      continue;
    }
    EXPECT_FATAL(readParameters(par, "input/parameters.in"), "input/parameters.in, " + t.message);
  }
}

TEST_F(ReadParameters, AShortFileEndsTheRunOnItsFirstMissingLine) {
  // With kept lines, line kept + 1 is the first missing, and the message reports kept lines of the
  // 19 read.
  for (int kept : {0, 10, 18}) {
    SCOPED_TRACE(kept);
    std::vector<std::string> lines = validParameterLines();
    lines.resize(kept);
    writeParameters(lines);
    Par_t par;
    EXPECT_FATAL(readParameters(par, "input/parameters.in"),
                 "input/parameters.in, line " + std::to_string(kept + 1)
                     + ": missing; korvat reads 19 lines, the file has " + std::to_string(kept));
  }
}

// 22 agents at level 0 pass, and the grid of their policies can be built:
// the limit on line 15 is what the grids hold.
TEST_F(ReadParameters, TheMostAgentsTheGridsHoldPass) {
  std::vector<std::string> lines = validParameterLines();
  lines[1] = "level | 0";
  lines[14] = "nAgents | 22";
  writeParameters(lines);
  Par_t par;
  readParameters(par, "input/parameters.in");
  vmat<double> box(par.econ.nAgents - 1, 2, 0.0);
  for (int j = 0; j < par.econ.nAgents - 1; ++j) {
    box(j, 0) = par.econ.wealthLower;
    box(j, 1) = par.econ.wealthUpper;
  }
  // The box has nAgents - 1 = 21 rows, and the grid built over it reports dimension 21.
  const Smolyak policy(zerofun, par.econ.nAgents - 1, par.level, box, true, "constant");
  EXPECT_EQ(policy.getD(), 21);
}

struct BadGammaCase {
  const char* content;
  const char* message;
};

TEST_F(ReadParameters, BadGammaFilesEndTheRun) {
  std::vector<std::string> lines = validParameterLines();
  lines[9] = "gammaFromFile | 1";
  lines[14] = "nAgents | 3";
  writeParameters(lines);
  const BadGammaCase cases[] = {
      {"2 5\n", "input/gamma.in: holds 2 numbers, needs 3 (one per agent)"},
      {"2 5 10 7\n", "input/gamma.in: holds 4 numbers, needs 3 (one per agent)"},
      {"2 8x 10\n", "input/gamma.in, line 1: 8x is not a number"},
      {"2\n5O 10\n", "input/gamma.in, line 2: 5O is not a number"},
      {"2 5 0x1.4p3\n", "input/gamma.in, line 1: 0x1.4p3 is not a number"},
      {"2 5 inf\n", "input/gamma.in, line 1: inf is not a number"},
      {"2 5\n\ninformation\n", "input/gamma.in, line 3: information is not a number"},
      {"2 1 10\n", "input/gamma.in: a risk aversion of 1 is not supported"},
      {"2 -5 10\n", "input/gamma.in: the risk aversion of agent 1 must be above 0, is -5"},
      {"0 5 10\n", "input/gamma.in: the risk aversion of agent 0 must be above 0, is 0"},
      {"2 5 -1e-3\n", "input/gamma.in: the risk aversion of agent 2 must be above 0, is -0.001"},
      {"2\n 5 1e-400\n",
       "input/gamma.in: the risk aversion of agent 2 must be above 0, is 1e-400, which is below the smallest "
       "double and reads as 0"},
      {"2 8 4\r", "input/gamma.in, line 1: a carriage return alone ends a line; the lines must end with LF or CR LF"},
  };
  for (const BadGammaCase& t : cases) {
    SCOPED_TRACE(t.content);
    writeFile("input/gamma.in", t.content);
    Par_t par;
    EXPECT_DEATH_SAYING(readParameters(par, "input/parameters.in"), literalPattern(t.message));
  }
}

// A word that does not start as a number ends the list, as a comment does,
// once every agent has its risk aversion.
TEST_F(ReadParameters, AWordAfterOneRiskAversionPerAgentEndsTheList) {
  std::vector<std::string> lines = validParameterLines();
  lines[9] = "gammaFromFile | 1";
  lines[14] = "nAgents | 3";
  writeParameters(lines);
  // inf, a word starting with "inf", and nan are refused inside the list, but here they come after
  // the third agent's value, across lines too, so they end it.
  for (const char* text : {"2 5 10 inf\n", "2 5 10 information on the agents\n", "2\n5\n10\nnan 7\n"}) {
    SCOPED_TRACE(text);
    writeFile("input/gamma.in", text);
    Par_t par;
    readParameters(par, "input/parameters.in");
    ASSERT_EQ(par.econ.gamma.size(), 3u);
    EXPECT_EQ(par.econ.gamma(2), 10.0);
  }
}

// With the risk aversions from input/gamma.in, line 11 only needs to be a number.
TEST_F(ReadParameters, AnUnusedRiskAversionOnLine11Passes) {
  std::vector<std::string> lines = validParameterLines();
  lines[9] = "gammaFromFile | 1";
  for (const char* gamma : {"gamma | -3", "gamma | 1", "gamma | 0"}) {
    SCOPED_TRACE(gamma);
    lines[10] = gamma;
    writeParameters(lines);
    writeFile("input/gamma.in", "2 5\n");
    Par_t par;
    readParameters(par, "input/parameters.in");
    EXPECT_EQ(par.econ.gamma(1), 5.0);
  }
}

TEST_F(ReadParameters, MissingGammaFileEndsTheRun) {
  writeParametersWith(10, "gammaFromFile | 1");
  Par_t par;
  EXPECT_FATAL(readParameters(par, "input/parameters.in"),
               "input/gamma.in: cannot be opened: No such file or directory");
}

// ---------------------------------------------------------------- setParameters

// A filled parameter record as readParameters leaves it.
Par_t readValidParameters(int nAgents, double aSupply, const char* growth = "growth | 0.98 1.03") {
  std::vector<std::string> lines = validParameterLines();
  lines[19] = growth;
  lines[14] = "nAgents | " + std::to_string(nAgents);
  lines[17] = "a_supply | " + std::to_string(aSupply);
  writeParameters(lines);
  Par_t par;
  readParameters(par, "input/parameters.in");
  return par;
}

// The chain files, and one-agent values of 1 (one per row of the shock matrix).
void writeShockProcess(const std::string& shock, const std::string& trans, const std::string& pa,
                       const std::string& pb) {
  // One value of 1 per LF in the shock text, so each shock row must end with LF for the counts to
  // match; "1 0 0\n1 0 0\n" gives "1\n1\n".
  std::string values;
  for (char c : shock)
    if (c == '\n') values += "1\n";
  writeFile("output/lucasOneAgent_V.in", values);
  writeFile("output/shockMatrix.in", shock);
  writeFile("output/transMatrix.in", trans);
  writeFile("output/p_a.in", pa);
  writeFile("output/p_b.in", pb);
}

using SetParameters = InTempDir;

TEST_F(SetParameters, SlicesTheShockMatrix) {
  // Four growth factors with one idiosyncratic row give the four shock states that the shock file
  // below holds.
  Par_t par = readValidParameters(2, 0.0, "growth | 1.01 0.99 1.02 0.98");
  const std::string square4 = "0.25 0.25 0.25 0.25\n0.1 0.2 0.3 0.4\n1 0 0 0\n0 0 0.5 0.5\n";
  const std::string payoffs = "0.25 0.25 0.25 0.25\n0.1 0.2 0.3 0.4\n1 2 3 4\n5 6 0.5 0.5\n";
  // The columns are growth, then one shock per agent; the fourth column, 9, lies beyond 1 +
  // nAgents = 3 and is ignored.
  writeShockProcess("1.01 0.1 -0.1 9\n0.99 -0.2 0.2 9\n1.02 0 0.05 9\n0.98 0.3 -0.3 9\n", square4,
                    payoffs, payoffs);
  setParameters(par);
  const double growth[] = {1.01, 0.99, 1.02, 0.98};
  const double idio[][2] = {{0.1, -0.1}, {-0.2, 0.2}, {0, 0.05}, {0.3, -0.3}};
  ASSERT_EQ(par.econ.nShocks, 4);
  ASSERT_EQ(par.sspa.g.size(), 4u);
  ASSERT_EQ(par.sspa.y.getNRows(), 4);
  ASSERT_EQ(par.sspa.y.getNCols(), 2);
  ASSERT_EQ(par.sspa.idio.getNCols(), 2);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(par.sspa.g(s), growth[s]);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(par.sspa.idio(s, i), idio[s][i]);
      // The endowment is 1 plus the agent's shock, for example 1 + 0.05 for agent 1 in state 2.
      EXPECT_EQ(par.sspa.y(s, i), 1.0 + idio[s][i]);
    }
  }
  // T is indexed (from, to), so row 1, column 3 of square4 is 0.4; p_a and p_b are taken from
  // their rows the same way.
  EXPECT_EQ(par.sspa.T(1, 3), 0.4);
  EXPECT_EQ(par.sspa.p_a(3, 2), 0.5);
  EXPECT_EQ(par.sspa.p_b(2, 0), 1.0);
}

TEST_F(SetParameters, PreparesBoxesAndStartVectors) {
  // Three agents and a_supply -0.3 give two wealth variables per box.
  Par_t par = readValidParameters(3, -0.3);
  writeShockProcess("1 0.1 0 -0.1\n1 -0.1 0 0.1\n", "0.5 0.5\n0.5 0.5\n", "1 1\n1 1\n",
                    "1 1\n1 1\n");
  setParameters(par);
  const double meanBeta = std::pow(0.96, 0.25);
  // Per state: the stock share -0.3 / 3 = -0.1 and 0, repeated for the two wealth variables, then
  // the per-period beta 0.96^(1/4) twice.
  const double x0[] = {-0.1, 0, -0.1, 0, meanBeta, meanBeta};
  ASSERT_EQ(par.sspa.domain.size(), 2u);
  ASSERT_EQ(par.sspa.x0.size(), 2u);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(par.sspa.domain(s).getNRows(), 2);
    ASSERT_EQ(par.sspa.domain(s).getNCols(), 2);
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(par.sspa.domain(s)(j, 0), -0.5);
      EXPECT_EQ(par.sspa.domain(s)(j, 1), 0.5);
    }
    ASSERT_EQ(par.sspa.x0(s).size(), 6u);
    // EXPECT_DOUBLE_EQ, since the beta entries come from pow and the shares from a division.
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(par.sspa.x0(s)(k), x0[k]);
  }
}

// One number right-aligned in a field of 16 characters.
std::string field(const std::string& number) { return std::string(16 - number.size(), ' ') + number; }

TEST_F(SetParameters, WritesTheShockSummary) {
  Par_t par = readValidParameters(2, 0.0);
  writeShockProcess("1.01 0.1 -0.1\n0.99 -0.2 0.2\n", "0.9 0.1\n0.5 0.5\n", "1.5 0.5\n2 1.25\n",
                    "1.02 1.02\n1.02 1.02\n");
  setParameters(par);
  // Each block is a header, its rows of 16-wide fields and three blank lines, the last block
  // without them: 6 + 6 + 5 + 6 + 3 = 26 LFs. y shows 1 plus the shock: 1.1 and 0.9, then 0.8 and
  // 1.2.
  const std::string expected =
      "Par.sspa.p_a\n" + field("1.5") + field("0.5") + "\n" + field("2") + field("1.25") +
      "\n\n\n\n"
      "Par.sspa.p_b\n" + field("1.02") + field("1.02") + "\n" + field("1.02") + field("1.02") +
      "\n\n\n\n"
      "Par.sspa.g\n" + field("1.01") + field("0.99") + "\n\n\n\n"
      "Par.sspa.y\n" + field("1.1") + field("0.9") + "\n" + field("0.8") + field("1.2") +
      "\n\n\n\n"
      "Par.sspa.T\n" + field("0.9") + field("0.1") + "\n" + field("0.5") + field("0.5") + "\n";
  const std::string written = readFile("output/shocks.out");
  EXPECT_EQ(written, expected);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 26);
}

struct BadShockCase {
  const char* what;
  const char* shock;
  const char* trans;
  const char* pa;
  const char* pb;
  const char* message;
};

TEST_F(SetParameters, BadShockProcessesEndTheRunWithOneLine) {
  const char* ok = "1 1\n1 1\n";
  const char* trans = "0.9 0.1\n0.5 0.5\n";
  const char* shock = "1 0 0\n1 0 0\n";
  // Each case holds one fault; the expected shapes come from the two shock states and two agents.
  const BadShockCase cases[] = {
      {"too few shock columns", "1 0\n1 0\n", trans, ok, ok,
       "output/shockMatrix.in: needs 1 + nAgents = 3 columns (growth, then one endowment shock per "
       "agent), has 2"},
      {"transition matrix not square", shock, "0.9 0.1 0\n0.5 0.5 0\n", ok, ok,
       "output/transMatrix.in: must be 2 x 2 (one row and column per shock state), is 2 x 3"},
      {"transition matrix too short", shock, "1 0\n", ok, ok,
       "output/transMatrix.in: must be 2 x 2 (one row and column per shock state), is 1 x 2"},
      {"stock payoffs too small", shock, trans, "1\n1\n", ok,
       "output/p_a.in: must be 2 x 2 (one row and column per shock state), is 2 x 1"},
      {"bond payoffs too large", shock, trans, ok, "1 1\n1 1\n1 1\n",
       "output/p_b.in: must be 2 x 2 (one row and column per shock state), is 3 x 2"},
      {"negative probability", shock, "1.1 -0.1\n0.5 0.5\n", ok, ok,
       "output/transMatrix.in, line 1: holds a negative probability"},
      {"row sum off", shock, "0.9 0.1\n0.5 0.49\n", ok, ok,
       "output/transMatrix.in, line 2: does not sum to 1"},
  };
  for (const BadShockCase& t : cases) {
    SCOPED_TRACE(t.what);
    Par_t par = readValidParameters(2, 0.0);
    writeShockProcess(t.shock, t.trans, t.pa, t.pb);
    // literalPattern matches the message as text inside the fatal output.
    EXPECT_DEATH_SAYING(setParameters(par), literalPattern(t.message));
  }
}

// Chain files as another program or a hand may leave them: a good set with
// one file replaced, and the one line that names that file and its row.
struct ChainFault {
  const char* what;
  const char* file;
  std::string content;
  std::string message;
};

void writeGoodChainWith(const ChainFault& fault) {
  // All four chain files and the value file are written good first, then the fault's file replaces
  // one of them.
  writeShockProcess("1.01 0.1 -0.1\n0.99 -0.1 0.1\n", "0.9 0.1\n0.5 0.5\n", "1 1\n1 1\n",
                    "1 1\n1 1\n");
  writeFile(fault.file, fault.content);
}

std::string shockRows(int rows) {
  // Rows with growth 1 and no idiosyncratic shocks, to vary only the number of states.
  std::string text;
  for (int s = 0; s < rows; ++s) text += "1 0 0\n";
  return text;
}

TEST_F(SetParameters, ChainFilesAreCheckedWhoeverWroteThem) {
  const char* shock = "output/shockMatrix.in";
  const char* trans = "output/transMatrix.in";
  // An endowment of 1 + -1 = 0 is not above cbar 0. A row sum off by 2e-8 is refused, while
  // RowSumsWithinRoundingPass accepts 3e-10. The size cap is 128 bytes per number plus 4096, 4 ×
  // 128 + 4096 = 4608 for 2 × 2, and 8 bytes of matrix plus 4601 LFs make 4609. -0.0e-999 is
  // exactly -0 and gets no underflow note, while 2e-324 lies below the smallest double 4.9e-324
  // and gets one.
  const ChainFault faults[] = {
      {"growth factor 0", shock, "1.01 0 0\n0 0 0\n",
       "output/shockMatrix.in, line 2: the growth factor must be above 0, is 0"},
      {"negative growth factor", shock, "-1.02 0 0\n1 0 0\n",
       "output/shockMatrix.in, line 1: the growth factor must be above 0, is -1.02"},
      {"endowment 0 with cbar 0", shock, "1 0 -1\n1 0 0\n",
       "output/shockMatrix.in, line 1: the endowment of agent 1, 1 + -1, must be above cbar 0"},
      {"negative endowment", shock, "1 0 0\n1 -1.5 0.2\n",
       "output/shockMatrix.in, line 2: the endowment of agent 0, 1 + -1.5, must be above cbar 0"},
      {"nan", shock, "1 0 nan\n1 0 0\n",
       "output/shockMatrix.in, line 1: nan" + notANumber},
      {"a number beyond the doubles", shock, "1 0 0\n1 0 1e400\n",
       "output/shockMatrix.in, line 2: 1e400" + notANumber},
      {"a number cut by a letter", shock, "1 0 0\n1 0.5x 0\n",
       "output/shockMatrix.in, line 2: 0.5x" + notANumber},
      {"a ragged shock matrix", shock, "1 0 0\n1 0\n",
       "output/shockMatrix.in, line 2: holds 2 numbers, line 1 holds 3"},
      {"a stray word on line 1", shock, "1.01 x 0\n0.99 0 0\n",
       "output/shockMatrix.in, line 1: x" + notANumber},
      {"a word where a row needs a number", shock, "1.01 0 #\n0.99 0 #\n",
       "output/shockMatrix.in, line 1: #" + notANumber},
      {"a word first", "output/p_b.in", "\n  one 1\n1 1\n", "output/p_b.in, line 2: one" + notANumber},
      {"a comment glued to a row", trans, "0.9 0.1\n0.5 0.5# even\n",
       "output/transMatrix.in, line 2: 0.5#" + notANumber},
      {"an infinite probability", trans, "0.9 0.1\n0.5 inf\n",
       "output/transMatrix.in, line 2: inf" + notANumber},
      {"a hexadecimal probability", trans, "0.9 0.1\n0x1p-1 0.5\n",
       "output/transMatrix.in, line 2: 0x1p-1" + notANumber},
      {"a row off by 2e-8", trans, "0.9 0.1\n0.5 0.50000002\n",
       "output/transMatrix.in, line 2: does not sum to 1"},
      {"a row after the blank line", trans, "0.9 0.1\n0.5 0.5\n\n0.5 0.5\n",
       "output/transMatrix.in, line 4: follows the blank line that ends the matrix, but is not blank"},
      {"a blank line first", "output/p_a.in", "\n1 1\n1 1\n",
       "output/p_a.in: no matrix row before the first blank line"},
      {"one number short", "output/p_a.in", "1 1\n1\n",
       "output/p_a.in, line 2: holds 1 number, line 1 holds 2"},
      {"one number too many", "output/p_a.in", "1 1\n1 1 1\n",
       "output/p_a.in, line 2: holds 3 numbers, line 1 holds 2"},
      {"larger than 2 x 2 numbers can take", "output/p_b.in", "1 1\n1 1\n" + std::string(4601, '\n'),
       "output/p_b.in: 4609 bytes, more than 2 x 2 numbers can take (at most 4608 bytes)"},
      {"more shock states than the parameter file gives", shock, shockRows(3),
       "output/shockMatrix.in: has 3 shock states, lines 20 to 23 of the parameter file give 2"},
      {"fewer shock states than the parameter file gives", shock, shockRows(1),
       "output/shockMatrix.in: has 1 shock state, lines 20 to 23 of the parameter file give 2"},
      {"a stock payoff of 0", "output/p_a.in", "0 1\n1 1\n",
       "output/p_a.in, line 1: the payoff on the transition to shock state 0 must be above 0, is 0"},
      {"a negative bond payoff", "output/p_b.in", "1 1\n1 -0.5\n",
       "output/p_b.in, line 2: the payoff on the transition to shock state 1 must be above 0, is -0.5"},
      {"lines ended by a carriage return alone", trans, "0.9 0.1\r0.5 0.5\r",
       "output/transMatrix.in, line 1: a carriage return alone ends a line; the lines must end with LF or CR LF"},
      {"a carriage return alone after the matrix", "output/p_a.in", "1 1\n1 1\n\n \r \n",
       "output/p_a.in, line 4: a carriage return alone ends a line; the lines must end with LF or CR LF"},
      {"a carriage return alone ending the file", "output/p_a.in", "1 1\r\n1 1\r",
       "output/p_a.in, line 2: a carriage return alone ends a line; the lines must end with LF or CR LF"},
      {"a carriage return alone ending a blank last line", "output/p_b.in", "1 1\n1 1\n\r",
       "output/p_b.in, line 3: a carriage return alone ends a line; the lines must end with LF or CR LF"},
      {"a stock payoff below the smallest double", "output/p_a.in", "1 1\n1  1e-400\n",
       "output/p_a.in, line 2: the payoff on the transition to shock state 1 must be above 0, is 1e-400, which is "
       "below the smallest double and reads as 0"},
      {"a growth factor of minus 0 with an exponent", shock, "1.01 0 0\n-0.0e-999 0 0\n",
       "output/shockMatrix.in, line 2: the growth factor must be above 0, is -0"},
      {"a growth factor below the smallest double", shock, "1.01 0 0\n2e-324 0 0\n",
       "output/shockMatrix.in, line 2: the growth factor must be above 0, is 2e-324, which is below the smallest "
       "double and reads as 0"},
  };
  for (const ChainFault& t : faults) {
    SCOPED_TRACE(t.what);
    Par_t par = readValidParameters(2, 0.0);
    writeGoodChainWith(t);
    EXPECT_FATAL(setParameters(par), t.message);
  }
}

TEST_F(SetParameters, BlankLinesAfterTheMatrixAndSpareColumnsPass) {
  Par_t par = readValidParameters(2, 0.0);
  // Accepted: CRLF lines, blank and white-space lines after the transition matrix, blank lines
  // after p_a, p_b without a final LF, and a fourth shock column beyond 1 + nAgents.
  writeShockProcess("1.01 0.1 -0.1 -7\n0.99 -0.1 0.1 -7\n", "0.9 0.1\r\n0.5 0.5\r\n\r\n  \n\t\n",
                    "1 1\n1 1\n\n\n", "1 1\n1 1");
  setParameters(par);
  EXPECT_EQ(par.econ.nShocks, 2);
  EXPECT_EQ(par.sspa.T(1, 0), 0.5);
  EXPECT_EQ(par.sspa.y(1, 1), 1.1);
}

// A word that follows a full row is a comment.
TEST_F(SetParameters, WordsAfterFullRowsAreComments) {
  Par_t par = readValidParameters(2, 0.0);
  // nan and inf after a full row of p_a are comments, though inside a row they are refused.
  writeShockProcess("1.01 0.1 -0.1 state 0\n0.99 -0.1 0.1 state 1\n", "0.9 0.1 # from 0\n0.5 0.5 # from 1\n",
                    "1 1 nan\n1 1 inf\n", "1 1\n1 1\n");
  setParameters(par);
  EXPECT_EQ(par.sspa.T(1, 0), 0.5);
  // p_a keeps two columns, since the trailing words add none.
  EXPECT_EQ(par.sspa.p_a.getNCols(), 2);
  EXPECT_EQ(par.sspa.y(1, 1), 1.1);
}

// Every chain file may take 128 bytes per number of its shape, the shock
// states of lines 20 to 23 times 1 + nAgents or times themselves, and 4096
// more; a sparse file beyond that is refused unread.
TEST_F(SetParameters, AHugeChainFileIsRefusedFromItsSize) {
  // 300 << 20 = 314572800 bytes; the shock matrix is capped at 6 × 128 + 4096 = 4864 bytes and the
  // square files at 4608.
  const std::string more = ": 314572800 bytes, more than ";
  const std::pair<const char*, std::string> files[] = {
      {"output/shockMatrix.in", "output/shockMatrix.in" + more + "2 x 3 numbers can take (at most 4864 bytes)"},
      {"output/transMatrix.in", "output/transMatrix.in" + more + "2 x 2 numbers can take (at most 4608 bytes)"},
      {"output/p_a.in", "output/p_a.in" + more + "2 x 2 numbers can take (at most 4608 bytes)"},
      {"output/p_b.in", "output/p_b.in" + more + "2 x 2 numbers can take (at most 4608 bytes)"},
  };
  for (const auto& t : files) {
    SCOPED_TRACE(t.first);
    Par_t par = readValidParameters(2, 0.0);
    writeShockProcess("1 0 0\n1 0 0\n", "0.5 0.5\n0.5 0.5\n", "1 1\n1 1\n", "1 1\n1 1\n");
    // Grows the file to 300 MiB without writing its bytes.
    fs::resize_file(t.first, 300 << 20);
    EXPECT_FATAL(setParameters(par), t.second);
  }
}

// Opening a FIFO blocks until a writer comes, so the alarm ends a run that
// opens one and the test fails instead of hanging.
TEST_F(SetParameters, OnlyRegularFilesAreRead) {
  const char* const files[] = {"output/shockMatrix.in", "output/transMatrix.in", "output/p_a.in",
                               "output/p_b.in"};
  for (const char* file : files) {
    for (const bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(file) + (fifo ? " as a FIFO" : " as a directory"));
      Par_t par = readValidParameters(2, 0.0);
      // Removes all four, so a FIFO or directory left by the previous case is gone before the good
      // files are written.
      for (const char* earlier : files) fs::remove_all(earlier);
      writeShockProcess("1 0 0\n1 0 0\n", "0.5 0.5\n0.5 0.5\n", "1 1\n1 1\n", "1 1\n1 1\n");
      fs::remove(file);
      if (fifo)
        ASSERT_EQ(mkfifo(file, 0600), 0);
      else
        fs::create_directory(file);
      EXPECT_FATAL(
          {
            alarm(10);
            setParameters(par);
          },
          std::string(file) + " is not a regular file");
    }
  }
}

// The scripts hold each factor of the chain to 1e-10, so a row of their
// product may be off by the sum of two such errors.
TEST_F(SetParameters, RowSumsWithinRoundingPass) {
  // Row sums of 1.00000000005 and 1.0000000003 both pass, while 1.00000002 is refused in
  // ChainFilesAreCheckedWhoeverWroteThem.
  for (const char* trans : {"0.7 0.30000000005\n0.1 0.9\n", "0.7 0.3000000003\n0.1 0.9\n"}) {
    SCOPED_TRACE(trans);
    Par_t par = readValidParameters(2, 0.0);
    writeShockProcess("1 0 0\n1 0 0\n", trans, "1 1\n1 1\n", "1 1\n1 1\n");
    setParameters(par);
    EXPECT_EQ(par.econ.nShocks, 2);
  }
}

// A chain file that cannot be opened is refused with the system's reason.
TEST_F(SetParameters, AChainFileThatCannotBeOpenedIsNamedWithTheReason) {
  const std::vector<std::pair<std::function<void()>, std::string> > rows = {
      {[] { fs::remove("output/p_b.in"); }, "output/p_b.in: cannot be opened: No such file or directory"},
      {[] {
         fs::remove("output/transMatrix.in");
         // The link points to itself, so opening it fails with "Too many levels of symbolic
         // links".
         fs::create_symlink("transMatrix.in", "output/transMatrix.in");
       },
       "output/transMatrix.in: cannot be opened: Too many levels of symbolic links"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.second);
    Par_t par = readValidParameters(2, 0.0);
    writeShockProcess("1 0 0\n1 0 0\n", "0.5 0.5\n0.5 0.5\n", "1 1\n1 1\n", "1 1\n1 1\n");
    row.first();
    EXPECT_FATAL(setParameters(par), row.second);
  }
}

// Below psi 1 the values lie far below 1e-4 in a sound economy: the floor of
// the linear continuation of their powers follows the smallest one-agent
// value below 1, and stays at 1e-4 above it or without values (psi not above 0).
TEST_F(SetParameters, TheValueFloorScalesWithTheOneAgentValues) {
  const struct {
    const char* psi;
    const char* values;
    double floor;
  } rows[] = {
      {"psi | 0.5", "3 2\n", 1e-4},
      {"psi | 0.5", "1 1\n", 1e-4},
      {"psi | 0.5", "0.5 2\n", 0.5e-4},
      {"psi | 0.9", "3.8e-13 4e-13\n", 3.8e-17},
      {"psi | 1.5", "2e4 3e4\n", 1e-4},
      {"psi | -1", "1e-20 1e-20\n", 1e-4},
  };
  // For psi below 1 the floor is 1e-4 times the smallest value below 1, so 0.5 gives 0.5e-4 and
  // 3.8e-13 gives 3.8e-17. Values of 1 or more leave 1e-4. psi 1.5 leaves 1e-4 here, its values
  // being above 1. psi -1 leaves 1e-4 even with values of 1e-20.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.psi) + ", values " + row.values);
    std::vector<std::string> lines = validParameterLines();
    lines[11] = row.psi;
    writeParameters(lines);
    Par_t par;
    readParameters(par, "input/parameters.in");
    writeShockProcess("1 0 0\n1 0 0\n", "0.5 0.5\n0.5 0.5\n", "1 1\n1 1\n", "1 1\n1 1\n");
    // writeShockProcess has just filled the value file with ones, so the row's values are written
    // after it.
    writeFile("output/lucasOneAgent_V.in", row.values);
    setParameters(par);
    EXPECT_DOUBLE_EQ(par.econ.valueFloor, row.floor);
  }
}

TEST_F(SetParameters, OneAgentValuesNotAbove0AreRefused) {
  for (const char* values : {"1 0\n", "1 -2\n"}) {
    SCOPED_TRACE(values);
    Par_t par = readValidParameters(2, 0.0);
    writeShockProcess("1 0 0\n1 0 0\n", "0.5 0.5\n0.5 0.5\n", "1 1\n1 1\n", "1 1\n1 1\n");
    writeFile("output/lucasOneAgent_V.in", values);
    // substr takes the second value, skipping the first two characters and the final LF: "1 -2\n"
    // gives "-2" and "1 0\n" gives "0".
    EXPECT_FATAL(setParameters(par), "output/lucasOneAgent_V.in, shock state 1: the value must be above 0, is "
                                         + std::string(values).substr(2, std::string(values).size() - 3));
  }
}

}  // namespace
