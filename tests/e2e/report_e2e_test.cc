// Processing runs of the built program from the logs to the report: in plain mode
// through a pipe, in a real terminal, and killed while it replaces the statistics file;
// nodes that match make one record in a new statistics file as in an existing one.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "report/report_header.h"
#include "shell/app.h"
#include "support/big_stats.h"
#include "support/binkd_lines.h"
#include "support/child.h"
#include "support/run_binary.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "support/tmux.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

// How long a run of the program may take before a wait for it fails the test.
constexpr std::chrono::milliseconds kRunTimeout(60000);

std::string Centred(const std::string& text) {
  return std::string(static_cast<size_t>(39 - static_cast<int>(text.size()) / 2), ' ') + text;
}

// The README's example: the whole report of examples/BINK.LOG. Its date line is today's,
// taken before and after the run so that midnight cannot break the comparison; the golden
// file holds the line of 21 December 2024.
TEST(ReportE2eTest, ExampleLogGivesTheFullReport) {
  TempDir dir;
  fs::copy(fs::path(KAVRINT_SOURCE_DIR) / "examples" / "BINK.LOG", dir.File("BINK.LOG"));
  const std::string before = TodayText();
  RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  const std::string after = TodayText();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> out = SplitLines(run.out);
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(out.end() - 4, out.end()),
            (std::vector<std::string>{"", "          That's it - I'm finished!", "",
                                      "          Look for output - KVRTRPT.TXT"}));

  std::vector<std::string> report = CrLfLines(dir.Read("KVRTRPT.TXT"));
  ASSERT_GE(report.size(), 3u);
  EXPECT_TRUE(report[2] == Centred(DateLine(before)) || report[2] == Centred(DateLine(after)))
      << report[2];
  report[2] = Centred(DateLine("12-21-2024"));
  std::string masked;
  for (const std::string& line : report) masked += line + "\r\n";
  const fs::path golden =
      fs::path(KAVRINT_GOLDEN_DIR) / "report-example" / "expected" / "KVRTRPT.TXT";
  if (std::getenv("KAVRINT_UPDATE_GOLDEN") != nullptr) {
    fs::create_directories(golden.parent_path());
    WriteFileBytes(golden.string(), masked);
  }
  EXPECT_EQ(masked, ReadFileBytes(golden.string()));
  EXPECT_FALSE(dir.Exists("KVRT.$$$"));
  EXPECT_FALSE(dir.Exists("KVRT.$$O"));
}

TEST(ReportE2eTest, SecondRunUpdatesTheStatistics) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  RunResult first = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_NE(first.out.find("\n          Creating data file: KVRTSTAT.DAT\n"), std::string::npos);
  RunResult second = RunKavrint({"log=BINK.LOG"}, dir.path());
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.out.find("\n          Updating data file: KVRTSTAT.DAT\n"), std::string::npos);
  StatsFile stats = DecodeStatsFile(dir.Read(kStatsFileName));
  ASSERT_EQ(stats.records.size(), 2u);
  EXPECT_EQ(stats.records[0].Periods, 2);
  EXPECT_EQ(stats.records[0].TotalMinutes, 3.0f);
  EXPECT_EQ(stats.records[1].Periods, 2);
  EXPECT_EQ(stats.records[1].TotalMinutes, 1.65f + 1.65f);
}

// binkd sessions of one node as "1:154/66@fidonet" and "1:154/66 @fidonet": cut at the
// "@", one leaves a blank behind the address. Both forms make one record when the run
// creates the statistics file, the same record as when it appends them to an existing one.
TEST(ReportE2eTest, NodesThatMatchMakeOneRecordInANewFileAsInAnExistingOne) {
  std::string log;
  const char* const addresses[] = {"1:154/66@fidonet", "2:5020/52@fidonet", "1:154/66 @fidonet",
                                   "1:154/66@fidonet", "2:5020/52 @fidonet"};
  int process = 100;
  for (const char* address : addresses) {
    const std::string hour = std::to_string(10 + process % 10);
    log += BinkdLine("24 Dec " + hour + ":00:01", process,
                     "outgoing session with host.example.net [192.0.2.7]");
    log += BinkdLine("24 Dec " + hour + ":0" + std::to_string(process % 10) + ":31", process,
                     "done (to " + std::string(address) + ", OK, S/R: 1/0 (1234/0 bytes))");
    ++process;
  }
  TempDir created;
  created.Write("binkd.log", log);
  RunResult run = RunKavrint({"LOG=binkd.log"}, created.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("\n          Creating data file: KVRTSTAT.DAT\n"), std::string::npos);
  const std::string made = created.Read(kStatsFileName);
  const StatsFile stats = DecodeStatsFile(made);
  ASSERT_EQ(stats.records.size(), 2u);
  EXPECT_EQ(stats.records[0].NodeText(), "1:154/66       ");
  EXPECT_EQ(stats.records[0].Periods, 2);  // one a tally node, as an update counts them
  EXPECT_EQ(stats.records[1].NodeText(), "2:5020/52      ");

  TempDir updated;
  updated.Write("old.log", BinkdLine("24 Dec 09:00:01", 99, "outgoing session with h [192.0.2.8]") +
                               BinkdLine("24 Dec 09:01:01", 99, "done (to 3:3/3, OK, S/R: 0/0)"));
  ASSERT_EQ(RunKavrint({"LOG=old.log"}, updated.path()).exit_code, 0);
  updated.Write("binkd.log", log);
  run = RunKavrint({"LOG=binkd.log"}, updated.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("\n          Updating data file: KVRTSTAT.DAT\n"), std::string::npos);
  const std::string grown = updated.Read(kStatsFileName);
  ASSERT_EQ(grown.size(), made.size() + StatRecord::kEncodedLength);
  EXPECT_EQ(grown.substr(StatRecord::kEncodedLength), made);
}

TEST(ReportE2eTest, ReadOnlyStatisticsFileEndsInTheTrap) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  const std::string old(29 * 3, 'x');
  dir.Write(kStatsFileName, old);
  ASSERT_EQ(chmod(dir.File(kStatsFileName).c_str(), 0444), 0);
  RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "kavrint: cannot write file KVRTSTAT.DAT: Permission denied\n");
  EXPECT_NE(run.out.find("\nProgram bombed.!\n"), std::string::npos);
  EXPECT_EQ(dir.Read(kStatsFileName), old);
  EXPECT_FALSE(dir.Exists("KVRTRPT.TXT"));
}

// Starts the program in `cwd` with its output to /dev/null; `file_size_limit` (bytes)
// limits the files it may write, and SIGXFSZ is left to its default (ends the process)
// or ignored (the write fails).
pid_t Start(const std::string& cwd, const std::vector<std::string>& args,
            rlim_t file_size_limit = RLIM_INFINITY, bool ignore_xfsz = false) {
  ChildSetup setup;
  setup.cwd = cwd;
  setup.before_exec = [=] {
    signal(SIGXFSZ, ignore_xfsz ? SIG_IGN : SIG_DFL);
    rlimit limit{file_size_limit, file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  return StartChild(KavrintBinary(), args, setup);
}

bool TemporaryStatsFileExists(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name).rfind("KVRTSTAT.DAT.", 0) == 0) found = true;
  }
  closedir(d);
  return found;
}

class KilledMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = StatsAroundSampleNode(200000, 100000);
    fs::copy(fs::path(KAVRINT_SOURCE_DIR) / "examples" / "BINK.LOG", dir_.File("BINK.LOG"));
    // The new file, from a run that is left alone.
    TempDir reference;
    fs::copy(fs::path(KAVRINT_SOURCE_DIR) / "examples" / "BINK.LOG", reference.File("BINK.LOG"));
    reference.Write(kStatsFileName, old_);
    RunResult run = RunKavrint({"LOG=BINK.LOG"}, reference.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    new_ = reference.Read(kStatsFileName);
    ASSERT_NE(new_, old_);
  }

  void ExpectOldOrNew(const std::string& moment) {
    const std::string now = dir_.Read(kStatsFileName);
    EXPECT_TRUE(now == old_ || now == new_) << moment << ": a statistics file of " << now.size()
                                            << " bytes that is neither the old nor the new one";
  }

  TempDir dir_;
  std::string old_;
  std::string new_;
};

TEST_F(KilledMergeTest, KilledWhileWritingTheNewFileLeavesTheOldOne) {
  // The file size limit stops the write in the middle of the new statistics (SIGXFSZ is
  // ignored by the program, so EFBIG reaches the error trap); the temp files of the scan
  // are far below it.
  dir_.Write(kStatsFileName, old_);
  const pid_t child = Start(dir_.path(), {"LOG=BINK.LOG"}, new_.size() / 2);
  EXPECT_EQ(WaitChild(child), 2);
  EXPECT_EQ(dir_.Read(kStatsFileName), old_);
  EXPECT_FALSE(dir_.Exists("KVRTRPT.TXT"));
}

TEST_F(KilledMergeTest, AFailedWriteLeavesTheOldOneAndNoTemporary) {
  dir_.Write(kStatsFileName, old_);
  const pid_t child = Start(dir_.path(), {"LOG=BINK.LOG"}, new_.size() / 2, /*ignore_xfsz=*/true);
  EXPECT_EQ(WaitChild(child), 2);
  EXPECT_EQ(dir_.Read(kStatsFileName), old_);
  EXPECT_FALSE(TemporaryStatsFileExists(dir_.path()));
}

TEST_F(KilledMergeTest, SigkillAtAnyMomentLeavesTheOldOrTheNewFile) {
  // Moments: as soon as the temporary new file shows up, and spread over a whole run.
  dir_.Write(kStatsFileName, old_);
  pid_t child = Start(dir_.path(), {"LOG=BINK.LOG"});
  const bool appeared = WaitFor(
      [&] { return TemporaryStatsFileExists(dir_.path()) || ChildEnded(child); }, kRunTimeout);
  KillAfter(child, nanoseconds(0));
  ASSERT_TRUE(appeared) << "no temporary statistics file and no end of the run within "
                        << kRunTimeout.count() << " ms";
  ExpectOldOrNew("when the temporary file appeared");

  dir_.Write(kStatsFileName, old_);
  const auto start = std::chrono::steady_clock::now();
  child = Start(dir_.path(), {"LOG=BINK.LOG"});
  EXPECT_EQ(WaitChild(child), 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(dir_.Read(kStatsFileName), new_);

  for (int eighth = 0; eighth <= 8; ++eighth) {
    dir_.Write(kStatsFileName, old_);
    KillAfter(Start(dir_.path(), {"LOG=BINK.LOG"}), whole_run * eighth / 16);
    ExpectOldOrNew("after " + std::to_string(eighth) + "/16 of a run");
  }
}

TEST(ReportE2eTest, InATerminalTheRunEndsWithItsMessages) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  TmuxPane pane(ShellQuote(KavrintBinary()) + " LOG=BINK.LOG", dir.path());
  ASSERT_EQ(pane.WaitExit(), 0);
  std::vector<std::string> rows = pane.Capture();
  EXPECT_EQ(rows[6], "          Processing.....");
  EXPECT_EQ(rows[7], "          Creating data file: KVRTSTAT.DAT");
  EXPECT_EQ(rows[8], "");
  EXPECT_EQ(rows[9], "          That's it - I'm finished!");
  EXPECT_EQ(rows[10], "");
  EXPECT_EQ(rows[11], "          Look for output - KVRTRPT.TXT");
  EXPECT_EQ(pane.Cursor(), std::make_pair(13, 1));
  EXPECT_TRUE(dir.Exists("KVRTRPT.TXT"));
}

}  // namespace
}  // namespace kavrint::testing
