// Processing runs of the built program from the logs to the report: in plain mode
// through a pipe, in a real terminal, and killed while it replaces the statistics file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "report/report_header.h"
#include "shell/app.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "support/tmux.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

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

const char kLog[] =
    "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n"
    "* 21 Dec 02:04:35 BINK Seconds: 35  Tariff: 1  Fee: 0  RFee: 0  System: 1:234/5\r\n"
    "* 21 Dec 02:12:41 BINK Seconds: 99  Tariff: 0  Fee: 0  RFee: 0  System: "
    "2:2444/1101@fidonet\r\n"
    "* 21 Dec 03:41:15 BINK Seconds: 55  Tariff: 1  Fee: 0  RFee: 0  System: 1:234/5\r\n"
    "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n";

TEST(ReportE2eTest, SecondRunUpdatesTheStatistics) {
  TempDir dir;
  dir.Write("BINK.LOG", kLog);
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

TEST(ReportE2eTest, ReadOnlyStatisticsFileEndsInTheTrap) {
  TempDir dir;
  dir.Write("BINK.LOG", kLog);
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

// A statistics file of `records` records; the example log's nodes are among them.
std::string LargeStatsFile(int records) {
  StatsFile file;
  file.records.reserve(static_cast<size_t>(records));
  for (int i = 0; i < records; ++i) {
    StatRecord r;
    r.Node = PadNode(
        i == records / 2 ? "1:234/5" : std::to_string(i % 90 + 1) + ":" + std::to_string(i) + "/1");
    r.Periods = 3;
    r.CurrentMinutes = 1.5f;
    r.TotalMinutes = 4.5f;
    r.AverageMinutes = 1.5f;
    file.records.push_back(r);
  }
  return EncodeStatsFile(file);
}

struct Child {
  pid_t pid = -1;
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Starts the program in `cwd` with its output to /dev/null; `file_size_limit` (bytes)
// limits the files it may write, and SIGXFSZ is left to its default (ends the process)
// or ignored (the write fails).
Child Start(const std::string& cwd, const std::vector<std::string>& args,
            rlim_t file_size_limit = RLIM_INFINITY, bool ignore_xfsz = false) {
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    signal(SIGXFSZ, ignore_xfsz ? SIG_IGN : SIG_DFL);
    rlimit limit{file_size_limit, file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<char*> argv;
    const std::string binary = KavrintBinary();
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return child;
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
    old_ = LargeStatsFile(200000);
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
  // The file size limit ends the process with SIGXFSZ in the middle of writing the new
  // statistics; the temp files of the scan are far below it.
  dir_.Write(kStatsFileName, old_);
  Child child = Start(dir_.path(), {"LOG=BINK.LOG"}, new_.size() / 2);
  EXPECT_EQ(child.Wait(), 128 + SIGXFSZ);
  EXPECT_EQ(dir_.Read(kStatsFileName), old_);
  EXPECT_FALSE(dir_.Exists("KVRTRPT.TXT"));
}

TEST_F(KilledMergeTest, AFailedWriteLeavesTheOldOneAndNoTemporary) {
  dir_.Write(kStatsFileName, old_);
  Child child = Start(dir_.path(), {"LOG=BINK.LOG"}, new_.size() / 2, /*ignore_xfsz=*/true);
  EXPECT_EQ(child.Wait(), 2);
  EXPECT_EQ(dir_.Read(kStatsFileName), old_);
  EXPECT_FALSE(TemporaryStatsFileExists(dir_.path()));
}

TEST_F(KilledMergeTest, SigkillAtAnyMomentLeavesTheOldOrTheNewFile) {
  // Moments: as soon as the temporary new file shows up, and spread over a whole run.
  dir_.Write(kStatsFileName, old_);
  Child child = Start(dir_.path(), {"LOG=BINK.LOG"});
  while (!TemporaryStatsFileExists(dir_.path()) && waitpid(child.pid, nullptr, WNOHANG) == 0) {
  }
  kill(child.pid, SIGKILL);
  child.Wait();
  ExpectOldOrNew("when the temporary file appeared");

  dir_.Write(kStatsFileName, old_);
  const auto start = std::chrono::steady_clock::now();
  child = Start(dir_.path(), {"LOG=BINK.LOG"});
  EXPECT_EQ(child.Wait(), 0);
  const auto whole_run = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(dir_.Read(kStatsFileName), new_);

  for (int eighth = 0; eighth <= 8; ++eighth) {
    dir_.Write(kStatsFileName, old_);
    child = Start(dir_.path(), {"LOG=BINK.LOG"});
    std::this_thread::sleep_for(whole_run * eighth / 16);
    kill(child.pid, SIGKILL);
    child.Wait();
    ExpectOldOrNew("after " + std::to_string(eighth) + "/16 of a run");
  }
}

TEST(ReportE2eTest, InATerminalTheRunEndsWithItsMessages) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.Write("BINK.LOG", kLog);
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
