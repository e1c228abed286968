#include "runDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fatalError.h"

namespace {

namespace fs = std::filesystem;

const fs::path output = "output";
const fs::path outputAside = ".korvat-earlier-output";
const fs::path logs = "logs";
// Inside logs/, so that a logs/ on another file system needs no copy.
const fs::path logsAside = "logs/.korvat-earlier";

// Whether output/ is this run's own: moved aside, or not there before.
bool ownOutput = false;

// The process id that the kernel's table of locks gives for the flock on
// the open directory fd; empty when it is not found.
std::string lockHolder(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return "";
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long>(info.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string previous, word;
        while (words >> word && word != id)
            previous = word;
        if (word == id && line.find("FLOCK") != std::string::npos)
            return previous;
    }
    return "";
}

bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void move(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (error)
        fatalError("cannot move " + from.string() + " to " + to.string() + ": " + error.message());
}

void removeAll(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        fatalError("cannot remove " + path.string() + ": " + error.message());
}

// The entries of dir, read before any of them is moved or removed.
std::vector<fs::directory_entry> entriesOf(const fs::path& dir)
{
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, error); !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back(*it);
    if (error)
        fatalError("cannot read " + dir.string() + ": " + error.message());
    return entries;
}

// What "rm logs/*" removes: a name without a leading dot that is not a
// directory (a link to one is removed, not followed).
bool clearedFromLogs(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.path().filename().string()[0] != '.' &&
           !fs::is_directory(entry.symlink_status(error));
}

void moveLogsAside()
{
    std::error_code error;
    if (!fs::is_directory(logs, error))
        return;
    for (const fs::directory_entry& entry : entriesOf(logs)) {
        if (!clearedFromLogs(entry))
            continue;
        if (!isThere(logsAside) && !fs::create_directory(logsAside, error))
            fatalError("cannot make directory " + logsAside.string() + ": " + error.message());
        move(entry.path(), logsAside / entry.path().filename());
    }
}

}  // namespace

void lockWorkingDirectory()
{
    // Never closed: the lock ends with the process, however it ends, and
    // close-on-exec keeps it from the scripts and gnuplot.
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fatalError(std::string("cannot open the working directory: ") + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno != EWOULDBLOCK)
        fatalError(std::string("cannot lock the working directory: ") + std::strerror(errno));
    const std::string holder = lockHolder(fd);
    fatalError("another run" + (holder.empty() ? "" : " (process " + holder + ")") +
               " is using this working directory");
}

void moveEarlierRunAside()
{
    if (isThere(output))
        move(output, outputAside);
    ownOutput = true;
    moveLogsAside();
}

void restoreEarlierRun()
{
    if (isThere(outputAside)) {
        removeAll(output);
        move(outputAside, output);
    }
    if (!isThere(logsAside))
        return;
    for (const fs::directory_entry& entry : entriesOf(logsAside))
        move(entry.path(), logs / entry.path().filename());
    removeAll(logsAside);
}

void undoThisRun()
{
    if (ownOutput)
        removeAll(output);
    restoreEarlierRun();
}

void discardEarlierRun()
{
    removeAll(outputAside);
    removeAll(logsAside);
}

void cleanUpOutput()
{
    for (const fs::directory_entry& entry : entriesOf(output))
        if (entry.path().filename() != "simulation.out")
            removeAll(entry.path());
}
