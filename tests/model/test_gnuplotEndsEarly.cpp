#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "numerics/scratchDir.h"
#include "scratchRun.h"

// Whole runs whose gnuplot misbehaves, and one whose gnuplot behaves.

namespace fs = std::filesystem;

namespace {

// The status as a shell gives it: the exit status, or 128 + the signal.
int shellStatus(int waitStatus) {
  return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
}

const int abortStatus = 128 + SIGABRT;

class GnuplotStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/local/bin/gnuplot", F_OK) == 0)
      GTEST_SKIP() << "a gnuplot in /usr/local/bin/ is found before PATH";
    fs::create_directory(run.path() / "bin");
    setenv("PATH", ((run.path() / "bin").string() + ":" + savedPath.value()).c_str(), 1);
    run.writeParameters(Economy().parameterFile());
    run.linkScripts();
  }

  // Runs the program with a gnuplot that runs body. Where a private mount
  // namespace can be had, /tmp is an empty tmpfs for this run alone, so that
  // what the run leaves there is seen apart from the files of tests running
  // alongside. What the run needs from the old /tmp (its own directory, and
  // the program and the scripts when they were built there) is mounted back
  // in its place, reached through "old", the old /tmp seen from the run
  // directory, which stays the working directory. With fileBytes, no file
  // the run writes may grow beyond it (SIGXFSZ ignored).
  int runWith(const std::string& body, rlim_t fileBytes = 0) {
    writeScript(run.path() / "bin" / "gnuplot", body + "\n");
    std::string script =
        "mkdir -p old && mount --bind /tmp old && mount -t tmpfs tmpfs /tmp || exit 97\n";
    std::string mountedBack = "grep -vx";
    for (const fs::path& needed : {run.path(), fs::path(KORVAT_BINARY).parent_path(),
                                   fs::path(KORVAT_SOURCE_DIR)}) {
      const fs::path inTmp = needed.lexically_relative("/tmp");
      if (inTmp.empty() || *inTmp.begin() == "..") continue;
      script += "mkdir -p '" + needed.string() + "' && mount --no-canonicalize --bind 'old/" +
                inTmp.string() + "' '" + needed.string() + "' || exit 97\n";
      mountedBack += " -e '" + inTmp.begin()->string() + "'";
    }
    if (fileBytes != 0)
      script += "trap '' XFSZ\nprlimit --fsize=" + std::to_string(fileBytes) + " ";
    writeFile(run.path() / "privateTmp",
              script + "timeout 300 '" KORVAT_BINARY "' > korvat.stdout 2> korvat.stderr\n"
                       "echo $? > status\n"
                       "ls -A /tmp | " + mountedBack + " > leftovers\n"
                       "exit 0\n");
    const std::string command = "cd '" + run.path().string() +
                                "' && unshare -m --propagation private sh privateTmp 2> /dev/null";
    const int status = std::system(command.c_str());
    privateTmp = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!privateTmp) return shellStatus(run.run(RunLimits{0, 300, fileBytes}));
    return std::stoi(readFile(run.path() / "status"));
  }

  void expectNothingLeftInTmp() const {
    if (privateTmp)
      EXPECT_EQ(readFile(run.path() / "leftovers"), "");
    else
      std::cout << "not checked: files left in /tmp (no private mount namespace)\n";
  }

  SavedPath savedPath;
  RunDir run{"korvat-gp-ends-"};
  bool privateTmp = false;
};

TEST_F(GnuplotStandIn, AGnuplotThatBehavesLeavesNothingInTmp) {
  EXPECT_EQ(runWith(drawing()), 0) << run.out() << run.err();
  EXPECT_NE(run.out().find("main ended"), std::string::npos);
  expectNothingLeftInTmp();
}

// However gnuplot fails, the run ends through the program's one fatal line,
// the last on standard output, never by a broken pipe or an uncaught
// exception, and leaves no data file behind.
TEST_F(GnuplotStandIn, AGnuplotThatFailsEndsTheRunWithOneLineNamingIt) {
  struct Row {
    std::string body;
    std::vector<std::string> lines;
  };
  const std::string stopped = "gnuplot stopped reading its commands: cannot send \"";
  // A gnuplot that ends before the pipe fills has written no figure.
  const std::string unwritten = "figure \"output/figures/valueFunction_t_";
  const std::vector<Row> rows = {
      {"exit 0", {stopped, unwritten}},
      {"cat > /dev/null; exit 1", {"gnuplot ended with exit status 1"}},
      {"cat > /dev/null; kill -INT $$", {"gnuplot was killed by signal 2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(runWith(row.body), abortStatus);
    const std::vector<std::string> out = splitLines(run.out());
    ASSERT_FALSE(out.empty());
    const std::string& last = out.back();
    bool known = false;
    for (const std::string& line : row.lines)
      known = known || last == line ||
              ((line == stopped || line == unwritten) && last.rfind(line, 0) == 0);
    EXPECT_TRUE(known) << last;
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
      EXPECT_EQ(out[i].find("gnuplot"), std::string::npos) << out[i];
    EXPECT_EQ(run.out().find("main ended"), std::string::npos);
    EXPECT_EQ(run.err().find("terminate"), std::string::npos) << run.err();
    EXPECT_EQ(run.err().find("GnuplotException"), std::string::npos) << run.err();
    expectNothingLeftInTmp();
  }
}

// A gnuplot that ends well but writes no figure, an empty one or one cut
// short (as on a full disk, which gnuplot does not report), ends the run with
// one line naming the first figure found so, never "main ended"; no figure
// of that window takes its own name.
TEST_F(GnuplotStandIn, AFigureNotWrittenEndsTheRunNamingIt) {
  struct Row {
    std::string body;
    std::string fault;
  };
  const std::vector<Row> rows = {
      {"cat > /dev/null", "was not written: No such file or directory"},
      {drawing(": >"), "is empty"},
      {drawing("echo %!PS >"), "is cut short: it ends before its PostScript trailer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    EXPECT_EQ(runWith(row.body), abortStatus);
    const std::vector<std::string> out = splitLines(run.out());
    ASSERT_FALSE(out.empty());
    const std::regex figure("figure \"output/figures/valueFunction_t_\\d+_z_0_s_0\\.ps\" " +
                            row.fault);
    EXPECT_TRUE(std::regex_match(out.back(), figure)) << out.back();
    EXPECT_EQ(run.out().find("main ended"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(run.path() / "output" / "figures")) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.rfind("valueFunction_t_", 0) == 0 && entry.path().extension() == ".ps")
          << name;
    }
  }
}

// A run that ends on a fault while gnuplot draws deletes the data files it
// has written: here the plotting log, which the one-agent script left at
// the largest size a file of the run may have but for the lines that come
// before the first data file, cannot take the line that notes that file.
// Each gnuplot starts a child that would leave a file a second later; none
// does, whether its gnuplot ended or the run did.
TEST_F(GnuplotStandIn, AFatalEndWhilePlottingLeavesNothingBehind) {
  const std::string gnuplot = "( sleep 1; touch late ) &\n" + drawing();
  fs::create_directory(run.path() / "logs");
  ASSERT_EQ(runWith(gnuplot), 0) << run.out() << run.err();
  const std::string log = readFile(run.path() / "logs" / "gnuplot.log");
  const std::string::size_type beforeFirstFile = log.find("fun: create_tmpfile\n");
  ASSERT_NE(beforeFirstFile, std::string::npos);
  const rlim_t limit = 1 << 20;
  run.standIn("lucasOneAgent.py",
              "'" KORVAT_SOURCE_DIR "/scripts/lucasOneAgent.py' \"$@\" || exit 1\n"
              "truncate -s " + std::to_string(limit - beforeFirstFile - 5) + " logs/gnuplot.log");

  EXPECT_EQ(runWith(gnuplot, limit), abortStatus);
  const auto ended = std::chrono::steady_clock::now();

  const std::vector<std::string> out = splitLines(run.out());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "cannot write logs/gnuplot.log: File too large");
  expectNothingLeftInTmp();
  std::this_thread::sleep_until(ended + std::chrono::milliseconds(1500));
  EXPECT_FALSE(fs::exists(run.path() / "late"));
}

}  // namespace
