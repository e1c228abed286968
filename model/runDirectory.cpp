#include "runDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "fatalError.h"
#include "gnuplot.h"
#include "interruption.h"
#include "supportFunctions.h"

namespace {

namespace fs = std::filesystem;

const fs::path output = "output";
const fs::path logs = "logs";

// Entries of output/ whose names start so are korvat's own, never a run's:
// the lock file, the earlier run set aside and one being discarded.
const std::string ownPrefix = ".korvat-";
const fs::path lockName = ".korvat-lock";
const fs::path asideName = ".korvat-earlier";
const fs::path discardedName = ".korvat-discarded";

// The markers of an aside folder. While entries are being moved in, what is
// still outside is the earlier run's; once all are moved in, every other
// entry outside is the interrupted run's; while they are moved back, nothing
// is removed.
const fs::path movingIn = ".korvat-moving-in";
const fs::path movedIn = ".korvat-moved-in";
const fs::path movingBack = ".korvat-moving-back";

// Whether output/ was made by this run, so that a refusal removes it whole.
bool madeOutput = false;

bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A folder, or a link to one.
bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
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

// The entries of dir in the order of their names, read before any of them is
// moved or removed.
std::vector<fs::directory_entry> entriesOf(const fs::path& dir)
{
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, error); !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back(*it);
    if (error)
        fatalError("cannot read " + dir.string() + ": " + error.message());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isRunEntryOfOutput(const fs::directory_entry& entry)
{
    return entry.path().filename().string().rfind(ownPrefix, 0) != 0;
}

// What "rm logs/*" removes: a name without a leading dot that is not a
// directory (a link to one is removed, not followed).
bool isRunEntryOfLogs(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.path().filename().string()[0] != '.' &&
           !fs::is_directory(entry.symlink_status(error));
}

// A folder that holds a run's entries, and which of its entries they are.
struct RunFolder {
    fs::path path;
    bool (*holdsRunEntry)(const fs::directory_entry&);
};

const RunFolder runFolders[] = {{output, isRunEntryOfOutput}, {logs, isRunEntryOfLogs}};

std::vector<fs::directory_entry> runEntries(const RunFolder& folder)
{
    std::vector<fs::directory_entry> entries = entriesOf(folder.path);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const fs::directory_entry& entry) { return !folder.holdsRunEntry(entry); }),
                  entries.end());
    return entries;
}

// The marker of a folder that korvat set aside, or an empty path.
fs::path markerOf(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return "";
    for (const fs::path& marker : {movingIn, movedIn, movingBack})
        if (fs::is_regular_file(fs::symlink_status(folder / marker, error)))
            return folder / marker;
    return "";
}

// Whether folder is a leftover that korvat marked, to be finished. An empty
// unmarked folder holds nothing and is removed; anything else under
// korvat's name is the user's own, which is never taken for a leftover.
bool claimLeftover(const fs::path& folder)
{
    if (!isThere(folder))
        return false;
    if (!markerOf(folder).empty())
        return true;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder, error)) && fs::is_empty(folder, error)) {
        removeAll(folder);
        return false;
    }
    fatalError(folder.string() + " was not set aside by korvat: rename or remove it");
}

// Removes a marked folder, its marker last, so that a removal cut short
// leaves a folder that is still known as korvat's.
void removeMarked(const fs::path& folder)
{
    const fs::path marker = markerOf(folder);
    for (const fs::directory_entry& entry : entriesOf(folder))
        if (entry.path() != marker)
            removeAll(entry.path());
    removeAll(marker);
    removeAll(folder);
}

void makeMarker(const fs::path& marker)
{
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || close(fd) != 0)
        fatalError("cannot make " + marker.string() + ": " + std::strerror(errno));
}

void setAside(const RunFolder& folder)
{
    const fs::path aside = folder.path / asideName;
    checkMakeDir(aside.string());
    makeMarker(aside / movingIn);
    for (const fs::directory_entry& entry : runEntries(folder))
        move(entry.path(), aside / entry.path().filename());
    move(aside / movingIn, aside / movedIn);
}

void putBack(const RunFolder& folder)
{
    const fs::path aside = folder.path / asideName;
    if (!claimLeftover(aside))
        return;
    const InterruptionHold hold;
    fs::path marker = markerOf(aside);
    if (marker == aside / movedIn) {
        for (const fs::directory_entry& entry : runEntries(folder))
            removeAll(entry.path());
        marker = aside / movingBack;
        move(aside / movedIn, marker);
    }
    for (const fs::directory_entry& entry : entriesOf(aside))
        if (entry.path() != marker)
            move(entry.path(), folder.path / entry.path().filename());
    removeMarked(aside);
}

// Why dir cannot take new entries; 0 when it can.
int writeProblem(const fs::path& dir)
{
    std::error_code error;
    if (!fs::is_directory(dir, error))
        return error ? error.value() : ENOTDIR;
    return access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

void refuseUnwritable(const fs::path& dir, int problem)
{
    if (problem != 0)
        fatalError(dir.string() + ": " + std::strerror(problem) + ". Cannot write to directory, aborting.");
}

// Opens a lock file for reading and writing: an exclusive lock on NFS needs
// it open for writing.
int openLockFile(const fs::path& file)
{
    return open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// Opens the lock file in the working directory, or in output/ where the
// working directory cannot take it (a read-only one whose output/ is a
// writable mount), and names it in file. Returns -1 when neither opens,
// with the working directory's reason in errno.
int openAnyLockFile(fs::path& file)
{
    file = lockName;
    int fd = openLockFile(file);
    const int reason = errno;
    if (fd < 0 && isFolder(output) && (fd = openLockFile(output / lockName)) >= 0)
        file = output / lockName;
    errno = reason;
    return fd;
}

void warnUnlocked(const std::string& failure, const fs::path& file, int reason)
{
    std::cout << "cannot " << failure << " " << file.string() << ": " << std::strerror(reason)
              << "; concurrent runs in this directory are not detected" << std::endl;
}

// Leaves this process's id in the lock file for the refusal of a second run;
// a write that fails costs that refusal only the id, so it is not checked.
void writeHolder(int fd)
{
    const std::string id = std::to_string(getpid()) + "\n";
    static_cast<void>(ftruncate(fd, 0) == 0 && pwrite(fd, id.data(), id.size(), 0) > 0);
}

// The process id that the holder of the lock left in the lock file; empty
// when there is none to read.
std::string lockHolder(int fd)
{
    char text[32];
    const ssize_t size = pread(fd, text, sizeof text, 0);
    if (size < 2 || text[size - 1] != '\n' || text[0] == '0')
        return "";
    const std::string id(text, size - 1);
    return id.find_first_not_of("0123456789") == std::string::npos ? id : "";
}

}  // namespace

void checkSurroundings()
{
    refuseUnwritable(output, writeProblem(isThere(output) ? output : "."));
    if (isFolder(logs)) {
        refuseUnwritable(logs, writeProblem(logs));
        // A folder under the plotting log's name is not set aside with the
        // files of logs/, and the log could not be opened.
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(logs / "gnuplot.log", error)))
            fatalError("cannot write logs/gnuplot.log: " + std::string(std::strerror(EISDIR)));
    }
    try {
        Gnuplot::get_program_path();
    } catch (const GnuplotException& e) {
        fatalError(e.what());
    }
}

void lockWorkingDirectory()
{
    // Never closed: the lock ends with the process, however it ends. A lock
    // of fcntl is not inherited by the scripts and gnuplot, and close-on-exec
    // keeps the file itself from them.
    fs::path file;
    const int fd = openAnyLockFile(file);
    if (fd < 0)
        return warnUnlocked("open", file, errno);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &whole) == 0)
        return writeHolder(fd);
    if (errno != EACCES && errno != EAGAIN)
        return warnUnlocked("lock", file, errno);
    const std::string holder = lockHolder(fd);
    fatalError("another run" + (holder.empty() ? "" : " (process " + holder + ")") +
               " is using this working directory");
}

void moveEarlierRunAside()
{
    madeOutput = !isThere(output);
    checkMakeDir(output.string());
    const InterruptionHold hold;
    for (const RunFolder& folder : runFolders)
        if (isFolder(folder.path))
            setAside(folder);
}

void restoreEarlierRun()
{
    for (const RunFolder& folder : runFolders) {
        if (!isFolder(folder.path))
            continue;
        if (claimLeftover(folder.path / discardedName))
            removeMarked(folder.path / discardedName);
        putBack(folder);
    }
}

void undoThisRun()
{
    if (madeOutput)
        removeAll(output);
    restoreEarlierRun();
}

void discardEarlierRun()
{
    {
        const InterruptionHold hold;
        for (const RunFolder& folder : runFolders)
            if (isThere(folder.path / asideName))
                move(folder.path / asideName, folder.path / discardedName);
    }
    // The removal is not held: cut short, it leaves a marked folder being
    // discarded, which the next run removes.
    for (const RunFolder& folder : runFolders)
        if (isThere(folder.path / discardedName))
            removeMarked(folder.path / discardedName);
}

void cleanUpOutput()
{
    for (const fs::directory_entry& entry : entriesOf(output))
        if (entry.path().filename() != "simulation.out")
            removeAll(entry.path());
}
