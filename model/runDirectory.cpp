#include "runDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// The files that hold korvat's own standard output and error (korvat >
// logs/run.log, as a batch system writes a job's output), by device and
// inode: the record of this run, and what the job writes after it, are never
// set aside, moved or removed, wherever they lie.
struct FileId {
    dev_t device;
    ino_t inode;
};

const std::vector<FileId>& ownStreamFiles()
{
    static const std::vector<FileId> files = [] {
        std::vector<FileId> found;
        struct stat info;
        for (int fd : {STDOUT_FILENO, STDERR_FILENO})
            if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
                found.push_back({info.st_dev, info.st_ino});
        return found;
    }();
    return files;
}

bool isOwnStream(const fs::path& path)
{
    const std::vector<FileId>& own = ownStreamFiles();
    struct stat info;
    if (own.empty() || lstat(path.c_str(), &info) != 0)
        return false;
    return std::any_of(own.begin(), own.end(), [&](const FileId& file) {
        return file.device == info.st_dev && file.inode == info.st_ino;
    });
}

// Whether path is a folder (not a link to one) that holds one of korvat's own
// streams, at any depth.
bool holdsOwnStream(const fs::path& path)
{
    std::error_code error;
    if (ownStreamFiles().empty() || !fs::is_directory(fs::symlink_status(path, error)))
        return false;
    for (const fs::directory_entry& entry : entriesOf(path))
        if (isOwnStream(entry.path()) || holdsOwnStream(entry.path()))
            return true;
    return false;
}

// Removes path with all it holds, but for korvat's own streams and the
// folders that lead to them.
void removeAll(const fs::path& path)
{
    if (isOwnStream(path))
        return;
    if (holdsOwnStream(path)) {
        for (const fs::directory_entry& entry : entriesOf(path))
            removeAll(entry.path());
        return;
    }
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        fatalError("cannot remove " + path.string() + ": " + error.message());
}

// Moves an entry of a run from one folder to the other, but for korvat's own
// streams: a folder that holds one stays, its other entries moved into a
// folder of the same name, and an entry moved onto such a folder joins it.
void moveEntry(const fs::path& from, const fs::path& to)
{
    if (isOwnStream(from))
        return;
    std::error_code error;
    const bool joining = fs::is_directory(fs::symlink_status(to, error));
    if (!joining && !holdsOwnStream(from))
        return move(from, to);
    if (!joining)
        checkMakeDir(to.string());
    for (const fs::directory_entry& entry : entriesOf(from))
        moveEntry(entry.path(), to / entry.path().filename());
    removeAll(from);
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
        moveEntry(entry.path(), aside / entry.path().filename());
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
            moveEntry(entry.path(), folder.path / entry.path().filename());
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

// Opens a lock file for reading and writing (an exclusive lock on NFS needs
// it open for writing), made if absent. One there that cannot be opened is
// another user's run, or the user's own, and ends the run. A link there is
// not followed and a special file not used, so that the process id is never
// written into a file or device of the user's.
int openLockFile(const fs::path& file)
{
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0)
        fatalError("cannot open " + file.string() + ": " + std::strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        fatalError(file.string() + " is not a regular file");
    return fd;
}

// Where the file system has no locks, one line says so, however many locks
// failed.
void warnUnlocked(const fs::path& file, int reason)
{
    static bool warned = false;
    if (warned)
        return;
    warned = true;
    std::cout << "cannot lock " << file.string() << ": " << std::strerror(reason)
              << "; concurrent runs in this directory are not detected" << std::endl;
}

// Leaves this process's id in the lock file, for a user who looks; a write
// that fails costs nothing else, so it is not checked.
void writeHolder(int fd)
{
    const std::string id = std::to_string(getpid()) + "\n";
    static_cast<void>(ftruncate(fd, 0) == 0 && pwrite(fd, id.data(), id.size(), 0) > 0);
}

flock wholeFile(short type)
{
    struct flock whole = {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return whole;
}

// The process that holds the lock on fd, as the lock itself tells: -1 when
// the lock is free again, 0 when it names none (held on another machine of
// a network file system, or from another process id namespace).
pid_t lockHolder(int fd)
{
    struct flock probe = wholeFile(F_WRLCK);
    if (fcntl(fd, F_GETLK, &probe) != 0)
        return 0;
    if (probe.l_type == F_UNLCK)
        return -1;
    return probe.l_pid > 0 ? probe.l_pid : 0;
}

// Takes a write lock on the whole of file for the life of the process, or
// ends the run at once when another process holds it; guarded names what
// that run is using. A holder that ends between the two looks at the lock
// lets this run try again.
void holdLock(const fs::path& file, const std::string& guarded)
{
    // Never closed: the lock ends with the process, however it ends. A lock
    // of fcntl is not inherited by the scripts and gnuplot, and close-on-exec
    // keeps the file itself from them.
    const int fd = openLockFile(file);
    const int attempts = 10;
    pid_t holder = -1;
    for (int attempt = 0; attempt < attempts && holder < 0; ++attempt) {
        const struct flock whole = wholeFile(F_WRLCK);
        if (fcntl(fd, F_SETLK, &whole) == 0)
            return writeHolder(fd);
        if (errno != EACCES && errno != EAGAIN)
            return warnUnlocked(file, errno);
        holder = lockHolder(fd);
    }
    fatalError("another run" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
               " is using " + guarded);
}

// The lock of output/ itself keeps out a run in another working directory
// whose output/ is the same folder, a link or a mount of it.
void lockOutput() { holdLock(output / lockName, "output/"); }

// Whether the working directory cannot hold a file at all (a read-only one,
// or one this user cannot write) and holds no lock file: then the lock in
// output/ is its only one.
bool holdsNoLockFile()
{
    const int problem = writeProblem(".");
    return !isThere(lockName) && (problem == EROFS || problem == EACCES || problem == EPERM);
}

// The discard of the earlier run is decided by one step, the rename of
// output/'s aside folder: a next run that finds output/.korvat-discarded
// discards logs/'s aside folder with it instead of putting it back.
void discardLogsAside()
{
    if (isFolder(logs) && claimLeftover(logs / asideName))
        move(logs / asideName, logs / discardedName);
}

// Removes the folders being discarded; cut short, it leaves them marked for
// the next run to remove.
void removeDiscarded()
{
    for (const RunFolder& folder : runFolders)
        if (isFolder(folder.path) && claimLeftover(folder.path / discardedName))
            removeMarked(folder.path / discardedName);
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
    const std::string thisDirectory = "this working directory";
    if (holdsNoLockFile())
        return holdLock(output / lockName, thisDirectory);
    holdLock(lockName, thisDirectory);
    if (isThere(output))
        lockOutput();
}

void moveEarlierRunAside()
{
    if (!isThere(output)) {
        checkMakeDir(output.string());
        lockOutput();
        madeOutput = true;
    }
    const InterruptionHold hold;
    for (const RunFolder& folder : runFolders)
        if (isFolder(folder.path))
            setAside(folder);
}

void restoreEarlierRun()
{
    if (isFolder(output) && claimLeftover(output / discardedName))
        discardLogsAside();
    removeDiscarded();
    for (const RunFolder& folder : runFolders)
        if (isFolder(folder.path))
            putBack(folder);
}

void undoThisRun()
{
    if (madeOutput)
        removeAll(output);
    restoreEarlierRun();
}

void discardEarlierRun()
{
    // Held to the end, so that an interruption never leaves any of the
    // earlier run behind; a kill leaves the decision, which the next run
    // finishes.
    const InterruptionHold hold;
    move(output / asideName, output / discardedName);
    discardLogsAside();
    removeDiscarded();
}

void cleanUpOutput()
{
    for (const fs::directory_entry& entry : runEntries(runFolders[0]))
        if (entry.path().filename() != "simulation.out")
            removeAll(entry.path());
}
