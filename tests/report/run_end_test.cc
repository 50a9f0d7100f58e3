// Whole processing runs in-process, from the logs to the report, with the date fixed:
// golden reports and screens, two runs in a row, the temp files, damaged statistics.
#include "report/run_end.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "report/html_report.h"
#include "shell/app.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

namespace fs = std::filesystem;
using testing::InDirectory;
using testing::SampleLog;
using testing::TempDir;

// Runs the whole program through RunApp in temporary directories and checks what it leaves behind:
// exit code, screen, report, statistics and work files. RunIn does each run with a fixed date and
// an in-memory console. The golden suite copies a case directory, runs it and compares the results
// byte for byte, while the other tests write their own logs or statistics and check chosen rows,
// records or bytes. Statistics build up from run to run in the same directory, so a test that
// needs a fresh start takes a new TempDir.
constexpr char kDate[] = "12-21-2024";

// Runs the program in `dir` (which becomes the current directory) on `args`.
struct RunOutcome {
  // No run is expected to end with -1, so an outcome that was never filled in cannot pass for a
  // good one.
  int exit_code = -1;
  std::string screen;  // rows 1 to the last one written, trimmed, one "\n" each
};

// The directory is entered before anything else because the arguments and the program's own files
// are named without a path. The screen is read from the console's memory after RunApp returns.
RunOutcome RunIn(const TempDir& dir, const std::vector<std::string>& args) {
  const InDirectory in_dir(dir.path());
  AppState state;
  state.tail = MakeCommandTail(args);
  state.SystemDate = kDate;
  auto console = console::Console::InMemory();
  RunOutcome run;
  run.exit_code = RunApp(state, *console, stderr);
  // Rows count from 1 and the last written row is included. Blank rows in between stay as bare
  // newlines, and the tests that search for a message with "\n" in front rely on these line ends.
  for (int row = 1; row <= console->screen().last_written_row(); ++row) {
    run.screen += console->screen().RowTextTrimmed(row) + "\n";
  }
  return run;
}

// One argument per line, so an argument may contain blanks; empty lines are skipped. A file that
// cannot be opened gives an empty list, not an error.
std::vector<std::string> ReadArgs(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) args.push_back(line);
  }
  return args;
}

// Compares `got` with the golden file, or rewrites it when KAVRINT_UPDATE_GOLDEN is set.
void ExpectGolden(const std::string& got, const fs::path& golden) {
  // Only the presence of the variable counts, so even an empty value switches to rewriting.
  // Nothing is compared in that mode.
  if (std::getenv("KAVRINT_UPDATE_GOLDEN") != nullptr) {
    // A new case has no "expected" directory yet.
    fs::create_directories(golden.parent_path());
    testing::WriteFileBytes(golden.string(), got);
    return;
  }
  EXPECT_EQ(got, testing::ReadFileBytes(golden.string())) << golden;
}

// The parameter is the name of a case directory under KAVRINT_GOLDEN_DIR.
class GoldenRunTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenRunTest, ReportAndScreen) {
  const fs::path source = fs::path(KAVRINT_GOLDEN_DIR) / GetParam();
  TempDir dir;
  for (const auto& entry : fs::directory_iterator(source)) {
    const std::string name = entry.path().filename().string();
    // These three belong to the test, not to the program's input. Everything else, subdirectories
    // included, is copied, so the run changes the copy and never the case itself.
    if (name == "args" || name == "exit_code" || name == "expected") continue;
    fs::copy(entry.path(), fs::path(dir.path()) / name, fs::copy_options::recursive);
  }
  const std::vector<std::string> args = ReadArgs(source / "args");
  RunOutcome run = RunIn(dir, args);
  // 0, or what the case's exit_code file says (1: a listed log was missing).
  int exit_code = 0;
  if (fs::exists(source / "exit_code")) {
    std::ifstream(source / "exit_code") >> exit_code;
  }
  EXPECT_EQ(run.exit_code, exit_code);
  const std::string report = dir.Read(kReportFileName);
  ExpectGolden(report, source / "expected" / "KVRTRPT.TXT");
  ExpectGolden(run.screen, source / "expected" / "screen.txt");
  // With -HTM the page too, byte for byte; without it no page is written.
  if (MakeCommandTail(args).text.find("-HTM") != std::string::npos) {
    ExpectGolden(dir.Read(kHtmlReportFileName), source / "expected" / "KVRTRPT.HTM");
  } else {
    EXPECT_FALSE(dir.Exists(kHtmlReportFileName));
  }
  // The statistics file the run leaves (a run without data leaves none).
  const fs::path stats = source / "expected" / kStatsFileName;
  // Both directions are checked: statistics that the run leaves must match the golden file, and a
  // run that leaves none must have no golden file. When rewriting, an outdated golden file is
  // removed, or the next normal run would fail on it.
  if (dir.Exists(kStatsFileName)) {
    ExpectGolden(dir.Read(kStatsFileName), stats);
  } else if (std::getenv("KAVRINT_UPDATE_GOLDEN") != nullptr) {
    fs::remove(stats);
  } else {
    EXPECT_FALSE(fs::exists(stats)) << stats;
  }

  // Every line ends in CR LF and no line ends in a blank.
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    // getline takes off the LF, so even a blank report line still holds its CR. A truly empty
    // string means the CR is missing, and the test stops because back() needs at least one
    // character.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    line.pop_back();
    // What is left after the CR is gone may be empty, as a blank line is allowed.
    if (!line.empty()) {
      EXPECT_NE(line.back(), ' ') << line;
    }
  }
  // The work files are gone after a normal run. A case with -KTF in its args would fail here.
  EXPECT_FALSE(dir.Exists("KVRT.$$$"));
  EXPECT_FALSE(dir.Exists("KVRT.$$O"));
}

// Cases are listed by hand: a new directory runs only once its name is added here.
INSTANTIATE_TEST_SUITE_P(Reports, GoldenRunTest,
                         ::testing::Values("report-one-log", "report-several-logs", "report-nha",
                                           "report-xt", "report-no-data", "report-long-name",
                                           "report-html", "report-html-no-data", "xe-night",
                                           "xe-night-classic", "binkd-night", "binkd-and-binkley",
                                           "binkd-gzip"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           std::string name = param_info.param;
                           for (char& c : name) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "report-xt" becomes "report_xt".
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// BinkleyTerm XE writes hundredths after each time stamp; the same night written in the
// classic layout gives the same report, screen and statistics.
TEST(RunEndTest, HundredthsLayoutGivesTheReportOfTheClassicLayout) {
  struct Outcome {
    std::string report, screen, stats;
  };
  // Each call works in its own directory. In a shared one the second night would be added to the
  // statistics of the first and the outcomes would differ.
  auto run = [](const char* name) {
    TempDir dir;
    fs::copy(fs::path(KAVRINT_GOLDEN_DIR) / name / "BINK.LOG", dir.File("BINK.LOG"));
    RunOutcome outcome = RunIn(dir, {"LOG=BINK.LOG"});
    EXPECT_EQ(outcome.exit_code, 0) << name;
    return Outcome{dir.Read(kReportFileName), outcome.screen, dir.Read(kStatsFileName)};
  };
  const Outcome xe = run("xe-night");
  const Outcome classic = run("xe-night-classic");
  EXPECT_EQ(xe.report, classic.report);
  EXPECT_EQ(xe.screen, classic.screen);
  EXPECT_EQ(xe.stats, classic.stats);
  // Five nodes, Inc-Fail among them; 0/0 and BBS are not counted.
  EXPECT_EQ(DecodeStatsFile(xe.stats).records.size(), 5u);
}

// The binkd night with its first log gzip-compressed: the statistics of the plain logs.
TEST(RunEndTest, GzipBinkdLogGivesTheStatisticsOfThePlainLog) {
  const fs::path golden(KAVRINT_GOLDEN_DIR);
  // Compares two golden files without running anything. It says something about the program only
  // together with GoldenRunTest, which ties each file to its own run.
  EXPECT_EQ(
      testing::ReadFileBytes((golden / "binkd-gzip" / "expected" / kStatsFileName).string()),
      testing::ReadFileBytes((golden / "binkd-night" / "expected" / kStatsFileName).string()));
}

TEST(RunEndTest, TwoRunsOverTheSameLogsCountTwoPeriodsAndDoubleTheTotals) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  ASSERT_EQ(RunIn(dir, {"LOG=BINK.LOG"}).exit_code, 0);
  RunOutcome second = RunIn(dir, {"LOG=BINK.LOG"});
  ASSERT_EQ(second.exit_code, 0);
  EXPECT_NE(second.screen.find("          Updating data file: KVRTSTAT.DAT\n"), std::string::npos);
  StatsFile stats = DecodeStatsFile(dir.Read(kStatsFileName));
  ASSERT_EQ(stats.records.size(), 2u);
  // The node is padded with blanks to 15 characters.
  EXPECT_EQ(stats.records[0].NodeText(), "1:234/5        ");
  EXPECT_EQ(stats.records[0].Periods, 2);
  // Current minutes are those of the latest run alone, while the total grows: 1.5 + 1.5 = 3.0, and
  // over 2 periods the average stays 1.5.
  EXPECT_EQ(stats.records[0].CurrentMinutes, 1.5f);
  EXPECT_EQ(stats.records[0].TotalMinutes, 3.0f);
  EXPECT_EQ(stats.records[0].AverageMinutes, 1.5f);
  EXPECT_EQ(stats.records[1].Periods, 2);
  EXPECT_EQ(stats.records[1].CurrentMinutes, 1.65f);
  // Written as a sum of floats to allow an exact comparison; doubling a float of this size loses
  // nothing.
  EXPECT_EQ(stats.records[1].TotalMinutes, 1.65f + 1.65f);
  const std::string report = dir.Read(kReportFileName);
  EXPECT_NE(
      report.find(
          "\xB3 1:234/5                 1.5         2            3.0           1.5   \xB3\r\n"),
      std::string::npos);
  // Totals over both nodes: 1.5 + 1.65 = 3.15, shown as 3.2; 3.0 + 3.3 = 6.3; and 6.3 / 4 periods
  // = 1.575, shown as 1.6.
  EXPECT_NE(
      report.find(
          "\xB3   TOTALS                3.2         4            6.3           1.6   \xB3\r\n"),
      std::string::npos);
}

// Builds the binary part of a record. A plain string literal would end at the first zero byte, and
// these records are full of them.
std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

// A record is 29 bytes: 15 for the node, then current minutes (float), periods (16 bits), total
// and average (floats), low byte first. The bytes 00 00 C0 3F are 0x3FC00000, which is 1.5.
TEST(RunEndTest, HandMadeStatisticsFileIsReadReportedAndUpdated) {
  // 1:234/5: current 1.5, 2 runs, total 4.5, average 2.25; 2:2/2: 0, 1 run, 0.5, 0.5;
  // then one odd byte.
  const std::string first = "1:234/5        " + Bytes({0x00, 0x00, 0xC0, 0x3F, 0x02, 0x00}) +
                            Bytes({0x00, 0x00, 0x90, 0x40, 0x00, 0x00, 0x10, 0x40});
  const std::string second = "2:2/2          " + Bytes({0x00, 0x00, 0x00, 0x00, 0x01, 0x00}) +
                             Bytes({0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F});
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  dir.Write(kStatsFileName, first + second + "?");
  ASSERT_EQ(RunIn(dir, {"LOG=BINK.LOG", "-NHA"}).exit_code, 0);

  // 1:234/5 seen again with 1.5 minutes; 2:2444/1101 appended over the odd byte.
  const std::string updated = "1:234/5        " + Bytes({0x00, 0x00, 0xC0, 0x3F, 0x03, 0x00}) +
                              Bytes({0x00, 0x00, 0xC0, 0x40, 0x00, 0x00, 0x00, 0x40});
  // A node seen for the first time has one period, so current, total and average are all 1.65
  // (0x3FD33333).
  const std::string appended = "2:2444/1101    " + Bytes({0x33, 0x33, 0xD3, 0x3F, 0x01, 0x00}) +
                               Bytes({0x33, 0x33, 0xD3, 0x3F, 0x33, 0x33, 0xD3, 0x3F});
  // Records keep their places in the file and new ones go to the end. 1:234/5 now has 3 periods, a
  // total of 4.5 + 1.5 = 6.0 and an average of 2.0; 2:2/2 was not in the log and is unchanged.
  EXPECT_EQ(dir.Read(kStatsFileName), updated + second + appended);

  const std::string report = dir.Read(kReportFileName);
  // 2:2/2 is reported although this run did not see it. The totals average is 8.15 / 5 = 1.63,
  // shown as 1.6.
  const std::string rows =
      "   | 1:234/5                 1.5         3            6.0           2.0   |\r\n"
      "   | 2:2/2                   0.0         1            0.5           0.5   |\r\n"
      "   | 2:2444/1101             1.7         1            1.7           1.7   |\r\n"
      "   +----------------------------------------------------------------------+\r\n"
      "   |   TOTALS                3.2         5            8.2           1.6   |\r\n";
  EXPECT_NE(report.find(rows), std::string::npos) << report;
}

TEST(RunEndTest, KeepTempFilesWithKtf) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  ASSERT_EQ(RunIn(dir, {"LOG=BINK.LOG", "-ktf"}).exit_code, 0);
  EXPECT_TRUE(dir.Exists("KVRT.$$$"));
  // Each line holds the node, its seconds and the same time in minutes: 90 / 60 = 1.5 and 99 / 60
  // = 1.65.
  EXPECT_EQ(dir.Read("KVRT.$$O"), "1:234/5, 90 , 1.5 \r\n2:2444/1101, 99 , 1.65 \r\n");

  // An empty log still creates the first work file, but with no node found there is neither a
  // second one nor a statistics file.
  TempDir empty;
  empty.Write("BINK.LOG", "");
  ASSERT_EQ(RunIn(empty, {"LOG=BINK.LOG", "-KTF"}).exit_code, 0);
  EXPECT_TRUE(empty.Exists("KVRT.$$$"));
  EXPECT_FALSE(empty.Exists("KVRT.$$O"));
  EXPECT_FALSE(empty.Exists(kStatsFileName));
}

TEST(RunEndTest, NoDataLeavesTheStatisticsFileUntouched) {
  TempDir dir;
  dir.Write("BINK.LOG",
            "* 21 Dec 02:41:04 BINK Seconds: 649  Tariff: 0  Fee: 0  RFee: 0  System: BBS\r\n");
  // 58 bytes are exactly two records of 29, so the size looks valid, and any rewriting of a
  // record's figures would show among the x's.
  const std::string stats(58, 'x');
  dir.Write(kStatsFileName, stats);
  RunOutcome run = RunIn(dir, {"LOG=BINK.LOG"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.screen.find("\n          No data to report. See KVRTRPT.TXT\n"), std::string::npos);
  EXPECT_EQ(dir.Read(kStatsFileName), stats);
  EXPECT_FALSE(dir.Exists("KVRT.$$$"));
}

TEST(RunEndTest, DamagedStatisticsFileIsReportedWithoutHarm) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Records and odd tail bytes are encoded as given, which lets the test plant figures that no
  // normal run would write.
  StatsFile damaged;
  auto add = [&](const char* node, float current, int16_t periods, float total, float average) {
    damaged.records.push_back(MakeStatRecord(node, current, periods, total, average));
  };
  add("1:1/1", nan, -5, nan, -inf);     // the current minutes are reset anyway
  add("1:234/5", 0, -1, inf, 3.4e38f);  // seen again: Periods becomes 0
  // Figures too wide for their columns: the report marks the cut with "%" and keeps the last
  // digits, so 32767 shows as %767.
  add("1:1/2", 0, 32767, -2.5f, 1e12f);
  damaged.tail = "\x7F\x7F\x7F";
  dir.Write(kStatsFileName, EncodeStatsFile(damaged));
  ASSERT_EQ(RunIn(dir, {"LOG=BINK.LOG", "-NHA"}).exit_code, 0);

  StatsFile after = DecodeStatsFile(dir.Read(kStatsFileName));
  ASSERT_EQ(after.records.size(), 4u);
  EXPECT_EQ(after.records[1].Periods, 0);
  // The total is infinite and the periods are 0, and the division gives infinity instead of
  // stopping the run.
  EXPECT_TRUE(std::isinf(after.records[1].AverageMinutes));
  EXPECT_EQ(after.tail, "");  // the appended record took the place of the odd bytes

  const std::string report = dir.Read(kReportFileName);
  // The rows follow node order, not file order, so 1:1/2 comes before 1:234/5. The periods add up
  // to -5 + 32767 + 0 + 1 = 32763.
  for (const char* row : {
           "   | 1:1/1                   0.0        -5            NaN          -Inf   |\r\n",
           "   | 1:1/2                   0.0      %767           -2.5        %000.0   |\r\n",
           "   | 1:234/5                 1.5         0            Inf           Inf   |\r\n",
           "   | 2:2444/1101             1.7         1            1.7           1.7   |\r\n",
           "   |   TOTALS                3.2     32763            NaN           0.0   |\r\n",
       }) {
    EXPECT_NE(report.find(row), std::string::npos) << row;
  }
}

TEST(RunEndTest, ReadOnlyStatisticsFileBombsAndStaysAsItWas) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  // A first, normal run makes valid statistics, so the failure below can come only from the file
  // mode.
  ASSERT_EQ(RunIn(dir, {"LOG=BINK.LOG"}).exit_code, 0);
  const std::string before = dir.Read(kStatsFileName);
  ASSERT_EQ(chmod(dir.File(kStatsFileName).c_str(), 0444), 0);
  RunOutcome run = RunIn(dir, {"LOG=BINK.LOG"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.screen.find("\nProgram bombed.!\n"), std::string::npos);
  // The run stops before it announces the update.
  EXPECT_EQ(run.screen.find("Updating data file"), std::string::npos);
  EXPECT_EQ(dir.Read(kStatsFileName), before);
  // Nothing is cleaned up after the trap.
  EXPECT_TRUE(dir.Exists("KVRT.$$O"));
}

// The report is checked before the statistics are merged, and nothing is renamed into
// place unless both are written: the statistics stay as they were (here: none).
TEST(RunEndTest, ReadOnlyReportFileBombsBeforeTheStatisticsChange) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  // The old report has to exist for its mode to matter, and its text shows afterwards that it was
  // not replaced.
  dir.Write(kReportFileName, "old report");
  ASSERT_EQ(chmod(dir.File(kReportFileName).c_str(), 0444), 0);
  RunOutcome run = RunIn(dir, {"LOG=BINK.LOG"});
  EXPECT_EQ(run.exit_code, 2);
  // Searches for less than the full message, so any line that mentions a data file fails the test.
  EXPECT_EQ(run.screen.find("data file"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("\nProgram bombed.!\n"), std::string::npos) << run.screen;
  EXPECT_EQ(dir.Read(kReportFileName), "old report");
  EXPECT_FALSE(dir.Exists(kStatsFileName));
}

TEST(RunEndTest, RemoveWorkFiles) {
  TempDir dir;
  // RemoveWorkFiles takes no directory and looks in the current one, so the test must be inside
  // its own before calling it.
  const InDirectory in_dir(dir.path());
  dir.Write("KVRT.$$$", "x");
  dir.Write("KVRT.$$O", "y");
  RunOptions keep;
  keep.KeepWorkFiles = true;
  RemoveWorkFiles(keep);
  EXPECT_TRUE(dir.Exists("KVRT.$$$"));
  // Default options do not keep the work files, so the same call now removes both.
  RemoveWorkFiles(RunOptions{});
  EXPECT_FALSE(dir.Exists("KVRT.$$$"));
  EXPECT_FALSE(dir.Exists("KVRT.$$O"));
  RemoveWorkFiles(RunOptions{});  // nothing there: nothing to do
}

}  // namespace
}  // namespace kavrint
