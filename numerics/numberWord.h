#ifndef NUMBERWORD_H
#define NUMBERWORD_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

// What every file korvat reads takes for a number: a whole word (delimited
// by white space or the end of the line) that is a finite decimal real. A
// word starts as a number when it starts with a digit, a sign followed by a
// digit or a point, or a point followed by a digit; any other word ("inf",
// "nan", "information", a comment) ends a list of numbers.
// Returns false when the word does not start as a number, where a reader
// stops. A word that starts as a number but is not one whole ("8x", "0,81",
// "0x1p3", "1e999") ends the run with a line that starts with where and shows
// the word.
bool numberWord(const std::string& word, double& value, const std::string& where);

// An integer is a whole word of decimal digits, signed or not, that fits an
// int; any other word ("3.7", "3x", "1e4", "99999999999", "x") ends the run
// with a line that starts with where and shows the word.
int integerWord(const std::string& word, const std::string& where);

// Ends the run: "<where><word> is not a number (...)".
[[noreturn]] void refuseNotANumber(const std::string& word, const std::string& where);

// The first word of text: what follows its leading white space, up to the next.
std::string firstWord(const std::string& text);

// "<file>, line <line>: ", or "line <line>: " without a file.
std::string lineRef(const std::string& file, int line);

// The numbers of is up to the first word that does not start as a number,
// across line ends: that word stays in the stream, which is left failed, as
// it is at the end of the input. line is the number of the line that
// reading starts on and moves on with every line end passed, so that it ends
// on the line of that word; a refused word, or a carriage return that ends a
// line alone, names file and its line. Reads at most `most` numbers.
std::vector<double> readNumbers(std::istream& is, const std::string& file, int& line,
                                std::size_t most = static_cast<std::size_t>(-1));

// For a reader that needs a number where a list ended: the word that ended
// it is refused, on the line readNumbers left; returns at the end of the
// input, which the caller reports.
void refuseWordAfterList(std::istream& is, const std::string& file, int line);

// The numbers of one line up to the first word that is not one, and that
// word, empty when the numbers reach the end of the line.
struct NumberRow {
    std::vector<double> numbers;
    std::string stop;
};
NumberRow readNumberRow(const std::string& line, const std::string& file, int lineNo);
// The rows of a matrix, the first on line firstLine: a word that leaves its
// row shorter than another row, or than columns, stands where a number is
// needed and is refused.
void refuseWordsCuttingRows(const std::vector<NumberRow>& rows, std::size_t columns, const std::string& file,
                            int firstLine);
// The numbers of line lineNo; a word that stops them short of needed is refused.
std::vector<double> lineNumbers(const std::string& line, const std::string& file, int lineNo, std::size_t needed);

// Every file takes LF or CR LF as a line end. A carriage return alone would
// end a line for one reader and not for another, so it ends the run, the
// last line of a file included:
// "<file>, line <line>: a carriage return alone ends a line; ...".
[[noreturn]] void refuseLoneCarriageReturn(const std::string& file, int line);
// Reads line number `line` of file from is into text, as getline does, without
// the carriage return of a CR LF line end; any other carriage return ends a
// line alone and is refused. False at the end of the input.
bool readLine(std::istream& is, std::string& text, const std::string& file, int line);

// The lines of one text read in turn with readLine, numbered from 1 as an
// editor shows them; a fault names the file, when there is one, and the line.
struct TextLines {
    TextLines(std::istream& is, const std::string& file) : is(is), file(file) {}
    // Reads the next line into text; false at the end of the text.
    bool next();
    // "<file>, line <number>: ".
    std::string where() const;
    [[noreturn]] void fault(const std::string& what) const;
    // The numbers of the line up to its first word that is not one; a word in
    // place of one of the needed numbers is refused.
    std::vector<double> numbers(std::size_t needed) const;

    std::istream& is;
    std::string file;
    int number = 0;
    std::string text;
};

// Reads the next line, which holds an integer, and one only ("3.7" is not
// cut to 3); what names it in the fault of an empty line.
int readIntegerLine(TextLines& lines, const char* what);

// The word as a message shows it: every byte outside printable ASCII written
// as \xHH, so that a message shows what the file holds, and a word longer
// than a message line should hold cut, marked with "..." and its length.
std::string shownWord(const std::string& word);

// A number word as a message shows it; a nonzero decimal below the smallest
// double, which reads as 0, says so, lest "must be above 0, is 1e-400" seem
// to contradict itself.
std::string shownNumber(const std::string& word);
// True for such a word.
bool readsAsZero(const std::string& word);

// The word at index (from 0) of is, read across line ends, as a message shows
// a number from where it stands; empty past the last word.
std::string wordAt(std::istream& is, std::size_t index);

// The shortest decimal that reads back as x, so that a message shows numbers
// that differ in their last digits apart.
std::string exactText(double x);

#endif
