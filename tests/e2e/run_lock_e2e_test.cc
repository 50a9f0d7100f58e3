// Two runs in one directory take turns: the second waits, says so, and loses nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

const char kLog[] =
    "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n"
    "* 21 Dec 02:04:35 BINK Seconds: 90  Tariff: 1  Fee: 0  RFee: 0  System: 1:234/5\r\n"
    "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n";

TEST(RunLockE2eTest, AProcessingRunWaitsForTheOpenDeletionScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.Write("BINK.LOG", kLog);
  ASSERT_EQ(RunKavrint({"LOG=BINK.LOG"}, dir.path()).exit_code, 0);
  const std::string before = dir.Read("KVRTSTAT.DAT");

  TmuxPane pane(ShellQuote(KavrintBinary()) + " -D", dir.path());
  ASSERT_TRUE(pane.WaitForText("Press ESC to end"));

  // The second run starts while the screen is open; it must wait, not merge.
  RunResult second;
  std::thread runner([&] { second = RunKavrint({"LOG=BINK.LOG"}, dir.path()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(dir.Read("KVRTSTAT.DAT"), before);

  pane.SendKeys({"Escape"});
  ASSERT_EQ(pane.WaitExit(), 0);
  runner.join();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(SplitLines(second.out).front(),
            "Waiting for another Kavrint run in this directory to finish...");
  EXPECT_NE(second.out.find("Updating data file: KVRTSTAT.DAT"), std::string::npos);
  // Periods went from 1 to 2: the second run's merge happened, after the screen.
  ASSERT_EQ(dir.Read("KVRTSTAT.DAT").size(), 29u);
  EXPECT_EQ(dir.Read("KVRTSTAT.DAT")[19], '\x02');
}

}  // namespace
}  // namespace kavrint::testing
