#ifndef FATALMESSAGE_H
#define FATALMESSAGE_H

#include <cstring>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

// Death-test pattern that finds text, taken literally, anywhere in what the
// dying process wrote.
inline std::string literalPattern(const std::string& text)
{
    std::string pattern;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Death-test pattern matching the whole of what the dying process wrote:
// exactly this one line, taken literally.
inline std::string fatalLine(const std::string& message)
{
    return "^" + literalPattern(message) + "\n$";
}

// Fatal messages go to standard output; the death test watches standard
// error, so the dying statement writes its standard output there.
#define EXPECT_DEATH_SAYING(statement, pattern) \
    EXPECT_DEATH({ std::cout.rdbuf(std::cerr.rdbuf()); statement; }, pattern)

#define EXPECT_FATAL(statement, message) EXPECT_DEATH_SAYING(statement, fatalLine(message))

#endif
