// Logs that are no plain files: gzip-compressed ones (as logrotate leaves them), pipes and
// devices read as streams. Each gives what the plain log gives; damaged gzip data ends in
// the error trap and changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/big_stats.h"
#include "support/gzip.h"
#include "support/run_binary.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

// A night of many sessions over a few nodes (some hundred kilobytes, so that reading
// crosses many blocks and the gzip data many input reads).
std::string Night() {
  std::string log = "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n";
  for (int i = 0; i < 6000; ++i) {
    log += "* 21 Dec 02:04:35 BINK Seconds: " + std::to_string(10 + i % 97) +
           "  Tariff: 0  Fee: 0  RFee: 0  System: 1:" + std::to_string(100 + i % 37) + "/5\r\n";
    log += "  21 Dec 02:04:36 BINK Received: 2/14K Sent: 1/3K Total: 3/17K CPS: 410\r\n";
  }
  return log + "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n";
}

struct RunFiles {
  int exit_code;
  std::string err;
  std::string stats;
  std::string report;
};

// Runs `command` (for sh) in `dir`, where the log is "bink.log" as the case made it.
RunFiles RunIn(const TempDir& dir, const std::string& command) {
  RunResult run = RunProgram("sh", {"-c", command}, dir.path());
  return {run.exit_code, run.err, dir.Exists("KVRTSTAT.DAT") ? dir.Read("KVRTSTAT.DAT") : "",
          dir.Exists("KVRTRPT.TXT") ? dir.Read("KVRTRPT.TXT") : ""};
}

// The log as a plain file, as gzip data (one member, or two members one after the other),
// and through a pipe (plain or gzip) of the same name: the same report and statistics,
// byte for byte.
TEST(LogSourcesE2eTest, GzipLogsAndPipesGiveWhatThePlainLogGives) {
  const std::string night = Night();
  const std::string kavrint = ShellQuote(KavrintBinary());
  TempDir plain;
  plain.Write("bink.log", night);
  const RunFiles want = RunIn(plain, kavrint + " LOG=bink.log");
  ASSERT_EQ(want.exit_code, 0) << want.err;
  ASSERT_FALSE(want.stats.empty());

  struct Case {
    const char* name;
    std::string bytes;  // of bink.log
    bool through_a_pipe;
  };
  const size_t half = night.find("\r\n", night.size() / 2) + 2;
  const Case cases[] = {
      {"gzip file", Gzip(night), false},
      {"gzip file of two members", Gzip(night.substr(0, half)) + Gzip(night.substr(half)), false},
      {"pipe", night, true},
      {"gzip data through a pipe", Gzip(night), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string command = kavrint + " LOG=bink.log";
    if (c.through_a_pipe) {
      dir.Write("data", c.bytes);
      ASSERT_EQ(mkfifo(dir.File("bink.log").c_str(), 0600), 0);
      // The writer goes in the background of the same shell; the program reads the pipe.
      command = "cat data > bink.log & " + command + "; rc=$?; wait; rm -f data; exit $rc";
    } else {
      dir.Write("bink.log", c.bytes);
    }
    const RunFiles got = RunIn(dir, command);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(got.stats == want.stats) << "statistics differ";
    EXPECT_TRUE(got.report == want.report) << "report differs";
  }
}

// /dev/stdin and a shell's <(...): read as streams. Only the log's name in the report's
// first line differs from the plain log's.
TEST(LogSourcesE2eTest, StandardInputAndProcessSubstitutionAreReadAsStreams) {
  const std::string night = Night();
  const std::string kavrint = ShellQuote(KavrintBinary());
  TempDir plain;
  plain.Write("bink.log", night);
  const RunFiles want = RunIn(plain, kavrint + " LOG=bink.log");
  const std::string report_rest = want.report.substr(want.report.find("\r\n"));
  for (const std::string& command :
       {kavrint + " LOG=/dev/stdin < night.txt",
        "bash -c " + ShellQuote(kavrint + " 'LOG='<(cat night.txt)"),
        "bash -c " + ShellQuote(kavrint + " 'LOG='<(gzip -c night.txt)")}) {
    SCOPED_TRACE(command);
    if (command.find("bash") != std::string::npos &&
        RunProgram("sh", {"-c", "command -v bash && command -v gzip"}, "/").exit_code != 0) {
      continue;
    }
    TempDir dir;
    dir.Write("night.txt", night);
    const RunFiles got = RunIn(dir, command);
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_TRUE(got.stats == want.stats) << "statistics differ";
    ASSERT_NE(got.report.find("\r\n"), std::string::npos);
    EXPECT_TRUE(got.report.substr(got.report.find("\r\n")) == report_rest) << "report differs";
  }
}

// Damaged gzip data: the trap with the cause on standard error; the statistics and the
// report of the night before stay as they were.
TEST(LogSourcesE2eTest, DamagedGzipDataEndsInTheTrapChangingNothing) {
  const std::string night = Night();
  const std::string good = Gzip(night);
  std::string flipped = good;
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x55);
  std::string bad_check = good;
  bad_check[good.size() - 6] = static_cast<char>(bad_check[good.size() - 6] ^ 0x01);  // CRC
  struct Case {
    const char* name;
    std::string bytes;
    std::string cause;  // after "damaged gzip data (", or empty: any cause zlib gives
  };
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() - 100), "unexpected end of file)"},
      {"a byte changed in the compressed data", flipped, ""},
      {"a wrong check value", bad_check, "incorrect data check)"},
      {"text after the compressed data", good + "  21 Dec 06:00:01 more\r\n",
       "data after the end of the compressed data)"},
      {"only a gzip header", good.substr(0, 10), "unexpected end of file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("bink.log", c.bytes);
    const std::string old_stats = StatsAroundSampleNode(40, 3);
    dir.Write("KVRTSTAT.DAT", old_stats);
    dir.Write("KVRTRPT.TXT", "the report of the night before\r\n");
    RunResult run = RunKavrint({"LOG=bink.log"}, dir.path());
    EXPECT_EQ(run.exit_code, 2);
    std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    // At the cursor: after the log's name when the trap comes before its first line.
    EXPECT_TRUE(lines.back().ends_with("Program bombed.!")) << run.out;
    const std::string prefix = "kavrint: cannot read file bink.log: damaged gzip data (";
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
    if (!c.cause.empty()) {
      EXPECT_EQ(run.err, prefix + c.cause + "\n");
    }
    EXPECT_TRUE(dir.Read("KVRTSTAT.DAT") == old_stats);
    EXPECT_EQ(dir.Read("KVRTRPT.TXT"), "the report of the night before\r\n");
  }
}

}  // namespace
}  // namespace kavrint::testing
