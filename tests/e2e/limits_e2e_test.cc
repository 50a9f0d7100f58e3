// Input at the limits, on the built program: lines of a megabyte, 100,000 nodes, the
// fourteen logs a run takes and more, log names with blanks, tabs, non-ASCII bytes and
// control characters. Nothing crashes, and no byte of data reaches the terminal as a
// control byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

std::string SessionLine(const std::string& node, int seconds) {
  return "* 21 Dec 02:04:35 BINK Seconds: " + std::to_string(seconds) +
         "  Tariff: 1  Fee: 0  RFee: 0  System: " + node + "\r\n";
}

// The report's rows: the 15 node characters of each table row, in report order.
std::vector<std::string> ReportNodes(const std::string& report) {
  std::vector<std::string> nodes;
  for (const std::string& line : CrLfLines(report)) {
    // A table row: bar in column 4, blank, the node, and its figures up to the bar in
    // column 75; the head lines and the totals row are told apart by their texts.
    if (line.size() == 75 && line[3] == '\xB3' && line[4] == ' ' &&
        line.find("TOTALS") == std::string::npos &&
        line.compare(5, 15, std::string(15, ' ')) != 0 &&
        line.find("Zone:Net") == std::string::npos &&
        line.find("Kavrintsessionledger") == std::string::npos) {
      nodes.push_back(line.substr(5, 15));
    }
  }
  return nodes;
}

TEST(LimitsE2eTest, LinesOfAMegabyte) {
  const std::string mega(1 << 20, 'x');
  TempDir dir;
  dir.Write("BINK.LOG",
            "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n" + mega + "\r\n" +
                SessionLine("1:" + mega, 60) +                           // a node of a megabyte
                SessionLine(std::string(1 << 20, ' ') + "2:2/2", 120) +  // a megabyte of blanks
                "* 21 Dec 02:04:35 BINK Seconds: " + std::string(1 << 20, '9') + " 3:3/3\r\n" +
                mega + "\n" + mega);  // no line end at the end
  RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  StatsFile stats = DecodeStatsFile(dir.Read(kStatsFileName));
  ASSERT_EQ(stats.records.size(), 3u);
  // Node texts are cut to 15 characters; a megabyte of nines wraps in 32 bits.
  EXPECT_EQ(stats.records[0].NodeText(), "1:xxxxxxxxxxxxx");
  EXPECT_EQ(stats.records[0].TotalMinutes, 1.0f);
  EXPECT_EQ(stats.records[1].NodeText(), "2:2/2          ");
  EXPECT_EQ(stats.records[1].TotalMinutes, 2.0f);
  EXPECT_EQ(stats.records[2].NodeText(), "3:3/3          ");
  EXPECT_EQ(ReportNodes(dir.Read("KVRTRPT.TXT")).size(), 3u);
}

std::string DistinctNode(int i) {
  return std::to_string(i % 6 + 1) + ":" + std::to_string(i / 6 % 5000) + "/" +
         std::to_string(i / 30000);
}

TEST(LimitsE2eTest, AHundredThousandNodesTwice) {
  constexpr int kNodes = 100000;
  std::string log;
  // From 1: the node 1:0/0 is never counted.
  for (int i = 1; i <= kNodes; ++i) log += SessionLine(DistinctNode(i), 30 + i % 600);
  TempDir dir;
  dir.Write("BINK.LOG", log);
  for (int run_number = 1; run_number <= 2; ++run_number) {
    SCOPED_TRACE(run_number);
    RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    StatsFile stats = DecodeStatsFile(dir.Read(kStatsFileName));
    ASSERT_EQ(stats.records.size(), static_cast<size_t>(kNodes));
    for (const StatRecord& r : stats.records) {
      ASSERT_EQ(r.Periods, run_number) << r.NodeText();
    }
    std::vector<std::string> nodes = ReportNodes(dir.Read("KVRTRPT.TXT"));
    ASSERT_EQ(nodes.size(), static_cast<size_t>(kNodes));
    EXPECT_TRUE(std::is_sorted(nodes.begin(), nodes.end()));
  }
}

TEST(LimitsE2eTest, FourteenLogsAreReadAndTheRestIgnored) {
  TempDir dir;
  std::string list;
  for (int i = 1; i <= 16; ++i) {
    const std::string name = "L" + std::to_string(i) + ".LOG";
    dir.Write(name, SessionLine("1:1/" + std::to_string(i), 60));
    list += (i > 1 ? "," : "") + name;
  }
  RunResult run = RunKavrint({"LOG=" + list}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(DecodeStatsFile(dir.Read(kStatsFileName)).records.size(), 14u);
  std::vector<std::string> report = CrLfLines(dir.Read("KVRTRPT.TXT"));
  ASSERT_GE(report.size(), 15u);
  EXPECT_EQ(report[report.size() - 15], "   Processed logs:");
  EXPECT_EQ(report.back(), "   L14.LOG");
  EXPECT_EQ(run.out.find("L15.LOG"), std::string::npos);
}

// The LOG= list ends at the first blank, so a name with a blank cannot be given: the list
// is the part before the blank, and the rest of the tail is other words.
TEST(LimitsE2eTest, ALogNameWithABlankIsCutAtTheBlank) {
  TempDir dir;
  dir.Write("MY LOG.LOG", SessionLine("1:1/1", 60));
  RunResult run = RunKavrint({"LOG=MY LOG.LOG"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "kavrint: cannot read log MY: No such file or directory\n");
  EXPECT_EQ(SplitLines(run.out),
            (std::vector<std::string>{"Kavrint Version .04", "Logfile: MY not found!"}));
  EXPECT_FALSE(dir.Exists(kStatsFileName));
  EXPECT_FALSE(dir.Exists("KVRTRPT.TXT"));

  // With a file of the first word's name, that file is read instead.
  dir.Write("MY", SessionLine("2:2/2", 60));
  run = RunKavrint({"LOG=MY", "LOG.LOG"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  StatsFile stats = DecodeStatsFile(dir.Read(kStatsFileName));
  ASSERT_EQ(stats.records.size(), 1u);
  EXPECT_EQ(stats.records[0].NodeText(), "2:2/2          ");
}

// Everything a pty master receives from `binary args` run in `cwd` on an 80 x 25
// terminal, and the exit code.
struct PtyRun {
  int exit_code = -1;
  std::string output;
};

PtyRun RunOnPty(const std::string& binary, const std::vector<std::string>& args,
                const std::string& cwd) {
  PtyRun result;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pty";
    return result;
  }
  // The master stays with this process; the child gets the slave.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  ChildSetup setup;
  setup.cwd = cwd;
  setup.terminal = ptsname(master);
  setup.env = {{"TERM", "xterm-256color"}};
  const pid_t pid = StartChild(binary, args, setup);
  if (pid < 0) {
    ADD_FAILURE() << "cannot fork";
    close(master);
    return result;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the program and every holder of the terminal are gone
    }
  }
  close(master);
  result.exit_code = WaitChild(pid);
  return result;
}

// The first byte of `out` that the renderer would never send: a C0 control byte other
// than CR, LF and the ESC of a CSI sequence (ESC [ parameters, an optional blank, a final
// byte), DEL, a C1 control as UTF-8, or broken UTF-8. Empty when there is none.
std::string FirstStrayControl(const std::string& out) {
  for (size_t i = 0; i < out.size();) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    auto where = [&](const char* what) {
      return std::string(what) + " at byte " + std::to_string(i);
    };
    if (c == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[') return where("ESC not followed by [");
      size_t j = i + 2;
      while (j < out.size() &&
             (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';' || out[j] == '?'))
        ++j;
      if (j < out.size() && out[j] == ' ') ++j;
      if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7E) return where("unfinished CSI");
      i = j + 1;
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return where("control byte");
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > out.size()) return where("broken UTF-8");
    uint32_t code = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(out[i + k]);
      if ((t & 0xC0) != 0x80) return where("broken UTF-8");
      code = (code << 6) | (t & 0x3F);
    }
    if (code >= 0x80 && code <= 0x9F) return where("C1 control");
    i += len;
  }
  return "";
}

// Log names and node texts that hold a tab, bytes above 127, and the control bytes of a
// terminal title, a bell, a backspace and a CSI; each run shows such names on the screen.
TEST(LimitsE2eTest, DataNeverReachesTheTerminalAsControlBytes) {
  const std::string nasty =
      "\t\x01\x07\x08\x1b]0;owned\x07\x1b[2J\x7f\x9b"
      "2J\xe9\xff";
  const std::string found_log = "A" + nasty + ".LOG";
  const std::string missing_log = "M" + nasty + ".LOG";
  TempDir dir;
  dir.Write(found_log, "+ 21 Dec 01:58:12 BINK begin," + nasty + "\r\n" +
                           SessionLine("1:2/3" + nasty, 60) + SessionLine(nasty, 30) +
                           "* 21 Dec 02:04:35 BINK Seconds: 5" + nasty + "\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      // A missing log is done, but not all that was asked: 1.
      {"a run over logs with such names, one missing", {"LOG=" + found_log + "," + missing_log}, 1},
      {"a missing first log", {"LOG=" + missing_log}, 1},
      // A wildcard passes the test for the first log but cannot be opened: the trap's line
      // on standard error names the log.
      {"a log name that cannot be opened", {"LOG=" + found_log + "*"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyRun terminal = RunOnPty(KavrintBinary(), c.args, dir.path());
    EXPECT_EQ(terminal.exit_code, c.exit_code);
    EXPECT_NE(terminal.output.find("\x1b[?25l"), std::string::npos) << "not in terminal mode";
    EXPECT_EQ(FirstStrayControl(terminal.output), "");
    // The glyphs of the tab and of ESC stand where the bytes were.
    // (The tail is upper-cased for the screen.)
    if (c.exit_code == 1) {
      EXPECT_NE(terminal.output.find("\u25CB\u263A\u2022\u25D8\u2190]0;OWNED"), std::string::npos);
    }

    RunResult plain = RunKavrint(c.args, dir.path());
    EXPECT_EQ(plain.exit_code, c.exit_code);
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(FirstStrayControl(plain.out), "");
    EXPECT_EQ(FirstStrayControl(plain.err), "") << plain.err;
    if (c.exit_code == 1) {
      // The missing log's line, its name escaped the same way.
      EXPECT_EQ(plain.err,
                "kavrint: cannot read log M\\x09\\x01\\x07\\x08\\x1B]0;owned\\x07\\x1B[2J\\x7F"
                "\\x9B2J\\xE9\\xFF.LOG: No such file or directory\n");
    }
    if (c.exit_code == 2) {
      // The trap's line: each such byte as \xNN, valid UTF-8 and the rest as they are.
      EXPECT_EQ(plain.err,
                "kavrint: cannot open file A\\x09\\x01\\x07\\x08\\x1B]0;owned\\x07\\x1B[2J\\x7F"
                "\\x9B2J\\xE9\\xFF.LOG*: No such file or directory\n");
    }
  }
  // The report keeps the node bytes as the log gave them (cut to 15), as a file should.
  StatsFile stats = DecodeStatsFile(dir.Read(kStatsFileName));
  ASSERT_EQ(stats.records.size(), 3u);
  EXPECT_EQ(stats.records[0].NodeText(), nasty.substr(0, 15));
  EXPECT_EQ(stats.records[1].NodeText(), ("1:2/3" + nasty).substr(0, 15));
  EXPECT_EQ(stats.records[2].NodeText(), ("5" + nasty).substr(0, 15));
}

// In the trap's line valid UTF-8 stays as it is, and a C1 control in UTF-8 form is escaped.
TEST(LimitsE2eTest, TrapLineKeepsUtf8AndEscapesC1Controls) {
  TempDir dir;
  dir.Write("B\xC3\xA4r\xC2\x9B.LOG", SessionLine("1:1/1", 60));
  RunResult run = RunKavrint({"LOG=B\xC3\xA4r\xC2\x9B.LOG*"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "kavrint: cannot open file B\xC3\xA4r\\xC2\\x9B.LOG*: No such file or directory\n");
}

}  // namespace
}  // namespace kavrint::testing
