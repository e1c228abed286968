#ifndef NUMBERFILES_H
#define NUMBERFILES_H

#include <cstddef>
#include <fstream>
#include <string>

#include "vec.h"
#include "vmat.h"

// The readers of the files of numbers korvat takes from others: the risk
// aversions, the chain files and the one-agent guesses, and the opening of a
// stored policy file. A number is what numberWord takes; a word that ends a
// list where a number is still needed is refused showing it, with its file
// and line. Every fault ends the run with one line that names the file.

// The text without the white space at its ends.
std::string trimmed(std::string const& text);
// "1 number", "3 numbers": n and its noun.
std::string countText(std::size_t n, const char* one, const char* many);

// Opens path on in, after refusing anything but a regular file (a FIFO or a
// device would block the open or never end; a directory would read as an
// empty file). A file that cannot be opened ends the run with failure and
// the system's reason, for example ": No such file or directory".
void openInput(std::ifstream& in, std::string const& path, std::string const& failure);
// Opens path on in for one of the number readers. A missing file, one that is
// not a regular file (a FIFO or a device would block or never end), or one
// whose first word is not a number, ends the run with a message naming the
// file, which the readers themselves cannot give. Only that word is read.
void openNumberFile(std::ifstream& in, std::string const& path);
// Ends the run when path is larger than what (the given number of numbers)
// can take; a missing or irregular path is left to openNumberFile, which
// names it. Called before the file is opened.
void refuseIfOversized(std::string const& path, double numbers, std::string const& what);
// The numbers of path up to the first word that is not one; there must be
// exactly count, one per perWhat.
vec<double> readNumberFile(std::string const& path, int count, std::string const& perWhat);
// One one-agent guess file: one value per shock state, no more and no fewer.
vec<double> readGuessFile(std::string const& path, int nShocks);

// One matrix per chain file: rows of numbers up to the first blank line,
// then nothing but blank lines; rows as long as the first. A word that leaves
// a row shorter than another row, or than columns, is refused; one after a
// full row is a comment.
void readMatrixFile(std::ifstream& in, const char* path, vmat<double>& m, std::size_t columns);
// Reads a chain file of rows x columns numbers after its size is known to fit them.
void readMatrixWithin(std::ifstream& in, const char* path, vmat<double>& m, int rows, int columns);
// Reads one of the square chain files, which must be S x S.
void readSquareMatrix(std::ifstream& in, const char* path, vmat<double>& m, int S);

void openPolicyFile(std::ifstream& in, std::string const& path);

// The word at index (from 0) of path, or of its line `line` (from 1), as the
// file holds it, for a message that shows a number read from there; empty
// where there is none.
std::string wordOfFile(std::string const& path, std::size_t index);
std::string wordOfLine(std::string const& path, int line, std::size_t index);

#endif
