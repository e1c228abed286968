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

// Ends the run for a failed write to path, with the reason that errno holds:
// "cannot write " path ": " reason.
[[noreturn]] void writeFailed(const std::string& path);

#endif
