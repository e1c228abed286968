#ifndef CHECKEDFILEAPPENDER_H
#define CHECKEDFILEAPPENDER_H

#include <string>

#include <sys/types.h>

#include <log4cpp/FileAppender.hh>
#include <log4cpp/LoggingEvent.hh>

// A log4cpp file appender that checks what log4cpp's own leaves unchecked:
// the opening of the file, every write of a log line and the closing. Any
// failure ends the run with one line naming the file and the system's reason.
class CheckedFileAppender : public log4cpp::FileAppender {
public:
    CheckedFileAppender(const std::string& name, const std::string& fileName, bool append,
                        mode_t mode);
    void close() override;

protected:
    void _append(const log4cpp::LoggingEvent& event) override;
};

#endif
