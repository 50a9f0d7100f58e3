// Two runs in one directory take turns: the second waits, says so, and loses nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "support/child.h"
#include "support/run_binary.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

// Whether `pid` is blocked on a lock: /proc/locks lists its request after "->". The run
// shows its waiting line just before it blocks.
bool BlockedOnALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string wanted = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> ") != std::string::npos && line.find(wanted) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(RunLockE2eTest, AProcessingRunWaitsForTheOpenDeletionScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog({{"02:04:35", 90, 1, "1:234/5"}}));
  ASSERT_EQ(RunKavrint({"LOG=BINK.LOG"}, dir.path()).exit_code, 0);
  const std::string before = dir.Read("KVRTSTAT.DAT");

  TmuxPane pane(ShellQuote(KavrintBinary()) + " -D", dir.path());
  ASSERT_TRUE(pane.WaitForText("Press ESC to end"));

  // The second run starts while the screen is open; it must wait, not merge.
  BackgroundRun runner(KavrintBinary(), {"LOG=BINK.LOG"}, dir.path());
  const std::string waiting = "Waiting for another Kavrint run in this directory to finish...";
  ASSERT_TRUE(WaitFor([&] { return runner.OutputSoFar().find(waiting) != std::string::npos; },
                      std::chrono::seconds(30), std::chrono::milliseconds(10)))
      << "the second run did not say it was waiting within 30 s";
  ASSERT_TRUE(WaitFor([&] { return BlockedOnALock(runner.pid()); }, std::chrono::seconds(30),
                      std::chrono::milliseconds(10)))
      << "the second run was not waiting for the directory's lock within 30 s";
  EXPECT_EQ(dir.Read("KVRTSTAT.DAT"), before);

  pane.SendKeys({"Escape"});
  ASSERT_EQ(pane.WaitExit(), 0);
  const RunResult second = runner.Finish();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(SplitLines(second.out).front(),
            "Waiting for another Kavrint run in this directory to finish...");
  EXPECT_NE(second.out.find("Updating data file: KVRTSTAT.DAT"), std::string::npos);
  // Periods went from 1 to 2: the second run's merge happened, after the screen.
  ASSERT_EQ(dir.Read("KVRTSTAT.DAT").size(), 29u);
  EXPECT_EQ(dir.Read("KVRTSTAT.DAT")[19], '\x02');
}

// A nightly run that has to wait says so at once, also when its output goes to a file: a
// run killed while it waits has still said why it did nothing.
TEST(RunLockE2eTest, AWaitingRunSaysSoAtOnceAlsoInPlainMode) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog({{"02:04:35", 90, 1, "1:234/5"}}));
  // The run lock, as another run would hold it.
  const int lock = HoldRunLock(dir.path());
  ASSERT_GE(lock, 0);
  const int out = open(dir.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  ChildSetup setup;
  setup.cwd = dir.path();
  setup.out = out;
  const pid_t run = StartChild(KavrintBinary(), {"LOG=BINK.LOG"}, setup);
  close(out);
  ASSERT_GT(run, 0);
  ASSERT_TRUE(WaitFor([&] { return BlockedOnALock(run); }, std::chrono::seconds(30),
                      std::chrono::milliseconds(10)));
  EXPECT_EQ(dir.Read("out.txt"),
            "Waiting for another Kavrint run in this directory to finish...\n");
  kill(run, SIGTERM);
  EXPECT_EQ(WaitChild(run), 128 + SIGTERM);
  EXPECT_EQ(dir.Read("out.txt"),
            "Waiting for another Kavrint run in this directory to finish...\n");
  EXPECT_FALSE(dir.Exists("KVRTSTAT.DAT"));
  close(lock);
}

// Any user who may read the directory can flock it: that stalls no run any more.
TEST(RunLockE2eTest, ALockOnTheDirectoryStallsNothing) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog({{"02:04:35", 90, 1, "1:234/5"}}));
  const int lock = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  close(lock);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.find("Waiting for another"), std::string::npos);
  EXPECT_TRUE(dir.Exists("KVRTSTAT.DAT"));
}

// A plain-mode run (cron) waits for the lock only so long, then ends with 2 and a line;
// nothing was changed.
TEST(RunLockE2eTest, APlainRunGivesUpAfterTheLimit) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog({{"02:04:35", 90, 1, "1:234/5"}}));
  const int lock = HoldRunLock(dir.path());
  ASSERT_GE(lock, 0);
  const int err = open(dir.File("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(err, 0);
  ChildSetup setup;
  setup.cwd = dir.path();
  setup.err = err;
  setup.env = {{"KAVRINT_LOCK_WAIT", "1"}};
  const pid_t run = StartChild(KavrintBinary(), {"LOG=BINK.LOG"}, setup);
  close(err);
  EXPECT_EQ(WaitChild(run), 2);
  close(lock);
  EXPECT_EQ(dir.Read("err.txt"),
            "kavrint: another Kavrint run in this directory held KVRT.LCK for 1 seconds; gave "
            "up waiting\n");
  EXPECT_FALSE(dir.Exists("KVRTSTAT.DAT"));
}

// The lock file is never reached through a link, nor taken over from another user.
TEST(RunLockE2eTest, APlantedLockFileIsRefused) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog({{"02:04:35", 90, 1, "1:234/5"}}));
  dir.Write("victim", "kept");
  ASSERT_EQ(symlink("victim", dir.File("KVRT.LCK").c_str()), 0);
  RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "kavrint: cannot open file KVRT.LCK: is a symbolic link\n");
  EXPECT_EQ(dir.Read("victim"), "kept");
  EXPECT_FALSE(dir.Exists("KVRTSTAT.DAT"));
  if (geteuid() != 0) return;
  ASSERT_EQ(unlink(dir.File("KVRT.LCK").c_str()), 0);
  dir.Write("KVRT.LCK", "");
  ASSERT_EQ(chown(dir.File("KVRT.LCK").c_str(), 65534, 65534), 0);
  run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("cannot open file KVRT.LCK: owned by user "), std::string::npos)
      << run.err;
  EXPECT_FALSE(dir.Exists("KVRTSTAT.DAT"));
}

}  // namespace
}  // namespace kavrint::testing
