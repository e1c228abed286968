#ifndef CHECKEDWRITE_H
#define CHECKEDWRITE_H

#include <fstream>
#include <ostream>
#include <string>

// A result file that cannot be written in full must end the run: a full disk
// or an I/O error would otherwise leave empty or cut files behind a run that
// looks finished.

// Ends the run when out, which writes path, has failed (in opening or in
// writing): one line naming path and the system's reason.
void checkWritten(const std::ostream& out, const std::string& path);

// Closes file, which first writes what it still holds, and ends the run when
// that or any earlier write to path failed.
void closeChecked(std::ofstream& file, const std::string& path);

// A result is written under a temporary name beside it, path + ".part", and
// takes its own name only once it is whole, so an interrupted or failed run
// leaves no file under a result's name that is not complete.

// The temporary name of the result path.
std::string partName(const std::string& path);

// Opens file on the temporary name of the result path (appending with
// std::ios::app in mode) and ends the run when that fails.
void openResult(std::ofstream& file, const std::string& path,
                std::ios::openmode mode = std::ios::out);

// Closes file, opened by openResult, as closeChecked does, then gives the
// temporary the name path; a failed rename ends the run as well.
void closeResult(std::ofstream& file, const std::string& path);

// Ends the run for a failed write to path, with the reason that errno holds:
// "cannot write " path ": " reason.
[[noreturn]] void writeFailed(const std::string& path);

#endif
