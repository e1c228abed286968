#include "checkedWrite.h"

#include <cerrno>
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

void writeFailed(const std::string& path)
{
    const int reason = errno;
    if (reason == 0)
        fatalError("cannot write " + path);
    fatalError("cannot write " + path + ": " + std::strerror(reason));
}
