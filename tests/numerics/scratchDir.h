#ifndef SCRATCHDIR_H
#define SCRATCHDIR_H

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// Files and directories that tests write and read back.

// The whole text of a file; "" for a file that cannot be read.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> splitLines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> readLines(const std::filesystem::path& path)
{
    return splitLines(readFile(path));
}

inline void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path) << text;
}

inline void writeLines(const std::filesystem::path& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    writeFile(path, text);
}

// An executable shell script running body in place of what was at path; a
// link there is replaced, not written through.
inline void writeScript(const std::filesystem::path& path, const std::string& body)
{
    std::filesystem::remove(path);
    writeFile(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Whether the system has /dev/full, which accepts every opening and refuses
// every write with ENOSPC: a disk that is always full.
inline bool haveDevFull()
{
    std::error_code error;
    return std::filesystem::is_character_file("/dev/full", error);
}

// A fresh directory /tmp/<prefix>XXXXXX, removed with all it holds at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix) : dir_(create(prefix)) {}
    ~ScratchDir() { std::filesystem::remove_all(dir_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }

private:
    static std::filesystem::path create(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create " + pattern);
        return pattern;
    }

    std::filesystem::path dir_;
};

// A scratch directory that is the working directory while it lives.
class ScratchWorkDir : public ScratchDir {
public:
    explicit ScratchWorkDir(const std::string& prefix)
        : ScratchDir(prefix), previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path());
    }
    ~ScratchWorkDir() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// Puts PATH back as it was when this was made, unset if it was unset.
class SavedPath {
public:
    SavedPath()
    {
        const char* path = std::getenv("PATH");
        isSet_ = path != nullptr;
        value_ = isSet_ ? path : "";
    }
    ~SavedPath()
    {
        if (isSet_)
            setenv("PATH", value_.c_str(), 1);
        else
            unsetenv("PATH");
    }
    SavedPath(const SavedPath&) = delete;
    SavedPath& operator=(const SavedPath&) = delete;

    const std::string& value() const { return value_; }

private:
    bool isSet_ = false;
    std::string value_;
};

#endif
