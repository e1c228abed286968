#include "numberWord.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fatalError.h"

namespace {

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool isBlank(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)) != 0; }

// Counts the digits from position i on and moves i past them.
int skipDigits(const std::string& word, std::string::size_type& i)
{
    int digits = 0;
    for (; i < word.size() && isDigit(word[i]); ++i)
        ++digits;
    return digits;
}

// [+-] digits [. digits] [e [+-] digits], with a digit before or after the point.
bool isDecimal(const std::string& word)
{
    std::string::size_type i = 0;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        ++i;
    int digits = skipDigits(word, i);
    if (i < word.size() && word[i] == '.')
        digits += skipDigits(word, ++i);
    if (digits == 0)
        return false;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-'))
            ++i;
        if (skipDigits(word, i) == 0)
            return false;
    }
    return i == word.size();
}

}  // namespace

bool numberWord(const std::string& word, double& value, const std::string& where)
{
    const char* start = word.c_str();
    char* end = nullptr;
    value = std::strtod(start, &end);
    if (end == start)
        return false;
    if (!isDecimal(word) || !std::isfinite(value))
        fatalError(where + printable(word)
                   + " is not a number (a number is a finite decimal real that ends at white space"
                     " or at the end of the line)");
    return true;
}

std::string lineRef(const std::string& file, int line)
{
    const std::string ref = "line " + std::to_string(line) + ": ";
    return file.empty() ? ref : file + ", " + ref;
}

std::vector<double> readNumbers(std::istream& is, const std::string& file, int& line)
{
    std::vector<double> numbers;
    for (;;) {
        while (isBlank(is.peek()))
            if (is.get() == '\n')
                ++line;
        if (is.peek() == EOF)
            break;
        const std::streampos start = is.tellg();
        std::string word;
        while (is.peek() != EOF && !isBlank(is.peek()))
            word += static_cast<char>(is.get());
        double x = 0.0;
        if (!numberWord(word, x, lineRef(file, line))) {
            is.seekg(start);
            break;
        }
        numbers.push_back(x);
    }
    is.setstate(std::ios::failbit);
    return numbers;
}

std::string printable(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown;
}
