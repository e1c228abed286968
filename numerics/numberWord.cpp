#include "numberWord.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "fatalError.h"

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// White space as isspace takes it in the "C" locale korvat runs in: blank,
// tab, line end, vertical tab, form feed, carriage return.
bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isSign(int c) { return c == '+' || c == '-'; }

// Decided from the first two characters of a word (EOF or NUL past its end).
bool startsAsNumber(int first, int second)
{
    if (isSign(first))
        return isDigit(second) || second == '.';
    return isDigit(first) || (first == '.' && isDigit(second));
}

bool startsAsNumber(const std::string& word)
{
    // c_str() ends with a NUL, so a word of one character has a second.
    return !word.empty() && startsAsNumber(word[0], word.c_str()[1]);
}

// Counts the digits from position i on and moves i past them.
int skipDigits(const std::string& word, std::string::size_type& i)
{
    int digits = 0;
    for (; i < word.size() && isDigit(word[i]); ++i)
        ++digits;
    return digits;
}

void skipSign(const std::string& word, std::string::size_type& i)
{
    if (i < word.size() && isSign(word[i]))
        ++i;
}

// [+-] digits [. digits] [e [+-] digits], with a digit before or after the point.
bool isDecimal(const std::string& word)
{
    std::string::size_type i = 0;
    skipSign(word, i);
    int digits = skipDigits(word, i);
    if (i < word.size() && word[i] == '.')
        digits += skipDigits(word, ++i);
    if (digits == 0)
        return false;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        skipSign(word, ++i);
        if (skipDigits(word, i) == 0)
            return false;
    }
    return i == word.size();
}

// [+-] digits
bool isInteger(const std::string& word)
{
    std::string::size_type i = 0;
    skipSign(word, i);
    return skipDigits(word, i) > 0 && i == word.size();
}

// The value of a word that is one whole finite decimal. from_chars rounds as
// strtod does, several times faster; it takes no leading plus sign, and
// leaves a value beyond the doubles to strtod, which gives what it always
// gave (0 below them, infinity above).
bool wholeNumber(const std::string& word, double& value)
{
    if (!isDecimal(word))
        return false;
    const char* first = word.data() + (word[0] == '+' ? 1 : 0);
    const char* last = word.data() + word.size();
    const std::from_chars_result read = std::from_chars(first, last, value);
    if (read.ec != std::errc() || read.ptr != last)
        value = std::strtod(word.c_str(), nullptr);
    return std::isfinite(value);
}

// Reads the word at in's position into word, unless it does not start as a
// number: then it stays unread. Its first character is taken to see the
// second, and given back with the one character of putback that every
// stream buffer keeps.
bool takeNumberWord(std::streambuf& in, std::string& word)
{
    const int first = in.sbumpc();
    const int second = in.sgetc();
    if (!startsAsNumber(first, second)) {
        in.sputbackc(static_cast<char>(first));
        return false;
    }
    word.assign(1, static_cast<char>(first));
    for (int c = second; c != EOF && !isBlank(c); c = in.snextc())
        word += static_cast<char>(c);
    return true;
}

// The word that ended a list of numbers, read from is; empty at the end of
// the input.
std::string wordAfterList(std::istream& is)
{
    is.clear();
    std::string word;
    is >> word;
    return word;
}

// Skips white space, counting the line ends passed; the next character.
int skipBlanks(std::streambuf& in, const std::string& file, int& line)
{
    int c = in.sgetc();
    while (isBlank(c)) {
        const int next = in.snextc();
        if (c == '\n')
            ++line;
        else if (c == '\r' && next != '\n')
            refuseLoneCarriageReturn(file, line);
        c = next;
    }
    return c;
}

// A quoted word keeps this many bytes; a megabyte of one would make a
// message line nobody reads.
const std::string::size_type shownWordBytes = 40;

// The digits before the exponent hold one that is not 0.
bool hasNonzeroDigit(const std::string& word)
{
    for (const char c : word) {
        if (c == 'e' || c == 'E')
            return false;
        if (c >= '1' && c <= '9')
            return true;
    }
    return false;
}

}  // namespace

bool numberWord(const std::string& word, double& value, const std::string& where)
{
    if (!startsAsNumber(word))
        return false;
    if (!wholeNumber(word, value))
        refuseNotANumber(word, where);
    return true;
}

int integerWord(const std::string& word, const std::string& where)
{
    if (!isInteger(word))
        fatalError(where + shownWord(word)
                   + " is not an integer (a number ends at white space or at the end of the line)");
    errno = 0;
    const long value = std::strtol(word.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        fatalError(where + shownWord(word) + " does not fit an integer (-2147483648 to 2147483647)");
    return static_cast<int>(value);
}

void refuseNotANumber(const std::string& word, const std::string& where)
{
    fatalError(where + shownWord(word)
               + " is not a number (a number is a finite decimal real that ends at white space"
                 " or at the end of the line)");
}

std::string firstWord(const std::string& text)
{
    std::string::size_type first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    std::string::size_type last = first;
    while (last < text.size() && !isBlank(text[last]))
        ++last;
    return text.substr(first, last - first);
}

std::string lineRef(const std::string& file, int line)
{
    const std::string ref = "line " + std::to_string(line) + ": ";
    return file.empty() ? ref : file + ", " + ref;
}

// The stream's own sentry is not made for every word: the buffer is read
// directly, with no system call beyond the buffer's refills.
std::vector<double> readNumbers(std::istream& is, const std::string& file, int& line, std::size_t most)
{
    std::vector<double> numbers;
    std::streambuf& in = *is.rdbuf();
    std::string word;
    while (is.good() && numbers.size() < most) {
        if (skipBlanks(in, file, line) == EOF) {
            is.setstate(std::ios::eofbit);
            break;
        }
        if (!takeNumberWord(in, word))
            break;
        double x = 0.0;
        if (!wholeNumber(word, x))
            refuseNotANumber(word, lineRef(file, line));
        numbers.push_back(x);
    }
    is.setstate(std::ios::failbit);
    return numbers;
}

void refuseWordAfterList(std::istream& is, const std::string& file, int line)
{
    const std::string word = wordAfterList(is);
    if (!word.empty())
        refuseNotANumber(word, lineRef(file, line));
}

NumberRow readNumberRow(const std::string& line, const std::string& file, int lineNo)
{
    std::istringstream words(line);
    NumberRow row;
    row.numbers = readNumbers(words, file, lineNo);
    row.stop = wordAfterList(words);
    return row;
}

void refuseWordsCuttingRows(const std::vector<NumberRow>& rows, std::size_t columns, const std::string& file,
                            int firstLine)
{
    for (const NumberRow& row : rows)
        columns = std::max(columns, row.numbers.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].numbers.size() < columns && !rows[i].stop.empty())
            refuseNotANumber(rows[i].stop, lineRef(file, firstLine + static_cast<int>(i)));
}

std::vector<double> lineNumbers(const std::string& line, const std::string& file, int lineNo, std::size_t needed)
{
    const NumberRow row = readNumberRow(line, file, lineNo);
    refuseWordsCuttingRows({row}, needed, file, lineNo);
    return row.numbers;
}

void refuseLoneCarriageReturn(const std::string& file, int line)
{
    fatalError(lineRef(file, line) + "a carriage return alone ends a line; the lines must end with LF or CR LF");
}

bool readLine(std::istream& is, std::string& text, const std::string& file, int line)
{
    if (!std::getline(is, text))
        return false;
    // getline meets the end of the input only on a last line without a line
    // feed; a carriage return there ends it alone.
    if (!text.empty() && text.back() == '\r' && !is.eof())
        text.pop_back();
    if (text.find('\r') != std::string::npos)
        refuseLoneCarriageReturn(file, line);
    return true;
}

bool TextLines::next()
{
    // At the end of the text getline leaves the line before in place.
    text.clear();
    return readLine(is, text, file, ++number);
}

std::string TextLines::where() const { return lineRef(file, number); }

void TextLines::fault(const std::string& what) const { fatalError(where() + what); }

std::vector<double> TextLines::numbers(std::size_t needed) const
{
    return lineNumbers(text, file, number, needed);
}

int readIntegerLine(TextLines& lines, const char* what)
{
    lines.next();
    const std::string word = firstWord(lines.text);
    if (word.empty())
        lines.fault(std::string("the ") + what + " must be an integer, the line is empty");
    return integerWord(word, lines.where());
}

std::string shownWord(const std::string& word)
{
    std::string shown;
    for (const char c : word.substr(0, shownWordBytes)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    if (word.size() > shownWordBytes)
        shown += "... (" + std::to_string(word.size()) + " bytes)";
    return shown;
}

bool readsAsZero(const std::string& word)
{
    double value = 0.0;
    return wholeNumber(word, value) && value == 0.0 && hasNonzeroDigit(word);
}

std::string shownNumber(const std::string& word)
{
    return shownWord(word) + (readsAsZero(word) ? ", which is below the smallest double and reads as 0" : "");
}

std::string wordAt(std::istream& is, std::size_t index)
{
    std::string word;
    for (std::size_t i = 0; i <= index; ++i)
        if (!(is >> word))
            return "";
    return word;
}

std::string exactText(double x)
{
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, x);
    return std::string(text, written.ptr);
}
