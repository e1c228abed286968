/*
 * openResult writes under the .part name, and closeResult renames only after a checked close;
 * every failure ends the run through writeFailed.
 */
#include "checkedWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fatalError.h"

void checkWritten(const std::ostream& out, const std::string& path)
{
    if (!out)
        writeFailed(path);
}

void closeChecked(std::ofstream& file, const std::string& path)
{
    file.close();
    checkWritten(file, path);
}

std::string partName(const std::string& path)
{
    return path + ".part";
}

void openResult(std::ofstream& file, const std::string& path, std::ios::openmode mode)
{
    // out is added so that a mode of only app still opens the file for writing.
    file.open(partName(path), mode | std::ios::out);
    checkWritten(file, path);
}

void closeResult(std::ofstream& file, const std::string& path)
{
    closeChecked(file, path);
    if (std::rename(partName(path).c_str(), path.c_str()) != 0)
        fatalError("cannot rename " + partName(path) + " to " + path + ": " +
                   std::strerror(errno));
}

void writeFailed(const std::string& path)
{
    // errno is kept before the message is built, since building it may change errno.
    const int reason = errno;
    if (reason == 0)
        fatalError("cannot write " + path);
    fatalError("cannot write " + path + ": " + std::strerror(reason));
}
