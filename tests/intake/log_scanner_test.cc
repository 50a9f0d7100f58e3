/*
 * Feeds logs through ScanLogs and checks the session lines written to KVRT.$$$, the session count,
 * the log period and the progress reports; the last tests run the whole program and look at its
 * output. The fixture's Scan writes the logs, scans them and copies the result into state_, and
 * Sessions reads the session file back. Results and progress start afresh with each Scan, but log
 * files written by an earlier call stay in the directory unless they are written over.
 */
#include "intake/log_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "support/recording_progress.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint {
namespace {

// A session summary line as the mailer writes it: the number from column 33 on.
std::string Summary(const std::string& seconds, const std::string& system) {
  // The text before the number is 32 characters long, and the node is the last thing on the line,
  // so a case can vary either one alone.
  return "* 21 Dec 20:05:09 BINK Seconds: " + seconds +
         "  Tariff: 0  Fee: 0  RFee: 0  System: " + system;
}

std::string Crlf(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  // `end` goes behind the last line too; a log without a final line end has to have its last line
  // added by the caller.
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Runs the scan in a temporary directory, which is the current directory meanwhile.
class LogScannerTest : public testing::InTempDirTest {
 protected:
  // Logs in list order; a name with no content (nullopt-like: `missing`) is not created.
  void Scan(const std::vector<std::pair<std::string, std::string>>& logs,
            size_t block_size = size_t{1} << 20) {
    // Several tests call Scan in a loop; without the reset the reports of one round would be added
    // to those of the next.
    state_ = ScanState{};
    progress_ = testing::RecordingProgress{};
    for (size_t i = 0; i < logs.size(); ++i) {
      // Both start out as the name given. The scan puts its "(Not Found)" note into the entry, so
      // the checks for it look there.
      state_.logs.entries[i] = state_.logs.paths[i] = logs[i].first;
      // A missing log still takes its place in the list, so the logs after it keep their index.
      if (logs[i].second != kMissing) dir_.Write(logs[i].first, logs[i].second);
    }
    // An index and not a count: three logs give 2, and an empty list gives -1.
    state_.logs.LastLogIndex = static_cast<int>(logs.size()) - 1;
    ScanResult result =
        ScanLogs(state_.logs, progress_, {.block_size = block_size, .hand_groups_to_tally = false});
    state_.logs = result.logs;
    state_.BeginSeen = result.BeginSeen;
    state_.DataFound = result.DataFound();
    // With hand_groups_to_tally off, sessions that were found must be left in the session file,
    // which is where Sessions looks for them.
    EXPECT_EQ(result.left, result.DataFound() ? SessionsLeft::kInSessionFile : SessionsLeft::kNone);
    state_.SessionCount = result.SessionCount;
    state_.LogPeriodStart = result.LogPeriodStart;
    state_.LogPeriodEnd = result.LogPeriodEnd;
  }
  std::string Sessions() const { return dir_.Read("KVRT.$$$"); }

  // Compared with a log's content, so no log that is to be created may hold just this text.
  static constexpr const char* kMissing = "\x01missing";
  // What the scan was given and what it found.
  struct ScanState {
    LogList logs;  // as the scan gave it back
    bool BeginSeen = false;
    bool DataFound = false;
    int64_t SessionCount = 0;
    std::string LogPeriodStart;
    std::string LogPeriodEnd;
  };
  ScanState state_;
  testing::RecordingProgress progress_;
};

TEST_F(LogScannerTest, SummaryLinesBecomeSessionLines) {
  struct Case {
    // The number is read at column 33 and not looked for behind the tag. With "Seconds:" at column
    // 19 that column falls inside "System", so the result is 0. Blanks are passed over, "1 2 3"
    // giving 123, and another character ends the number, "35x" giving 35 and "x5" giving 0.
    std::string line;
    // A number that is not negative has a blank where a negative one has its sign, so 35 gives ",
    // 35" and -5 gives ",-5". A blank and CR LF close the line.
    std::string session;  // the SessionLine, or "" when none is written
  };
  const std::string node20 = "12345:12345/12345.1";  // 19 characters
  // The node is what follows the last blank, cut at the first "@" and to 15 characters:
  // "2:2444/1101.17@fidonet@x" gives "2:2444/1101.17", and "12345:12345/12345.12" gives
  // "12345:12345/123". After the "@" part is gone, "0/0", "1:0/0" and "BBS" are left out, but only
  // in exactly this form: "2:0/0" and "bbs" are written.
  const Case cases[] = {
      {Summary("35", "1:234/5"), "1:234/5, 35 \r\n"},
      {"* 21 Dec 20:05:09Seconds: 35  System: 1:234/5", ""},                  // tag at column 18
      {"* 21 Dec 20:05:09 Seconds: 35  System: 1:234/5", "1:234/5, 0 \r\n"},  // column 19
      {Summary("35", "9:999/9@fidonet"), "9:999/9, 35 \r\n"},
      {Summary("35", "2:2444/1101.17@fidonet@x"), "2:2444/1101.17, 35 \r\n"},
      {Summary("35", "1:234/5 "), ", 35 \r\n"},  // a trailing blank: empty node
      {Summary("35", "0/0"), ""},
      {Summary("35", "1:0/0"), ""},
      {Summary("35", "BBS"), ""},
      {Summary("35", "2:0/0"), "2:0/0, 35 \r\n"},
      {Summary("35", "bbs"), "bbs, 35 \r\n"},
      {Summary("35", "0/0@fidonet"), ""},
      {Summary("1 2 3", "1:234/5"), "1:234/5, 123 \r\n"},
      {Summary("x5", "1:234/5"), "1:234/5, 0 \r\n"},
      {Summary("-5", "1:234/5"), "1:234/5,-5 \r\n"},
      {"* 21 Dec 20:05:09 BINK Seconds:", "Seconds:, 0 \r\n"},  // shorter than 33
      {"* 21 Dec 20:05:09 BINK Seconds:x", "Seconds:x, 0 \r\n"},
      {"*-21-Dec-20:05:09-BINK-Seconds:-35", "Unknown, 35 \r\n"},  // no blank at all
      {Summary("40000", "1:234/5"), "1:234/5, 40000 \r\n"},
      {Summary("35", "12345:12345/12345.12"), "12345:12345/123, 35 \r\n"},  // cut to 15
      {Summary("35", node20), node20.substr(0, 15) + ", 35 \r\n"},
      {Summary("35", "Ext Mail"), "Mail, 35 \r\n"},
      {"* 21 Dec 20:05:09 BINK seconds: 35  System: 1:234/5", ""},  // letter case counts
      {"  21 Dec 20:05:09 BINK Received: 1/2K  Seconds: 9 System: 1:2/3", "1:2/3, 1 \r\n"},
      {"* 21 Dec 20:05:09 BINK Seconds: 5 Seconds: 7 System: 1:2/3", "1:2/3, 5 \r\n"},
      {std::string("* 21 Dec 20:05:09 BINK Sec\0onds: 3\0"
                   "5  System: 1:2/3",
                   51),
       "1:2/3, 35 \r\n"},
      {Summary("0", "1:234/5"), "1:234/5, 0 \r\n"},
      {Summary("007", "1:234/5"), "1:234/5, 7 \r\n"},
      {Summary("+5", "1:234/5"), "1:234/5, 5 \r\n"},
      {Summary("35x", "1:234/5"), "1:234/5, 35 \r\n"},
      {Summary("999999", "1:234/5"), "1:234/5, 999999 \r\n"},
      {Summary("1234567", "1:234/5"), "1:234/5, 1234567 \r\n"},
      {Summary("35", "2:5020/1042.15@fidonet"), "2:5020/1042.15, 35 \r\n"},
      {Summary("35", "1234567890123456"), "123456789012345, 35 \r\n"},
      {Summary("35", "1:2/3,4"), "1:2/3,4, 35 \r\n"},
      {"* 21 Dec 20:05:09 BINK Seconds: 35", "35, 35 \r\n"},  // the number is the last word
  };
  // Alone, and with more of the log after it (a usual summary line is then read in place).
  for (const char* after : {"", "  21 Dec 20:05:10 BINK 'CONNECT 33600/ARQ/V34/LAPM/V42BIS'\r\n"}) {
    for (const Case& c : cases) {
      Scan({{"A.LOG", "\r\n" + c.line + "\r\n" + after}});
      EXPECT_EQ(Sessions(), c.session) << c.line;
      // A node that is left out counts nowhere: DataFound stays false although the log had a
      // summary line.
      bool written = !c.session.empty();
      EXPECT_EQ(state_.SessionCount, written ? 1 : 0) << c.line;
      EXPECT_EQ(state_.DataFound, written) << c.line;
    }
  }
}

TEST_F(LogScannerTest, LineEndsOfEveryKindGiveTheSameSessions) {
  const std::vector<std::string> lines = {
      "",
      "+ 21 Dec 20:00:01 BINK begin, BT 2.60XE/Beta-XH6 Watcom/i286",
      Summary("35", "1:234/5@fidonet"),
      Summary("55", "2:2444/1101"),
      Summary("7", "BBS"),
      "+ 21 Dec 23:59:01 BINK end, BT 2.60XE/Beta-XH6 Watcom/i286"};
  const std::string expected = "1:234/5, 35 \r\n2:2444/1101, 55 \r\n";
  for (std::string end : {"\r\n", "\n", "\r"}) {
    // Blocks of 1 part each CR from its LF, while 1 << 20 holds the whole log at once; the sizes
    // between cut inside the words the scan looks for.
    for (size_t block : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 20}) {
      Scan({{"A.LOG", Crlf(lines, end)}}, block);
      EXPECT_EQ(Sessions(), expected) << ::testing::PrintToString(end) << " " << block;
      // There are three summary lines, but the one for BBS is left out.
      EXPECT_EQ(state_.SessionCount, 2);
      EXPECT_EQ(state_.LogPeriodStart, "21 Dec 20:00:01");
      EXPECT_EQ(state_.LogPeriodEnd, "21 Dec 23:59:01");
    }
  }
  // Without any line end after the last line, and with LF only (a Unix mailer's log).
  Scan({{"A.LOG", Crlf(lines, "\n") + Summary("9", "3:1/1")}});
  EXPECT_EQ(Sessions(), expected + "3:1/1, 9 \r\n");
}

TEST_F(LogScannerTest, ByteTwentySixEndsTheLog) {
  // Byte 26 ends only the log it stands in: the session behind it in A.LOG is lost, and B.LOG is
  // still read.
  Scan({{"A.LOG", Crlf({Summary("35", "1:234/5")}) + "\x1a" + Crlf({Summary("55", "1:2/3")})},
        {"B.LOG", Crlf({Summary("9", "1:2/4")})}});
  EXPECT_EQ(Sessions(), "1:234/5, 35 \r\n1:2/4, 9 \r\n");
}

TEST_F(LogScannerTest, LogPeriodIsTheFirstBeginAndTheLastEndOfTheRun) {
  // The begin at 19:00:00 stands one column too far left, so the period starts at 20:00:01, and no
  // later begin changes that. Each end replaces the one before, across logs too. The one at 22 Dec
  // 10:00:00 counts although other text stands before "BINK end", while "BINK End" is passed over
  // because letter case matters, so the period ends at 10:00:00 and not at 11:00:00.
  Scan({{"A.LOG", Crlf({"+ 21 Dec 19:00:00BINK begin, too far left",
                        "+ 21 Dec 20:00:01 BINK begin, BT", "+ 21 Dec 21:00:00 BINK end, BT",
                        "+ 21 Dec 21:30:00 BINK begin, BT", "+ 21 Dec 22:00:00 BINK end, BT"})},
        {"B.LOG",
         Crlf({"+ 22 Dec 08:00:00 BINK begin, BT", "+ 22 Dec 09:00:00 BINK end, BT",
               "+ 22 Dec 10:00:00 xxxxxxxx BINK end, BT", "+ 22 Dec 11:00:00 BINK End, BT"})}});
  EXPECT_TRUE(state_.BeginSeen);
  EXPECT_EQ(state_.LogPeriodStart, "21 Dec 20:00:01");
  EXPECT_EQ(state_.LogPeriodEnd, "22 Dec 10:00:00");
  EXPECT_FALSE(state_.DataFound);
  EXPECT_EQ(Sessions(), "");
}

TEST_F(LogScannerTest, BeginAtColumnEighteenIsNotTaken) {
  // The line up to the time has 17 characters, so without a blank behind it "BINK" stands at
  // column 18. Neither the begin nor the end is taken there, and the period stays empty.
  Scan({{"A.LOG", Crlf({"+ 21 Dec 19:00:00BINK begin, BT", "+ 21 Dec 19:00:00BINK end, BT"})}});
  EXPECT_FALSE(state_.BeginSeen);
  EXPECT_EQ(state_.LogPeriodStart, "");
  EXPECT_EQ(state_.LogPeriodEnd, "");
}

TEST_F(LogScannerTest, ReportsTheScanTheLogsReadAndTheirLines) {
  Scan({{"A.LOG", "x\r\ny\r\nz\r\n"}, {"B.LOG", kMissing}, {"C.LOG", "x\r\ny"}});
  // The missing B.LOG gets no event, and C.LOG is reported with its place in the list, 2, not as
  // the second log read.
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"scan", "log 0 A.LOG", "log 2 C.LOG"}));
  // C.LOG counts 2 lines, its last one without a line end included.
  EXPECT_EQ(progress_.lines_of, (std::map<int, uint64_t>{{0, 3}, {2, 2}}));
  EXPECT_EQ(state_.logs.entries[1], "B.LOG (Not Found)");
  EXPECT_EQ(state_.logs.entries[0], "A.LOG");
  EXPECT_EQ(state_.logs.entries[2], "C.LOG");
}

TEST_F(LogScannerTest, EmptyEntryAndEmptyLogReportNoLines) {
  Scan({{"A.LOG", ""}, {"", kMissing}, {"B.LOG", ""}});
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"scan", "log 0 A.LOG", "log 2 B.LOG"}));
  // An empty log is reported as started but never with a line count, so the map has no entry for
  // it, not even one of 0.
  EXPECT_TRUE(progress_.lines_of.empty());
  EXPECT_EQ(state_.logs.entries[1], " (Not Found)");
  EXPECT_EQ(Sessions(), "");
}

TEST_F(LogScannerTest, EveryLineIsReportedWhateverTheBlockSize) {
  std::string log;
  for (int i = 0; i < 1003; ++i) log += i % 10 == 0 ? Summary("5", "1:2/3") + "\r\n" : "x\r\n";
  for (size_t block : {size_t{1}, size_t{1} << 20}) {
    Scan({{"A.LOG", log}}, block);
    EXPECT_EQ(progress_.lines_of, (std::map<int, uint64_t>{{0, 1003}})) << block;
    EXPECT_EQ(state_.SessionCount, 101);
  }
}

TEST_F(LogScannerTest, LogThatCannotBeOpenedEndsInTheTrap) {
  // A wildcard name passes the exists test when a file matches, but cannot be opened.
  dir_.Write("A1.LOG", Crlf({Summary("35", "1:234/5")}));
  try {
    Scan({{"A1.LOG", "x\r\n"}, {"A?.LOG", kMissing}});
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot open file A?.LOG: No such file or directory");
  }
  // The failure comes before the log is reported as started.
  EXPECT_EQ(progress_.events, (std::vector<std::string>{"scan", "log 0 A1.LOG"}));
}

TEST(LogScanE2eTest, PlainModeWritesNoMark) {
  testing::TempDir dir;
  // Neither line is a summary or a begin or end mark, so the program reads the log and finds
  // nothing in it.
  dir.Write("A.LOG", "x\r\ny\r\n");
  const std::string long_name = "NIGHTLY_MAILER_LOG_OF_21_DECEMBER.LOG";  // past column 47
  dir.Write(long_name, "x\r\ny\r\n");
  testing::RunResult run = testing::RunKavrint({"LOG=A.LOG," + long_name, "-KTF"}, dir.path());
  std::vector<std::string> lines = testing::SplitLines(run.out);
  // Has to stop the test, because the checks below index into the lines.
  ASSERT_GE(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[0], "Hello SysOp!");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "          I am Kavrint Version .04");
  EXPECT_EQ(lines[3], "          Give me your data please.");
  EXPECT_EQ(lines[4], "          From Logfile: A.LOG");
  ASSERT_GE(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[5], "          From Logfile: " + long_name);  // whole, nothing behind it
  // No session: the tally does not run, and the session temp file stays empty.
  EXPECT_EQ(run.out.find("Processing....."), std::string::npos) << run.out;
  EXPECT_EQ(dir.Read("KVRT.$$$"), "");
  // Here the file must be absent; an empty one would fail.
  EXPECT_FALSE(dir.Exists("KVRT.$$O"));
}

TEST(LogScanE2eTest, OnlyExcludedNodesTakeTheNoDataRoad) {
  testing::TempDir dir;
  // All three nodes are on the list of those left out, so the run must go the same way as one over
  // a log without summary lines.
  dir.Write("A.LOG",
            Crlf({Summary("35", "0/0"), Summary("35", "1:0/0@fidonet"), Summary("9", "BBS")}));
  testing::RunResult run = testing::RunKavrint({"LOG=a.log", "-ktf"}, dir.path());
  // The log is opened by the name as typed: a.log does not exist, A.LOG does.
  EXPECT_NE(run.out.find("Logfile: A.LOG not found!"), std::string::npos) << run.out;
  run = testing::RunKavrint({"LOG=A.LOG", "-KTF"}, dir.path());
  EXPECT_EQ(run.out.find("Processing....."), std::string::npos) << run.out;
  EXPECT_EQ(dir.Read("KVRT.$$$"), "");
  EXPECT_FALSE(dir.Exists("KVRT.$$O"));
}

TEST(LogScanTerminalTest, MarkTurnsAtColumnFortyEightInARealTerminal) {
  if (!testing::HaveTmux()) GTEST_SKIP() << "no tmux";
  testing::TempDir dir;
  dir.Write("A.LOG", "x\r\ny\r\nz\r\n");
  // The command is one string for a shell, so a blank in the program's path would split it without
  // the quotes.
  testing::TmuxPane pane(testing::ShellQuote(testing::KavrintBinary()) + " LOG=A.LOG -KTF",
                         dir.path());
  // The rows are read only after the program has ended, so they show its final screen and not one
  // still being drawn.
  ASSERT_TRUE(pane.WaitExit().has_value());
  EXPECT_EQ(pane.Row(1), "Hello SysOp!");
  EXPECT_EQ(pane.Row(3), "          I am Kavrint Version .04");
  EXPECT_EQ(pane.Row(4), "          Give me your data please.");
  // The log name ends at column 29 and 18 blanks fill the row up to column 47; a blank and the
  // mark follow.
  EXPECT_EQ(pane.Row(5), "          From Logfile: A.LOG" + std::string(18, ' ') + " -");
}

}  // namespace
}  // namespace kavrint
