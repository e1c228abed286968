#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "numerics/scratchDir.h"
#include "scratchRun.h"

// A whole run whose gnuplot ends at once, before reading a single command.

namespace fs = std::filesystem;

namespace {

class GnuplotEndsAtOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/local/bin/gnuplot", F_OK) == 0)
      GTEST_SKIP() << "a gnuplot in /usr/local/bin/ is found before PATH";
    fs::create_directory(run.path() / "bin");
    writeScript(run.path() / "bin" / "gnuplot", "exit 0\n");
    setenv("PATH", ((run.path() / "bin").string() + ":" + savedPath.value()).c_str(), 1);
    run.writeParameters(Economy().parameterFile());
    run.linkScripts();
  }

  SavedPath savedPath;
  RunDir run{"korvat-gp-ends-"};
};

TEST_F(GnuplotEndsAtOnce, TheRunStopsWithAMessageNamingGnuplotNotByABrokenPipe) {
  const int status = run.run();

  EXPECT_FALSE(exitedCleanly(status)) << "wait status " << status;
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE);
  EXPECT_TRUE(abortedBySignal(status)) << "wait status " << status;
  const std::string err = run.err();
  EXPECT_NE(err.find("GnuplotException"), std::string::npos) << err;
  EXPECT_NE(err.find("what():  gnuplot stopped reading its commands: cannot send \""),
            std::string::npos)
      << err;
  EXPECT_EQ(run.out().find("main ended"), std::string::npos);
}

}  // namespace
