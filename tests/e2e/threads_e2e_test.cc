// The helper threads of a run on the built program: where none can be started the run
// does all the work on its own thread and writes the same files, and a failure inside
// one ends in the error trap like any other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

// A night of `sessions` sessions over `nodes` nodes, each summary line among a few lines
// of other traffic, so that the scan, the tally's writers and the report's rows all have
// enough work for several threads.
std::string BusyLog(int sessions, int nodes, int filler_lines) {
  std::string log = "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n";
  log.reserve(static_cast<size_t>(sessions) * static_cast<size_t>(85 * (1 + filler_lines)));
  const std::string filler =
      "  21 Dec 02:12:40 BINK Received: 2/14K Sent: 1/3K Total: 3/17K CPS: 410 (filler)\r\n";
  for (int i = 0; i < sessions; ++i) {
    for (int k = 0; k < filler_lines; ++k) log += filler;
    const int node = static_cast<int>(int64_t{i} * 7919 % nodes);
    log += "* 21 Dec 02:12:41 BINK Seconds: " + std::to_string(30 + i % 600) +
           "  Tariff: 0  Fee: 0  RFee: 0  System: 2:" + std::to_string(5000 + node / 50) + "/" +
           std::to_string(node % 50 + 1) + "\r\n";
  }
  log += "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n";
  return log;
}

const char* const kRunFiles[] = {"KVRTSTAT.DAT", "KVRTRPT.TXT", "KVRT.$$$", "KVRT.$$O"};

// Under a per-user limit of one process no thread can be started (root is not bound by
// the limit, so the run is an ordinary user's): the run still reads the whole 100 MB
// log and writes byte for byte the files of a run without the limit.
TEST(ThreadsE2eTest, WithoutHelperThreadsABigLogGivesTheSameFiles) {
  TempDir limited;
  TempDir free_run;
  const std::string log = BusyLog(640000, 3000, 1);
  ASSERT_GE(log.size(), size_t{100} << 20);
  for (const TempDir* dir : {&limited, &free_run}) {
    dir->Write("BINK.LOG", log);
    ASSERT_EQ(chmod(dir->path().c_str(), 0777), 0);
  }
  const std::string why = WhyNoOrdinaryUser(limited.path());
  if (!why.empty()) GTEST_SKIP() << why;
  RunResult unlimited =
      RunAsOrdinaryUser({KavrintBinary(), "LOG=BINK.LOG", "-KTF"}, free_run.path());
  ASSERT_EQ(unlimited.exit_code, 0) << unlimited.err;
  std::vector<std::string> command = {"prlimit", "--nproc=1", KavrintBinary(), "LOG=BINK.LOG",
                                      "-KTF"};
#if defined(__SANITIZE_ADDRESS__)
  // The leak check at exit needs a thread of its own, which the limit refuses.
  const char* options = std::getenv("ASAN_OPTIONS");
  command.insert(command.begin(), {"env", std::string("ASAN_OPTIONS=") + (options ? options : "") +
                                              ":detect_leaks=0"});
#endif
  RunResult one_thread = RunAsOrdinaryUser(command, limited.path());
  EXPECT_EQ(one_thread.exit_code, 0) << one_thread.err;
  EXPECT_EQ(one_thread.err, "");
  EXPECT_EQ(one_thread.out, unlimited.out);
  for (const char* name : kRunFiles) {
    EXPECT_TRUE(limited.Read(name) == free_run.Read(name)) << name << " differs";
  }
}

// Every allocation of the helper threads fails (the shim): the report's rows fail on
// them, the failure reaches the error trap on the main thread, the run ends with exit
// code 2 and the cause, and the terminal is put back as it was.
TEST(ThreadsE2eTest, AFailureInAHelperThreadEndsInTheTrapWithTheTerminalRestored) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's runtime must be loaded first: no LD_PRELOAD here";
#endif
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (UsableProcessors() < 2) GTEST_SKIP() << "one processor: the report uses no helper thread";
  TempDir dir;
  // A small log (read on one thread) of enough nodes that their report rows go to helpers.
  const int nodes = static_cast<int>(kRowsForThreads) + 1000;
  dir.Write("BINK.LOG", BusyLog(2 * nodes, nodes, 0));
  TmuxPane pane("LD_PRELOAD=" + ShellQuote(KAVRINT_WORKER_FAULT_SHIM) +
                    " KAVRINT_TEST_WORKER_FAULT=1 " + ShellQuote(KavrintBinary()) +
                    " LOG=BINK.LOG 2>err.txt; echo $? > status.txt; stty -a > modes.txt;"
                    " printf done > done.txt; read line",
                dir.path());
  ASSERT_TRUE(pane.WaitUntil([&] { return dir.Exists("done.txt"); }));
  EXPECT_EQ(dir.Read("status.txt"), "2\n");
  EXPECT_EQ(dir.Read("err.txt"), "kavrint: out of memory\n");
  bool bombed = false;
  for (const std::string& row : pane.Capture()) bombed = bombed || row == "Program bombed.!";
  EXPECT_TRUE(bombed);
  std::string modes = " " + dir.Read("modes.txt");
  for (char& c : modes) {
    if (c == '\n' || c == ';') c = ' ';
  }
  for (const char* flag : {" icanon ", " echo ", " isig ", " icrnl ", " iexten "}) {
    EXPECT_NE(modes.find(flag), std::string::npos) << flag << modes;
  }
  EXPECT_EQ(pane.Display("#{cursor_flag}"), "1");
  EXPECT_FALSE(dir.Exists("KVRTSTAT.DAT"));
  EXPECT_FALSE(dir.Exists("KVRTRPT.TXT"));
  pane.SendKeys({"Enter"});
}

}  // namespace
}  // namespace kavrint::testing
