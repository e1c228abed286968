#ifndef SCRATCHRUN_H
#define SCRATCHRUN_H

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "numerics/scratchDir.h"

// Whole runs of the program in a scratch working directory.

// What a run prints when a generator script fails.
const char* const genMarkovFailed = "./genMarkov.py failed --- aborting";
const char* const lucasFailed = "./lucasOneAgent.py failed --- aborting";

// The progress log of a run that reaches its end.
const std::vector<std::string> completeRunLog = {
    "main started", "./genMarkov.py executed successfully",
    "./lucasOneAgent.py executed successfully", "readParameters ended", "setParameters ended",
    "Policy Iteration ended", "Simulation ended", "main ended"};

// The program's parameter file, with the chain description the generator
// scripts read after line 19. The defaults are a small economy (two shock
// states, level 1) that converges in a fraction of a second.
struct Economy {
  int level = 1;
  int maxIter = 3000;
  double tol = 1e-10;
  bool cleanUp = false;
  int agents = 2;
  int periodsPerYear = 1;
  double gamma = 4;
  double psi = -1;
  double betaAnnual = 0.9;
  double wealth = 0.5;
  const char* growth = "0.98 1.03";
  const char* aggregateTransition = "0.8 0.2 0.3 0.7";
  const char* idiosyncratic = "0 0";
  const char* idiosyncraticTransition = "1";

  std::string parameterFile() const {
    std::ostringstream text;
    text << "korvat test run |\n"
         << "level | " << level << "\n"
         << "maxIter | " << maxIter << "\n"
         << "tol | " << tol << "\n"
         << "initialPolicyMode | 1\n"
         << "nPeriods | 100\n"
         << "policyType | C\n"
         << "cleanUp | " << cleanUp << "\n"
         << "periodsPerYear | " << periodsPerYear << "\n"
         << "gammaFromFile | 0\n"
         << "gamma | " << gamma << "\n"
         << "psi | " << psi << "\n"
         << "betaAnnual | " << betaAnnual << "\n"
         << "cbar | 0\n"
         << "nAgents | " << agents << "\n"
         << "wealthLower | " << -wealth << "\n"
         << "wealthUpper | " << wealth << "\n"
         << "a_supply | 0\n"
         << "iBarWeight | 1\n"
         << "growth | " << growth << "\n"
         << "aggregate transition | " << aggregateTransition << "\n"
         << "idiosyncratic shocks | " << idiosyncratic << "\n"
         << "idiosyncratic transition | " << idiosyncraticTransition << "\n";
    return text.str();
  }
};

// A quick run: Epstein-Zin preferences, two iterations, the second of which
// converges under the coarse tolerance.
inline Economy quickEconomy() {
  Economy economy;
  economy.maxIter = 2;
  economy.tol = 0.5;
  economy.periodsPerYear = 4;
  economy.gamma = 5;
  economy.psi = 1.5;
  economy.betaAnnual = 0.96;
  economy.wealth = 1;
  economy.growth = "0.99 1.01";
  economy.aggregateTransition = "0.8 0.2 0.2 0.8";
  return economy;
}

inline bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

inline bool abortedBySignal(int status) {
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
}

// The kernel marks the wait status of a process that left a core file.
inline bool coreDumped(int status) { return WIFSIGNALED(status) && WCOREDUMP(status); }

// Whether a process (not necessarily a child of the caller) ends within
// five seconds: gone, or a zombie that its parent has yet to reap.
inline bool hasEnded(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string::size_type name = stat.rfind(')');
    if (name == std::string::npos || stat.compare(name + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Core files on, as far as the hard limit allows, in a child about to exec:
// a run that leaves one is then seen.
inline void enableCoreFiles() {
  rlimit core;
  if (getrlimit(RLIMIT_CORE, &core) != 0) _exit(127);
  core.rlim_cur = core.rlim_max;
  if (setrlimit(RLIMIT_CORE, &core) != 0) _exit(127);
}

// Why a core file that a run leaves would not be seen, or "" when it would:
// a process that aborts with core files on must dump one, and the pattern
// must not hand it to a program, which dumps whatever the limit.
inline std::string whyCoreFilesAreNotSeen() {
  static const std::string reason = [] {
    const std::string pattern = readFile("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|')
      return "core_pattern hands core files to a program: " + pattern;
    const ScratchDir dir("korvat_core_");
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      enableCoreFiles();
      std::abort();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return coreDumped(status) ? std::string()
                              : "a process that aborts here leaves no core file (hard limit "
                                "0?), core_pattern " + pattern;
  }();
  return reason;
}

// Limits of one run: its address space in bytes, its wall-clock seconds,
// after which SIGALRM ends it, and the size of any file it writes, beyond
// which a write fails with EFBIG (SIGXFSZ is ignored); 0 for no limit.
struct RunLimits {
  rlim_t memoryBytes = 0;
  unsigned seconds = 0;
  rlim_t fileBytes = 0;
};

// For a run that is over in seconds: a hang ends by SIGALRM.
inline RunLimits bounded() {
  RunLimits limits;
  limits.seconds = 120;
  return limits;
}

// A gnuplot that reads its commands and runs write with the file name of
// every output it is told to set: by default it writes a whole page there,
// trailer and all, as a real one draws its figures.
inline std::string drawing(
    const std::string& write = "printf '%%!PS\\n%%%%Trailer\\n%%%%Pages: 1\\n' >") {
  return "while IFS= read -r line; do case \"$line\" in 'set output \"'*) "
         "f=${line#set output \\\"}; " + write + " \"${f%\\\"}\" ;; esac; done";
}

// A scratch directory with an input folder to run the program in.
class RunDir : public ScratchDir {
 public:
  explicit RunDir(const std::string& prefix) : ScratchDir(prefix) {
    std::filesystem::create_directory(path() / "input");
  }

  std::filesystem::path parameterFile() const { return path() / "input" / "parameters.in"; }
  void writeParameters(const std::string& text) const { writeFile(parameterFile(), text); }

  void linkScript(const std::string& name) const {
    std::filesystem::create_symlink(
        std::filesystem::path(KORVAT_SOURCE_DIR) / "scripts" / name, path() / name);
  }
  void linkScripts() const {
    for (const char* script : {"genMarkov.py", "lucasOneAgent.py"}) linkScript(script);
  }

  // Replaces a generator script by a shell script that runs body.
  void standIn(const std::string& script, const std::string& body) const {
    writeScript(path() / script, body + "\n");
  }

  // Runs the program here, with core files on; returns its wait status. Its
  // standard output and error stay in korvat.stdout and korvat.stderr; the
  // standard streams in closed it is started without.
  int run(RunLimits limits = RunLimits(), const std::vector<int>& closed = {}) const {
    const pid_t pid = start(limits, false, closed);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  // Starts the program here, as run does, and returns its process id. A
  // traced one waits, stopped by SIGSTOP, for this process to trace it; it
  // exits with status 126 where it cannot be traced.
  pid_t start(RunLimits limits, bool traced, const std::vector<int>& closed = {}) const {
    const std::string outFile = (path() / "korvat.stdout").string();
    const std::string errFile = (path() / "korvat.stderr").string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || chdir(path().c_str()) != 0) _exit(127);
      if (traced && (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || raise(SIGSTOP) != 0))
        _exit(126);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      close(out);
      close(err);
      for (int fd : closed) close(fd);
      enableCoreFiles();
      const rlimit memory = {limits.memoryBytes, limits.memoryBytes};
      if (limits.memoryBytes != 0 && setrlimit(RLIMIT_AS, &memory) != 0) _exit(127);
      const rlimit fileSize = {limits.fileBytes, limits.fileBytes};
      if (limits.fileBytes != 0 &&
          (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &fileSize) != 0))
        _exit(127);
      alarm(limits.seconds);
      execl(KORVAT_BINARY, KORVAT_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  std::string out() const { return readFile(path() / "korvat.stdout"); }
  std::string err() const { return readFile(path() / "korvat.stderr"); }

  // The messages of the progress log; a line off the layout stays whole so
  // that a comparison shows it.
  std::vector<std::string> logMessages() const {
    static const std::regex layout(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}: INFO - (.*) )");
    std::vector<std::string> messages;
    std::smatch match;
    for (const std::string& line : readLines(path() / "output" / "logs" / "korvat_main.log"))
      messages.push_back(std::regex_match(line, match, layout) ? match[1].str() : line);
    return messages;
  }
};

#endif
