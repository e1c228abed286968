#ifndef FATALMESSAGE_H
#define FATALMESSAGE_H

#include <cstring>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

// Death-test pattern matching the whole of what the dying process wrote:
// exactly this one line, taken literally.
inline std::string fatalLine(const std::string& message)
{
    std::string pattern = "^";
    for (char c : message) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "\n$";
}

// Fatal messages go to standard output; the death test watches standard
// error, so the dying statement writes its standard output there.
#define EXPECT_FATAL(statement, message) \
    EXPECT_DEATH({ std::cout.rdbuf(std::cerr.rdbuf()); statement; }, fatalLine(message))

#endif
