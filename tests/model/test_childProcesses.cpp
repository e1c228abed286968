#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/scratchDir.h"
#include "scratchRun.h"

// What the scripts and gnuplot get from a run, and what a run leaves behind:
// standard streams that are never korvat's own files, no other descriptor,
// no process once its script has ended, no core file.

namespace {

namespace fs = std::filesystem;

const char* const scripts[] = {"genMarkov.py", "lucasOneAgent.py"};

// Notes where the standard streams of the shell that runs it lead, one line
// each, in streams.<name>, and the descriptors that a program it starts
// holds in fds.<name>: the streams and the one that ls opens on the listed
// directory, "0 1 2 3", when nothing else leaks. The streams are read in a
// subshell, since a redirection of the shell's own would change them.
std::string noting(const std::string& name) {
  return "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
         "echo \"$streams\" >> streams." + name + "\n" +
         "echo $(ls /proc/self/fd) >> fds." + name + "\n";
}

// A run directory whose scripts note what they get and then run the real
// ones, and whose gnuplot, first on PATH, notes what it gets and draws.
class NotingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/local/bin/gnuplot", F_OK) == 0)
      GTEST_SKIP() << "a gnuplot in /usr/local/bin/ is found before PATH";
    fs::create_directory(work.path() / "bin");
    setenv("PATH", ((work.path() / "bin").string() + ":" + savedPath.value()).c_str(), 1);
    work.writeParameters(quickEconomy().parameterFile());
    for (const char* script : scripts)
      work.standIn(script, noting(script) + "exec '" KORVAT_SOURCE_DIR "/scripts/" + script +
                               "' \"$@\"");
    writeScript(work.path() / "bin" / "gnuplot", noting("gnuplot") + drawing() + "\n");
  }

  std::vector<std::string> noted(const std::string& what) const {
    return readLines(work.path() / what);
  }

  SavedPath savedPath;
  RunDir work{"korvat_children_"};
};

// Every script and every gnuplot holds its standard streams, gnuplot's input
// being korvat's pipe, and nothing else: no log or result that korvat has
// open.
TEST_F(NotingRun, ChildrenHoldOnlyTheirStandardStreams) {
  ASSERT_TRUE(exitedCleanly(work.run(bounded()))) << work.out() << work.err();
  std::vector<std::string> names(std::begin(scripts), std::end(scripts));
  names.push_back("gnuplot");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::vector<std::string> fds = noted("fds." + name);
    ASSERT_FALSE(fds.empty());
    for (const std::string& line : fds) EXPECT_EQ(line, "0 1 2 3");
  }
  const std::vector<std::string> streams = noted("streams.gnuplot");
  ASSERT_EQ(streams.size() % 3, 0u);
  for (std::size_t i = 0; i < streams.size(); i += 3)
    EXPECT_EQ(streams[i].rfind("pipe:", 0), 0u) << streams[i];
}

// korvat started without standard streams opens them on /dev/null: the lock
// file holds only the process id, the progress log only its lines, and the
// scripts write their own streams to /dev/null too.
TEST_F(NotingRun, ClosedStandardStreamsAreOpenedOnDevNull) {
  const std::vector<std::vector<int>> rows = {{1}, {2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : rows) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd) + " ";
    SCOPED_TRACE("closed " + name);
    for (const char* script : scripts) fs::remove(work.path() / ("streams." + std::string(script)));

    const int status = work.run(bounded(), closed);

    EXPECT_TRUE(exitedCleanly(status)) << "wait status " << status;
    EXPECT_TRUE(std::regex_match(readFile(work.path() / ".korvat-lock"), std::regex("\\d+\n")))
        << readFile(work.path() / ".korvat-lock");
    EXPECT_EQ(work.logMessages(), completeRunLog);
    for (const char* script : scripts) {
      const std::vector<std::string> streams = noted("streams." + std::string(script));
      ASSERT_EQ(streams.size(), 3u) << script;
      for (int fd : closed) EXPECT_EQ(streams[fd], "/dev/null") << script << " " << fd;
    }
  }
}

// Where /dev/null cannot be opened (here a private mount namespace puts an
// empty /dev in place), a closed stream is refused at once, touching nothing.
TEST(StandardStreams, AClosedStreamWithoutDevNullIsRefused) {
  RunDir work("korvat_no_dev_null_");
  work.writeParameters(quickEconomy().parameterFile());
  const std::string command = "cd '" + work.path().string() +
                              "' && unshare -m --propagation private sh -c 'mount -t tmpfs "
                              "tmpfs /dev || exit 97; exec " KORVAT_BINARY " >&- 2> korvat.stderr'"
                              " 2> /dev/null";
  const int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 97)
    GTEST_SKIP() << "no private mount namespace";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGABRT) << "status " << status;
  EXPECT_EQ(work.err(),
            "cannot open /dev/null for the closed standard output: No such file or directory\n");
  EXPECT_FALSE(fs::exists(work.path() / "output"));
}

// A script that ends well but leaves a child behind in its process group,
// which would write into output/ a second later: the child ends with the
// script.
TEST_F(NotingRun, WhatAScriptLeavesRunningEndsWithIt) {
  work.standIn("lucasOneAgent.py",
               "'" KORVAT_SOURCE_DIR "/scripts/lucasOneAgent.py' \"$@\" || exit 1\n"
               "( sleep 1; echo late > output/late ) &\necho $! > leftover");
  const auto started = std::chrono::steady_clock::now();

  ASSERT_TRUE(exitedCleanly(work.run(bounded()))) << work.out() << work.err();

  const std::vector<std::string> leftover = noted("leftover");
  ASSERT_EQ(leftover.size(), 1u);
  EXPECT_TRUE(hasEnded(std::stoi(leftover[0])));
  std::this_thread::sleep_until(started + std::chrono::milliseconds(1500));
  EXPECT_FALSE(fs::exists(work.path() / "output" / "late"));
}

// A refused input ends by abort(), which leaves no core file even where core
// files are on.
TEST(CoreFiles, ARefusalLeavesNone) {
  const std::string notSeen = whyCoreFilesAreNotSeen();
  if (!notSeen.empty()) GTEST_SKIP() << notSeen;
  RunDir work("korvat_core_refusal_");
  Economy economy = quickEconomy();
  economy.tol = -1;
  work.writeParameters(economy.parameterFile());

  const int status = work.run(bounded());

  EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
  EXPECT_FALSE(coreDumped(status));
  EXPECT_NE(work.out().find("tol"), std::string::npos) << work.out();
}

}  // namespace
