#include "checkedFileAppender.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "checkedWrite.h"

CheckedFileAppender::CheckedFileAppender(const std::string& name, const std::string& fileName,
                                         bool append, mode_t mode)
    : log4cpp::FileAppender(name, fileName, append, mode)
{
    if (_fd < 0)
        writeFailed(_fileName);
    // The log is korvat's: no script or gnuplot inherits it.
    fcntl(_fd, F_SETFD, FD_CLOEXEC);
}

// A line is written whole: a short write goes on with the rest.
void CheckedFileAppender::_append(const log4cpp::LoggingEvent& event)
{
    const std::string line = _getLayout().format(event);
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(_fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            writeFailed(_fileName);
        done += written;
    }
}

void CheckedFileAppender::close()
{
    if (_fd < 0)
        return;
    const int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0)
        writeFailed(_fileName);
}
