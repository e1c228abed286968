#ifndef NUMBERWORD_H
#define NUMBERWORD_H

#include <istream>
#include <string>
#include <vector>

// What every file korvat reads takes for a number: a whole word (delimited
// by white space or the end of the line) that is a finite decimal real.
// Returns false when the word does not start as a number at all, where a
// reader stops. A word that starts as a number but is not one whole ("8x",
// "0,81", a hexadecimal, inf, nan, 1e999) ends the run with a line that
// starts with where and shows the word.
bool numberWord(const std::string& word, double& value, const std::string& where);

// "<file>, line <line>: ", or "line <line>: " without a file.
std::string lineRef(const std::string& file, int line);

// The numbers of is up to the first word that is not one, across line ends:
// that word stays in the stream, which is left failed, as it is at the end
// of the input. line is the number of the line is starts on and moves on
// with every line end passed; a refused word names file and its line.
std::vector<double> readNumbers(std::istream& is, const std::string& file, int& line);

// The text with every byte outside printable ASCII written as \xHH, so that a
// message shows what the file holds.
std::string printable(const std::string& text);

#endif
