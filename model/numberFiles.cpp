/*
 * Reads the files of numbers korvat takes in. Every reader opens its file through openInput, which
 * refuses anything but a regular file. openNumberFile then checks that the first word is a number
 * and rewinds. readNumberFile and readGuessFile take a flat list of exactly a given count.
 * readMatrixFile takes rows up to the first blank line; readMatrixWithin and readSquareMatrix
 * first bound the file's size with refuseIfOversized. Each fault ends the run through fatalError
 * with the file named.
 */
#include "numberFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include "fatalError.h"
#include "numberWord.h"
#include "supportFunctions.h"

namespace {

// A number of a chain or guess file at full precision with its blanks takes
// under 30 bytes; a file beyond this allowance holds far more than numbers.
const double bytesPerNumber = 128.0;
// With these, a 3 x 3 matrix may take 9 * 128 + 4096 = 5248 bytes.
const double spareFileBytes = 4096.0;

// An empty line counts as blank too, since all_of over no characters is true.
bool isBlankLine(std::string const& line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

std::string shapeText(vmat<double> const& m) {
  return std::to_string(m.getNRows()) + " x " + std::to_string(m.getNCols());
}

void checkSquare(vmat<double> const& m, const char* path, int S) {
  if (m.getNRows() != S || m.getNCols() != S)
    fatalError(std::string(path) + ": must be " + std::to_string(S) + " x " + std::to_string(S)
               + " (one row and column per shock state), is " + shapeText(m));
}

}  // namespace

// Text of only white space gives "", as first meets last.
std::string trimmed(std::string const& text) {
  std::string::size_type first = 0;
  std::string::size_type last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

std::string countText(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void openInput(std::ifstream& in, std::string const& path, std::string const& failure) {
  refuseIfNotRegularFile(path);
  // Cleared so that the reason shown comes from this open, not from an earlier call.
  errno = 0;
  in.open(path.c_str());
  if (!in.is_open()) fatalError(failure + ": " + std::strerror(errno));
}

void openNumberFile(std::ifstream& in, std::string const& path) {
  openInput(in, path, path + ": cannot be opened");
  int line = 1;
  // At most one number is read here; an empty result means the first word is not one, and
  // refuseWordAfterList may first end the run showing that word.
  if (readNumbers(in, path, line, 1).empty()) {
    refuseWordAfterList(in, path, line);
    fatalError(path + ": does not start with a number");
  }
  in.clear();
  in.seekg(0);
}

void refuseIfOversized(std::string const& path, double numbers, std::string const& what) {
  struct stat info;
  // A path that stat cannot see passes here, so openNumberFile gives the message that names it.
  if (stat(path.c_str(), &info) != 0) return;
  const double allowed = numbers * bytesPerNumber + spareFileBytes;
  if (info.st_size > allowed) {
    std::ostringstream message;
    message << std::fixed << std::setprecision(0) << path << ": " << static_cast<double>(info.st_size)
            << " bytes, more than " << what << " can take (at most " << allowed << " bytes)";
    fatalError(message.str());
  }
}

vec<double> readNumberFile(std::string const& path, int count, std::string const& perWhat) {
  std::ifstream in;
  openNumberFile(in, path);
  int line = 1;
  const std::vector<double> numbers = readNumbers(in, path, line);
  // A short list is first blamed on the word that stopped it, if there is one, before the count
  // message.
  if (static_cast<int>(numbers.size()) < count) refuseWordAfterList(in, path, line);
  if (static_cast<int>(numbers.size()) != count)
    fatalError(path + ": holds " + countText(numbers.size(), "number", "numbers") + ", needs "
               + std::to_string(count) + " (one per " + perWhat + ")");
  return vec<double>(numbers.data(), count);
}

vec<double> readGuessFile(std::string const& path, int nShocks) {
  refuseIfOversized(path, nShocks, std::to_string(nShocks) + " numbers (one per shock state)");
  return readNumberFile(path, nShocks, "shock state");
}

void readMatrixFile(std::ifstream& in, const char* path, vmat<double>& m, std::size_t columns) {
  openNumberFile(in, path);
  std::vector<NumberRow> rows;
  std::string line;
  int lineNo = 1;
  // Rows are read until the first blank line or the end of the file; lineNo tracks each line from
  // 1 for messages.
  for (; readLine(in, line, path, lineNo) && !isBlankLine(line); ++lineNo)
    rows.push_back(readNumberRow(line, path, lineNo));
  if (rows.empty()) fatalError(std::string(path) + ": no matrix row before the first blank line");
  // Steps past the blank line that ended the matrix; any line after it must be blank too.
  for (++lineNo; readLine(in, line, path, lineNo); ++lineNo)
    if (!isBlankLine(line))
      fatalError(lineRef(path, lineNo) + "follows the blank line that ends the matrix, but is not blank");
  in.close();
  refuseWordsCuttingRows(rows, columns, path, 1);
  // rows is not empty here, as checked above; every other row must match the first row's width.
  const std::size_t width = rows[0].numbers.size();
  m.resize(static_cast<int>(rows.size()), static_cast<int>(width));
  for (int i = 0; i < m.getNRows(); ++i) {
    if (rows[i].numbers.size() != width)
      fatalError(lineRef(path, i + 1) + "holds " + countText(rows[i].numbers.size(), "number", "numbers")
                 + ", line 1 holds " + std::to_string(width));
    for (int j = 0; j < m.getNCols(); ++j) m(i, j) = rows[i].numbers[j];
  }
}

void readMatrixWithin(std::ifstream& in, const char* path, vmat<double>& m, int rows, int columns) {
  const std::string shape = std::to_string(rows) + " x " + std::to_string(columns) + " numbers";
  refuseIfOversized(path, static_cast<double>(rows) * columns, shape);
  readMatrixFile(in, path, m, static_cast<std::size_t>(columns));
}

void readSquareMatrix(std::ifstream& in, const char* path, vmat<double>& m, int S) {
  readMatrixWithin(in, path, m, S, S);
  checkSquare(m, path, S);
}

void openPolicyFile(std::ifstream& in, std::string const& path) {
  openInput(in, path, "read in of Policy failed --- cannot open " + path);
}

std::string wordOfFile(std::string const& path, std::size_t index) {
  std::ifstream in(path.c_str());
  return wordAt(in, index);
}

// line counts from 1; a file shorter than line gives "".
std::string wordOfLine(std::string const& path, int line, std::size_t index) {
  std::ifstream in(path.c_str());
  std::string text;
  for (int n = 0; n < line; ++n)
    if (!std::getline(in, text)) return "";
  std::istringstream words(text);
  return wordAt(words, index);
}
