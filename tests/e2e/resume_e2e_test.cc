// Runs with -NEW on the built program over logs that grow, rotate and are replaced: every
// case ends with the KVRTSTAT.DAT and KVRTRPT.TXT that plain runs over exactly the
// sessions that should count give, one run per night. And a -NEW run killed at any
// moment, then run again, leaves the statistics it would have left without the kill,
// also across a nocreate rotation and a compressing one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "intake/log_resume.h"
#include "intake/read_record.h"
#include "support/big_stats.h"
#include "support/child.h"
#include "support/gzip.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

// Session line i: node 1:(100 + i % 7)/i, 30 + i seconds.
std::string Session(int i, char zone = '1') {
  char line[128];
  std::snprintf(line, sizeof line,
                "* 21 Dec 02:%02d:%02d BINK Seconds: %d  Tariff: 0  Fee: 0  RFee: 0  System: "
                "%c:%d/%d\r\n",
                i / 60 % 60, i % 60, 30 + i, zone, 100 + i % 7, i);
  return line;
}

// Sessions [from, to), between a "BINK begin," and a "BINK end," line.
std::string Night(int from, int to, char zone = '1') {
  std::string log =
      "+ 21 Dec 01:" + std::to_string(10 + from % 50) + ":00 BINK begin, BinkleyTerm Ver. 2.60\r\n";
  for (int i = from; i < to; ++i) {
    log += "  21 Dec 02:12:40 BINK Received: 2/14K Sent: 1/3K Total: 3/17K CPS: 410\r\n";
    log += Session(i, zone);
  }
  return log + "+ 21 Dec 23:" + std::to_string(10 + to % 50) + ":59 BINK end, BinkleyTerm\r\n";
}

// binkd's start and done lines of process `pid` at 21 Dec HH:MM:SS.
std::string BinkdStart(int pid, const char* time) {
  return "+ 21 Dec " + std::string(time) + " [" + std::to_string(pid) +
         "] outgoing session with f52.n5020.z2.example.net:24554 [192.0.2.7]\r\n";
}
std::string BinkdDone(int pid, const char* time, const char* node) {
  return "+ 21 Dec " + std::string(time) + " [" + std::to_string(pid) + "] done (to " + node +
         "@fidonet, OK, S/R: 1/0 (1234/0 bytes))\r\n";
}

void Append(const TempDir& dir, const std::string& name, const std::string& bytes) {
  dir.Write(name, dir.Exists(name) ? dir.Read(name) + bytes : bytes);
}

void Rename(const TempDir& dir, const std::string& from, const std::string& to) {
  ASSERT_EQ(rename(dir.File(from).c_str(), dir.File(to).c_str()), 0) << from;
}

// Writes `bytes` into the file, keeping the file itself (its inode).
void Rewrite(const TempDir& dir, const std::string& name, const std::string& bytes) {
  fs::resize_file(dir.File(name), 0);
  Append(dir, name, bytes);
  std::string back = dir.Read(name);
  ASSERT_EQ(back, bytes);
}

void CopyTruncate(const TempDir& dir, const std::string& name, const std::string& to) {
  fs::copy_file(dir.File(name), dir.File(to), fs::copy_options::overwrite_existing);
  fs::resize_file(dir.File(name), 0);
}

// One night of the case: what happens to the logs, then a run with these arguments.
struct Night_ {
  std::function<void(const TempDir&)> change;
  std::vector<std::string> args;
};
// One night of the reference: the logs hold exactly what should count; a plain run.
struct Reference {
  std::vector<std::pair<std::string, std::string>> logs;
  std::vector<std::string> args;
};
// A night of the reference without a run: a -NEW run that finds nothing new leaves the
// statistics and the report as they were.
const Reference kQuietHour = {{}, {}};
struct Case {
  const char* name;
  std::vector<Night_> nights;
  std::vector<Reference> reference;
};

const std::vector<std::string> kNew = {"LOG=bink.log", "-NEW"};
const std::vector<std::string> kPlain = {"LOG=bink.log"};
const std::vector<std::string> kTwoNew = {"LOG=bink.log,other.log", "-NEW"};
const std::vector<std::string> kTwoPlain = {"LOG=bink.log,other.log"};

// The bytes of `text` compressed by gzip.
std::string Gzipped(const std::string& text) {
  TempDir dir;
  dir.Write("log", text);
  RunResult run = RunProgram("gzip", {"-c", "log"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

std::vector<Case> Cases() {
  const std::string a = Night(0, 5);
  const std::string b = Night(5, 10);
  const std::string c = Night(10, 15);
  const std::string partial = Session(20).substr(0, 40);
  return {
      {"the same log twice: nothing new the second time",
       {{[=](const TempDir& d) { d.Write("bink.log", a); }, kNew}, {[](const TempDir&) {}, kNew}},
       {{{{"bink.log", a}}, kPlain}, kQuietHour}},
      {"sessions appended",
       {{[=](const TempDir& d) { d.Write("bink.log", a); }, kNew},
        {[=](const TempDir& d) { Append(d, "bink.log", b); }, kNew},
        {[=](const TempDir& d) { Append(d, "bink.log", c); }, kNew}},
       {{{{"bink.log", a}}, kPlain}, {{{"bink.log", b}}, kPlain}, {{{"bink.log", c}}, kPlain}}},
      {"a partial last line completed later",
       {{[=](const TempDir& d) { d.Write("bink.log", a + partial); }, kNew},
        {[=](const TempDir& d) { Append(d, "bink.log", Session(20).substr(40) + b); }, kNew}},
       {{{{"bink.log", a}}, kPlain}, {{{"bink.log", Session(20) + b}}, kPlain}}},
      {"logrotate's create and delaycompress, sessions on both sides",
       {{[=](const TempDir& d) { d.Write("bink.log", a); }, kNew},
        {[=](const TempDir& d) {
           Append(d, "bink.log", b);
           Rename(d, "bink.log", "bink.log.1");
           d.Write("bink.log", c);
         },
         kNew},
        {[=](const TempDir& d) {
           // The next rotation compresses bink.log.1 away.
           std::remove(d.File("bink.log.1").c_str());
           Append(d, "bink.log", Night(30, 33));
           Rename(d, "bink.log", "bink.log.1");
           d.Write("bink.log", Night(40, 42));
         },
         kNew}},
       {{{{"bink.log", a}}, kPlain},
        {{{"bink.log", b + c}}, kPlain},
        {{{"bink.log", Night(30, 33) + Night(40, 42)}}, kPlain}}},
      {"logrotate's copytruncate",
       {{[=](const TempDir& d) { d.Write("bink.log", a); }, kNew},
        {[=](const TempDir& d) {
           Append(d, "bink.log", b);
           CopyTruncate(d, "bink.log", "bink.log.1");
           Append(d, "bink.log", c);
         },
         kNew}},
       {{{{"bink.log", a}}, kPlain}, {{{"bink.log", b + c}}, kPlain}}},
      {"a log replaced by another file of the same length",
       {{[=](const TempDir& d) { d.Write("bink.log", a); }, kNew},
        {[=](const TempDir& d) {
           d.Write("new.log", Night(0, 5, '2'));
           Rename(d, "new.log", "bink.log");
         },
         kNew}},
       {{{{"bink.log", a}}, kPlain}, {{{"bink.log", Night(0, 5, '2')}}, kPlain}}},
      {"a log rewritten in place with the same length",
       {{[=](const TempDir& d) { d.Write("bink.log", a); }, kNew},
        {[=](const TempDir& d) { Rewrite(d, "bink.log", Night(0, 5, '2')); }, kNew}},
       {{{{"bink.log", a}}, kPlain}, {{{"bink.log", Night(0, 5, '2')}}, kPlain}}},
      {"a -NEW run after a plain run",
       {{[=](const TempDir& d) { d.Write("bink.log", a); }, kPlain},
        {[=](const TempDir& d) { Append(d, "bink.log", b); }, kNew}},
       {{{{"bink.log", a}}, kPlain}, {{{"bink.log", b}}, kPlain}}},
      {"plain runs count everything, as always",
       {{[=](const TempDir& d) { d.Write("bink.log", a); }, kPlain},
        {[=](const TempDir& d) { Append(d, "bink.log", b); }, kPlain}},
       {{{{"bink.log", a}}, kPlain}, {{{"bink.log", a + b}}, kPlain}}},
      {"a binkd session that one run saw start and the next saw end",
       {{[=](const TempDir& d) {
           d.Write("bink.log", Night(0, 2) + BinkdStart(4711, "03:00:01") +
                                   BinkdStart(4712, "03:00:02") +
                                   BinkdDone(4712, "03:00:09", "2:5020/9"));
         },
         kNew},
        {[=](const TempDir& d) {
           Append(d, "bink.log", Night(10, 12) + BinkdDone(4711, "03:10:07", "2:5020/52"));
         },
         kNew}},
       {{{{"bink.log",
           Night(0, 2) + BinkdStart(4712, "03:00:02") + BinkdDone(4712, "03:00:09", "2:5020/9")}},
         kPlain},
        {{{"bink.log", BinkdStart(4711, "03:00:01") + Night(10, 12) +
                           BinkdDone(4711, "03:10:07", "2:5020/52")}},
         kPlain}}},
      {"a gzip log is counted once",
       {{[=](const TempDir& d) { d.Write("bink.log.2.gz", Gzipped(a)); },
         {"LOG=bink.log.2.gz", "-NEW"}},
        {[](const TempDir&) {}, {"LOG=bink.log.2.gz", "-NEW"}}},
       {{{{"bink.log.2.gz", Gzipped(a)}}, {"LOG=bink.log.2.gz"}}, kQuietHour}},
      {"a gzip log that a plain run read is not counted again by -NEW",
       {{[=](const TempDir& d) { d.Write("bink.log.2.gz", Gzipped(a)); }, {"LOG=bink.log.2.gz"}},
        {[](const TempDir&) {}, {"LOG=bink.log.2.gz", "-NEW"}}},
       {{{{"bink.log.2.gz", Gzipped(a)}}, {"LOG=bink.log.2.gz"}}, kQuietHour}},
      {"a plain run over a gzip log and the live one, then -NEW with more",
       {{[=](const TempDir& d) {
           d.Write("bink.log.2.gz", Gzipped(a));
           d.Write("bink.log", b);
         },
         {"LOG=bink.log.2.gz,bink.log"}},
        {[=](const TempDir& d) { Append(d, "bink.log", c); },
         {"LOG=bink.log.2.gz,bink.log", "-NEW"}}},
       {{{{"bink.log.2.gz", Gzipped(a)}, {"bink.log", b}}, {"LOG=bink.log.2.gz,bink.log"}},
        {{{"bink.log.2.gz", Gzipped("")}, {"bink.log", c}}, {"LOG=bink.log.2.gz,bink.log"}}}},
      {"two logs in one run, one rotated",
       {{[=](const TempDir& d) {
           d.Write("bink.log", a);
           d.Write("other.log", Night(50, 53, '3'));
         },
         kTwoNew},
        {[=](const TempDir& d) {
           Append(d, "bink.log", b);
           Rename(d, "bink.log", "bink.log.1");
           d.Write("bink.log", c);
           Append(d, "other.log", Night(60, 62, '3'));
         },
         kTwoNew}},
       {{{{"bink.log", a}, {"other.log", Night(50, 53, '3')}}, kTwoPlain},
        {{{"bink.log", b + c}, {"other.log", Night(60, 62, '3')}}, kTwoPlain}}},
  };
}

struct Outcome {
  std::string stats;
  std::string report;
};

Outcome RunReference(const std::vector<Reference>& nights) {
  TempDir dir;
  for (const Reference& night : nights) {
    if (night.args.empty()) continue;
    for (const auto& [name, bytes] : night.logs) dir.Write(name, bytes);
    RunResult run = RunKavrint(night.args, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
  }
  return {dir.Read(kStatsFileName), dir.Read("KVRTRPT.TXT")};
}

TEST(ResumeE2eTest, EachSessionCountsOnce) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (size_t n = 0; n < c.nights.size(); ++n) {
      c.nights[n].change(dir);
      RunResult run = RunKavrint(c.nights[n].args, dir.path());
      ASSERT_EQ(run.exit_code, 0) << "night " << n + 1 << ": " << run.out << run.err;
      EXPECT_TRUE(dir.Exists(kReadRecordFileName));
    }
    const Outcome want = RunReference(c.reference);
    const bool stats_equal = dir.Read(kStatsFileName) == want.stats;
    const bool report_equal = dir.Read("KVRTRPT.TXT") == want.report;
    EXPECT_TRUE(stats_equal) << "the statistics differ";
    EXPECT_EQ(dir.Read("KVRTRPT.TXT"), want.report);
    std::printf("%-64s %zu runs  KVRTSTAT.DAT %s  KVRTRPT.TXT %s\n", c.name, c.nights.size(),
                stats_equal ? "equal" : "DIFFERS", report_equal ? "equal" : "DIFFERS");
  }
}

// The record a sysop finds: the statistics it belongs with, and the log, read up to the
// end of its last whole line.
TEST(ResumeE2eTest, TheRecordIsPlainText) {
  TempDir dir;
  const std::string whole = Night(0, 3);
  dir.Write("bink.log", whole + Session(9).substr(0, 30));
  ASSERT_EQ(RunKavrint({"LOG=bink.log", "-NEW"}, dir.path()).exit_code, 0);
  struct stat log;
  ASSERT_EQ(stat(dir.File("bink.log").c_str(), &log), 0);
  const StatsStamp stats = StampOfStats(dir.Read(kStatsFileName));
  int fd = open(dir.File("bink.log").c_str(), O_RDONLY);
  uint64_t fingerprint = 0;
  ASSERT_TRUE(LogFingerprint(fd, whole.size(), &fingerprint));
  close(fd);
  char line[512];
  std::snprintf(line, sizeof line, "stats %zu %016llx\nlog %llu %llu %zu %016llx - %s/bink.log\n",
                dir.Read(kStatsFileName).size(), static_cast<unsigned long long>(stats.hash),
                static_cast<unsigned long long>(log.st_dev),
                static_cast<unsigned long long>(log.st_ino), whole.size(),
                static_cast<unsigned long long>(fingerprint),
                fs::canonical(dir.path()).string().c_str());
  const std::string body =
      "KVRTSEEN 2\n"
      "# What kavrint has counted of each log, for runs with -NEW; see kavrint(1).\n"
      "# stats LENGTH HASH (the KVRTSTAT.DAT the lines below belong with)\n"
      "# log DEVICE INODE OFFSET FINGERPRINT FLAG NAME\n"
      "# open PROCESS STAMP (a binkd session not yet done)\n"
      "# end LINES CHECKSUM (the lines before it, and a hash of them: delete the file to\n"
      "# start afresh, see kavrint(1))\n" +
      std::string(line);
  char end[64];
  std::snprintf(end, sizeof end, "end 9 %016llx\n",
                static_cast<unsigned long long>(HashBytes(body)));
  EXPECT_EQ(dir.Read(kReadRecordFileName), body + end);
}

// How the log turns over between the first run and the killed one.
enum class KillRotation {
  kNone,        // the sessions are appended to the log
  kNoCreate,    // appended, then the log renamed to bink.log.1 and none made in its place
  kCompressed,  // appended, then compressed to bink.log.1.gz, a new log begun
};

// What the statistics of a killed -NEW run's directory are: 4,000 nodes before, the first
// night's log counted; then 3,000 new sessions appended, which the killed run reads, after
// the rotation of the scene.
struct KillScene {
  const char* name;
  KillRotation rotation;
  std::string before;  // KVRTSTAT.DAT before the killed run
  std::string first;   // the log as the first run counted it
  std::string added;   // what the killed run finds appended
  std::string begun;   // the new log's sessions after a compressing rotation

  std::vector<std::string> Args() const {
    if (rotation != KillRotation::kCompressed) return kNew;
    return {"LOG=bink.log.1.gz,bink.log", "-NEW"};
  }

  void Prepare(const TempDir& dir) const {
    dir.Write(kStatsFileName, before);
    dir.Write("bink.log", first);
    // The compressed log listed holds an earlier night at the first run.
    if (rotation == KillRotation::kCompressed) dir.Write("bink.log.1.gz", Gzip(Night(50, 60)));
    ASSERT_EQ(RunKavrint(Args(), dir.path()).exit_code, 0);
    Append(dir, "bink.log", added);
    if (rotation == KillRotation::kNoCreate) Rename(dir, "bink.log", "bink.log.1");
    if (rotation == KillRotation::kCompressed) {
      dir.Write("bink.log.1.gz", Gzip(dir.Read("bink.log")));
      fs::remove(dir.File("bink.log"));
      dir.Write("bink.log", begun);
    }
  }
};

// The system calls that change files, or open them; a kill on entering each one of them
// in turn stops the run between every two changes it makes.
const char kChangingCalls[] = "openat,write,pwrite64,fsync,fchmod,rename,unlink,close";

// How often the run makes each of those calls, from a trace of a run without a kill.
std::map<std::string, int> CountCalls(const KillScene& scene) {
  TempDir dir;
  scene.Prepare(dir);
  const std::string trace = dir.File("trace.txt");
  RunProgram("strace",
             {"-f", "-qq", "-o", trace, "-e", std::string("trace=") + kChangingCalls,
              KavrintBinary(), scene.Args()[0], scene.Args()[1]},
             dir.path());
  std::map<std::string, int> counts;
  for (const std::string& line : SplitLines(ReadFileBytes(trace))) {
    // "PID name(args) = result" (the process number padded with blanks), or a call split
    // by another thread ("<... name resumed>"), which is counted at its start.
    size_t name = line.find_first_not_of(' ', line.find(' '));
    size_t paren = line.find('(');
    if (name == std::string::npos || paren == std::string::npos || paren < name) continue;
    ++counts[line.substr(name, paren - name)];
  }
  return counts;
}

bool HaveStrace() {
  return RunProgram("sh", {"-c", "command -v strace && strace -o /dev/null true"}, "/").exit_code ==
         0;
}

// The scene by its name, in the test's listing.
void PrintTo(const KillScene& scene, std::ostream* os) { *os << scene.name; }

struct KillTally {
  int moments = 0;
  int killed = 0;                   // kills that came before the run's end
  std::map<std::string, int> left;  // what each kill left: the old statistics or the new
};

class KilledNewRunE2eTest : public ::testing::TestWithParam<KillScene> {
 protected:
  // The uninterrupted sequence: the killed run's directory with the run finished, then
  // one more -NEW run.
  void SetUp() override {
    const KillScene& scene = GetParam();
    TempDir dir;
    scene.Prepare(dir);
    ASSERT_NE(dir.Read(kStatsFileName), scene.before);
    before_kill_ = dir.Read(kStatsFileName);
    const std::vector<std::string> args = scene.Args();
    whole_ = TimeChild([&] { return StartProgram(KavrintBinary(), args, dir.path()); });
    want_ = {dir.Read(kStatsFileName), dir.Read("KVRTRPT.TXT")};
    ASSERT_NE(want_.stats, before_kill_);
    ASSERT_EQ(RunKavrint(args, dir.path()).exit_code, 0);
    EXPECT_TRUE(dir.Read(kStatsFileName) == want_.stats);
    after_kill_left_new_ = dir.Read("KVRTRPT.TXT");
  }

  // A run killed as `kill` kills it, then one more -NEW run: what an uninterrupted
  // sequence gives.
  void Trial(const std::string& how, const std::function<int(const TempDir&)>& kill) {
    SCOPED_TRACE(how);
    TempDir dir;
    GetParam().Prepare(dir);
    const int code = kill(dir);
    tally_.killed += code == 128 + SIGKILL;
    const std::string stats_left = dir.Read(kStatsFileName);
    const bool old_left = stats_left == before_kill_;
    EXPECT_TRUE(old_left || stats_left == want_.stats) << "the killed run left a mix";
    ++tally_.left[old_left ? "old statistics" : "new statistics"];
    RunResult again = RunKavrint(GetParam().Args(), dir.path());
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(dir.Read(kStatsFileName) == want_.stats) << "counted twice or lost";
    EXPECT_EQ(dir.Read("KVRTRPT.TXT"), old_left ? want_.report : after_kill_left_new_);
    ++tally_.moments;
  }

  Outcome want_;
  std::string after_kill_left_new_;  // the report of the run after one that finished
  std::string before_kill_;          // the statistics of the run without a kill
  std::chrono::nanoseconds whole_{};
  KillTally tally_;
};

// Under a sanitizer every run is many times slower: every second call is taken then.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 2;
#else
constexpr int kStride = 1;
#endif

TEST_P(KilledNewRunE2eTest, AKilledRunThenANewOneCountEachSessionOnce) {
  const std::vector<std::string> args = GetParam().Args();
  // Spread over a little more than a whole run.
  constexpr int kTimed = 50 / kStride;
  for (int i = 0; i < kTimed; ++i) {
    const auto moment = whole_ * (2 * i + 1) * 11 / (20 * kTimed);
    Trial("kill after " + std::to_string(moment.count() / 1000) + " us", [=](const TempDir& d) {
      return KillAfter(StartProgram(KavrintBinary(), args, d.path()), moment);
    });
  }
  // On entering each call that changes a file, one after the other.
  if (HaveStrace()) {
    for (const auto& [call, count] : CountCalls(GetParam())) {
      for (int n = 1; n <= count; n += kStride) {
        Trial("kill at " + call + " number " + std::to_string(n), [=](const TempDir& d) {
          std::vector<std::string> traced = {
              "-f",           "-qq",
              "-o",           "/dev/null",
              "-e",           "trace=" + call,
              "-e",           "inject=" + call + ":signal=KILL:when=" + std::to_string(n),
              KavrintBinary()};
          traced.insert(traced.end(), args.begin(), args.end());
          return RunProgram("strace", traced, d.path()).exit_code;
        });
      }
    }
  } else {
    std::printf("strace is not installed: only the timed kills were made\n");
  }
  std::printf(
      "%d kills, %d of them before the run's end: the killed run left the old statistics %d "
      "times, the new %d times\n",
      tally_.moments, tally_.killed, tally_.left["old statistics"], tally_.left["new statistics"]);
  EXPECT_GE(tally_.killed, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, KilledNewRunE2eTest,
    ::testing::Values(KillScene{"Appended", KillRotation::kNone, StatsAroundSampleNode(4000, 7),
                                Night(0, 20), Night(100, 3100), ""},
                      KillScene{"NoCreate", KillRotation::kNoCreate, StatsAroundSampleNode(4000, 7),
                                Night(0, 20), Night(100, 3100), ""},
                      KillScene{"Compressed", KillRotation::kCompressed,
                                StatsAroundSampleNode(4000, 7), Night(0, 20), Night(100, 3100),
                                Night(4000, 4020, '2')}),
    [](const ::testing::TestParamInfo<KillScene>& scene) { return std::string(scene.param.name); });

}  // namespace
}  // namespace kavrint::testing
