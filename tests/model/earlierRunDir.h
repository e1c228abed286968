#ifndef EARLIERRUNDIR_H
#define EARLIERRUNDIR_H

#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "numerics/scratchDir.h"
#include "scratchRun.h"

// Working directories that hold the results of an earlier run, and what a
// test needs to see that a run keeps them.

// Every entry under dir but the run's standard output and error and the
// lock files, which hold the last run's process id: a directory, a link and
// its target, or a file and its bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (name == "korvat.stdout" || name == "korvat.stderr" ||
            entry.path().filename() == ".korvat-lock")
            continue;
        if (entry.is_symlink())
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        else
            entries[name] = entry.is_directory() ? "directory" : "file: " + readFile(entry.path());
    }
    return entries;
}

// The results of the earlier run in an EarlierRunDir: what a run sets aside
// and, once its input is accepted, removes.
const char* const earlierResults[] = {"output/simulation.out", "output/pol/C_0_0.pol",
                                      "output/logs/korvat_main.log", "logs/gnuplot.log",
                                      "logs/link"};

// A run directory holding the parameter file of a quick run and the results
// of an earlier one.
class EarlierRunDir : public RunDir {
public:
    EarlierRunDir() : RunDir("korvat_rundir_")
    {
        namespace fs = std::filesystem;
        writeParameters(quickEconomy().parameterFile());
        for (const char* dir : {"output/tmp", "output/pol", "output/logs", "logs/kept"})
            fs::create_directories(path() / dir);
        for (const char* file : {"output/simulation.out", "output/pol/C_0_0.pol",
                                 "output/logs/korvat_main.log", "logs/gnuplot.log", "logs/.hidden",
                                 "logs/kept/file"})
            writeFile(path() / file, std::string("earlier ") + file + "\n");
        fs::create_symlink("/nowhere", path() / "logs" / "link");
    }

    // Runs korvat through the shell here: "exec korvat" and then tail, its
    // arguments and redirections; returns the wait status.
    int runThroughShell(const std::string& tail) const
    {
        return std::system(
            ("cd '" + path().string() + "' && exec '" KORVAT_BINARY "' " + tail).c_str());
    }

    // A stand-in script that kills the run that started it.
    void killRunFrom(const std::string& script) const
    {
        standIn(script,
                "p=$PPID\n"
                "while [ \"$(cat /proc/$p/comm)\" != korvat ]; do\n"
                "  [ $p -gt 1 ] || exit 1\n"
                "  p=$(cut -d' ' -f4 /proc/$p/stat)\n"
                "done\n"
                "kill -9 $p");
    }
};

// Moves the entries of the output/ of work to dir.
inline void moveOutputTo(const RunDir& work, const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    for (const fs::directory_entry& entry : fs::directory_iterator(work.path() / "output"))
        fs::rename(entry.path(), dir / entry.path().filename());
}

// Mounts stay in a mount namespace of this test process and the runs it
// starts; false where none can be had.
inline bool privateMounts()
{
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// dir made read-only for this test process and the runs it starts, in a
// mount namespace of their own: a read-only bind mount of dir on itself.
inline bool mountReadOnly(const std::filesystem::path& dir)
{
    return privateMounts() && mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

inline bool waitFor(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    for (int i = 0; i < 1200 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(file);
}

#endif
