// -NEW -HIST runs, and the deletion screen after a killed one, killed with SIGKILL at many
// moments, each followed by another run: the history, the record of what was read and the
// statistics agree, so that run leaves what an uninterrupted sequence leaves.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/history_dump.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "tally/stat_record.h"

namespace kavrint::testing {
namespace {

const std::vector<std::string> kNewHist = {"LOG=binkd", "-NEW", "-HIST"};

// binkd sessions [from, to) of 21 Dec among 3,000 nodes, each fifth after a failed call.
std::string Sessions(int from, int to) {
  std::string log;
  char line[200];
  for (int i = from; i < to; ++i) {
    const int s = i % 86000;
    const std::string node = "2:" + std::to_string(5000 + i % 30) + "/" + std::to_string(i % 100);
    auto stamp = [&](int add) {
      static char text[32];
      const int t = (s + add) % 86400;
      std::snprintf(text, sizeof text, "%02d Dec %02d:%02d:%02d", 21, t / 3600, t / 60 % 60,
                    t % 60);
      return std::string(text);
    };
    if (i % 5 == 0) {
      std::snprintf(line, sizeof line, "+ %s [%d] call to %s@fidonet\n", stamp(0).c_str(),
                    90000 + i, node.c_str());
      log += line;
      std::snprintf(line, sizeof line, "? %s [%d] connection to %s@fidonet failed: timed out\n",
                    stamp(1).c_str(), 90000 + i, node.c_str());
      log += line;
    }
    std::snprintf(line, sizeof line, "+ %s [%d] %s session with host.example.net [192.0.2.1]\n",
                  stamp(0).c_str(), 10000 + i, i % 2 ? "incoming" : "outgoing");
    log += line;
    std::snprintf(line, sizeof line, "+ %s [%d] done (%s %s@fidonet, %s, S/R: 1/%d (%d/7 bytes))\n",
                  stamp(i % 50).c_str(), 10000 + i, i % 2 ? "from" : "to", node.c_str(),
                  i % 7 ? "OK" : "failed", i % 3, i);
    log += line;
  }
  return log;
}

struct Scene {
  std::string first = Sessions(0, 200);
  std::string added = Sessions(200, 6000);
  void Prepare(const TempDir& dir) const {
    dir.Write("binkd", first);
    ASSERT_EQ(RunKavrint(kNewHist, dir.path()).exit_code, 0);
    dir.Write("binkd", first + added);
  }
};

// Fewer kills where the sanitizer slows every run down.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 3;
#else
constexpr int kStride = 1;
#endif

const char kChangingCalls[] =
    "openat,write,pwrite64,fsync,fdatasync,ftruncate,fchmod,rename,unlink,close";

// How many times each call was made, from a trace written by strace -f -o `trace_file`.
std::map<std::string, int> CallCounts(const std::string& trace_file) {
  std::map<std::string, int> counts;
  for (const std::string& line : SplitLines(ReadFileBytes(trace_file))) {
    size_t name = line.find_first_not_of(' ', line.find(' '));
    size_t paren = line.find('(');
    if (name == std::string::npos || paren == std::string::npos || paren < name) continue;
    ++counts[line.substr(name, paren - name)];
  }
  return counts;
}

std::map<std::string, int> CountCalls(const Scene& scene) {
  TempDir dir;
  scene.Prepare(dir);
  const std::string trace = dir.File("trace.txt");
  std::vector<std::string> args = {
      "-f", "-qq", "-o", trace, "-e", std::string("trace=") + kChangingCalls, KavrintBinary()};
  args.insert(args.end(), kNewHist.begin(), kNewHist.end());
  RunProgram("strace", args, dir.path());
  return CallCounts(trace);
}

// The first row where `rows` and `want` part, for the message of a failure.
std::string Difference(const std::vector<std::string>& rows, const std::vector<std::string>& want) {
  size_t i = 0;
  while (i < rows.size() && i < want.size() && rows[i] == want[i]) ++i;
  return "row " + std::to_string(i) + " of " + std::to_string(rows.size()) + ": " +
         (i < rows.size() ? rows[i] : "(none)") + " where " +
         (i < want.size() ? want[i] : "(none)") + " was wanted";
}

bool HaveStrace() {
  return RunProgram("sh", {"-c", "command -v strace && strace -o /dev/null true"}, "/").exit_code ==
         0;
}

TEST(HistoryKillE2eTest, AKilledNewHistRunThenAnotherLeaveWhatAnUninterruptedOneLeaves) {
  const Scene scene;
  std::vector<std::string> want_rows;
  std::string want_stats;
  std::string before_stats;
  // -NODES as it reads the history before the run and after it.
  std::string before_nodes;
  std::string want_nodes;
  std::chrono::nanoseconds whole{};
  {
    TempDir dir;
    scene.Prepare(dir);
    before_stats = dir.Read("KVRTSTAT.DAT");
    before_nodes = RunKavrint({"-NODES"}, dir.path()).out;
    whole = TimeChild([&] { return StartProgram(KavrintBinary(), kNewHist, dir.path()); });
    ASSERT_EQ(RunKavrint(kNewHist, dir.path()).exit_code, 0);
    want_rows = HistoryRows(dir.File("KVRTHIST.DB"));
    want_stats = dir.Read("KVRTSTAT.DAT");
    want_nodes = RunKavrint({"-NODES"}, dir.path()).out;
  }
  ASSERT_NE(want_nodes, before_nodes);
  ASSERT_NE(want_stats, before_stats);
  ASSERT_GT(want_rows.size(), 100u);
  int killed = 0;
  std::map<std::string, int> left;
  auto trial = [&](const std::string& how, const std::function<int(const TempDir&)>& kill) {
    SCOPED_TRACE(how);
    TempDir dir;
    scene.Prepare(dir);
    killed += kill(dir) == 128 + SIGKILL;
    const std::string stats = dir.Read("KVRTSTAT.DAT");
    EXPECT_TRUE(stats == before_stats || stats == want_stats) << "a mix of statistics";
    ++left[stats == before_stats ? "old statistics" : "new statistics"];
    // Before it is settled, -NODES counts the killed run's delta once its statistics are
    // in place, and only then (a journal left behind rolled back first).
    const RunResult nodes = RunKavrint({"-NODES"}, dir.path());
    EXPECT_TRUE(nodes.out == (stats == want_stats ? want_nodes : before_nodes)) << nodes.err;
    const RunResult again = RunKavrint(kNewHist, dir.path());
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::vector<std::string> rows = HistoryRows(dir.File("KVRTHIST.DB"));
    EXPECT_TRUE(rows == want_rows) << Difference(rows, want_rows);
    EXPECT_TRUE(dir.Read("KVRTSTAT.DAT") == want_stats) << "counted twice or lost";
  };
  constexpr int kTimed = 50 / kStride;
  for (int i = 0; i < kTimed; ++i) {
    const auto moment = whole * (2 * i + 1) * 11 / (20 * kTimed);
    trial("kill after " + std::to_string(moment.count() / 1000) + " us", [=](const TempDir& d) {
      return KillAfter(StartProgram(KavrintBinary(), kNewHist, d.path()), moment);
    });
  }
  if (HaveStrace()) {
    for (const auto& [call, count] : CountCalls(scene)) {
      for (int n = 1; n <= count; n += kStride) {
        trial("kill at " + call + " number " + std::to_string(n), [=](const TempDir& d) {
          std::vector<std::string> args = {
              "-f",           "-qq",
              "-o",           "/dev/null",
              "-e",           "trace=" + call,
              "-e",           "inject=" + call + ":signal=KILL:when=" + std::to_string(n),
              KavrintBinary()};
          args.insert(args.end(), kNewHist.begin(), kNewHist.end());
          return RunProgram("strace", args, d.path()).exit_code;
        });
      }
    }
  } else {
    std::printf("strace is not installed: only the timed kills were made\n");
  }
  std::printf(
      "%d kills before the run's end; the killed run left the old statistics %d times, the new "
      "%d\n",
      killed, left["old statistics"], left["new statistics"]);
  EXPECT_GE(killed, 50);
}


// The deletion screen after a killed -NEW -HIST run: -D in a real terminal deletes a node
// and packs, killed by strace at the calls that change files; then another run.

constexpr char kDeleted[] = "2:5003/3";
const char kScreenCalls[] = "write,pwrite64,fsync,fdatasync,fchmod,renameat,unlink";

// strace's arguments that kill the program at call `call` number `n`.
std::vector<std::string> KillAt(const std::string& call, int n) {
  return {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
          "-e", "inject=" + call + ":signal=KILL:when=" + std::to_string(n)};
}

// Runs `kavrint -D` (under strace with `strace_args` unless they are empty) in a pane in
// `dir`; deletes `node` (unless empty) and ends with Esc, as far as the program lives.
// Gives its exit status.
int RunDeletion(const TempDir& dir, const std::vector<std::string>& strace_args,
                const std::string& node) {
  std::string command = strace_args.empty() ? "" : "strace ";
  for (const std::string& arg : strace_args) command += ShellQuote(arg) + " ";
  TmuxPane pane(command + ShellQuote(KavrintBinary()) + " -D; echo $? > status.txt", dir.path());
  auto ended = [&] { return dir.Exists("status.txt") && dir.Read("status.txt").ends_with("\n"); };
  // Waits until `text` is shown; false when the program ended first.
  auto shown = [&](const std::string& text) {
    pane.WaitUntil([&] {
      if (ended()) return true;
      for (const std::string& row : pane.Capture()) {
        if (row.find(text) != std::string::npos) return true;
      }
      return false;
    });
    return !ended();
  };
  if (shown("Press ESC to end")) {
    if (!node.empty()) {
      pane.SendText(node);
      pane.SendKeys({"Enter"});
      if (shown("OK to delete this record?")) {
        pane.SendText("y");
        shown("OK to delete this record?  Y");
      }
    }
    pane.SendKeys({"Escape"});
  }
  EXPECT_TRUE(pane.WaitUntil(ended, 20000)) << "-D did not end";
  return ended() ? std::stoi(dir.Read("status.txt")) : -1;
}

// The number of the renameat that puts KVRTSTAT.DAT in place in a -NEW -HIST run.
int StatsRenameNumber(const Scene& scene) {
  TempDir dir;
  scene.Prepare(dir);
  const std::string trace = dir.File("trace.txt");
  std::vector<std::string> args = {"-f", "-qq", "-o", trace, "-e", "trace=renameat"};
  args.push_back(KavrintBinary());
  args.insert(args.end(), kNewHist.begin(), kNewHist.end());
  RunProgram("strace", args, dir.path());
  int n = 0;
  for (const std::string& line : SplitLines(ReadFileBytes(trace))) {
    if (line.find("renameat(") == std::string::npos) continue;
    ++n;
    if (line.find("\"KVRTSTAT.DAT\")") != std::string::npos) return n;
  }
  ADD_FAILURE() << "no rename of KVRTSTAT.DAT";
  return 0;
}

// The scene with a -NEW -HIST run killed at its renameat number `rename`: its delta pending.
void PrepareKilledRun(const Scene& scene, const TempDir& dir, int rename) {
  scene.Prepare(dir);
  std::vector<std::string> args = KillAt("renameat", rename);
  args.push_back(KavrintBinary());
  args.insert(args.end(), kNewHist.begin(), kNewHist.end());
  ASSERT_EQ(RunProgram("strace", args, dir.path()).exit_code, 128 + SIGKILL);
  const std::vector<std::string> rows = HistoryRows(dir.File("KVRTHIST.DB"));
  ASSERT_TRUE(!rows.empty() && rows.back().starts_with("pending|")) << "no delta pending";
}

// `stats` with the record of `node` marked for deletion, as the screen marks it.
std::string Marked(std::string stats, const std::string& node) {
  const auto padded = PadNode(node);
  for (size_t at = 0; at + StatRecord::kEncodedLength <= stats.size();
       at += StatRecord::kEncodedLength) {
    if (stats.compare(at, kNodeSize, padded.data(), kNodeSize) == 0) {
      return stats.replace(at, kNodeSize, DeletionMark);
    }
  }
  ADD_FAILURE() << node << " is not in the statistics";
  return stats;
}

// What a directory holds after the next run, which reads `more` lines of the log too.
struct Ending {
  std::string stats;
  std::vector<std::string> rows;
  std::string nodes;
};

Ending NextRun(const Scene& scene, const TempDir& dir, const std::string& more) {
  dir.Write("binkd", scene.first + scene.added + more);
  const RunResult run = RunKavrint(kNewHist, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return {dir.Read("KVRTSTAT.DAT"), HistoryRows(dir.File("KVRTHIST.DB")),
          RunKavrint({"-NODES"}, dir.path()).out};
}

// The sequence uninterrupted, for each statistics -D may leave: as it found them, with
// the record marked (put in place by hand after a -D that ended at once), and packed.
struct PackSequence {
  std::vector<std::string> left;  // as found, marked, packed
  std::vector<Ending> next;
  std::string nodes_after_screen;
};

PackSequence Uninterrupted(const Scene& scene, int rename, const std::string& more) {
  PackSequence seq;
  for (int state = 0; state < 3; ++state) {
    TempDir dir;
    PrepareKilledRun(scene, dir, rename);
    EXPECT_EQ(RunDeletion(dir, {}, state == 2 ? kDeleted : ""), 0);
    if (state == 1) dir.Write("KVRTSTAT.DAT", Marked(dir.Read("KVRTSTAT.DAT"), kDeleted));
    seq.left.push_back(dir.Read("KVRTSTAT.DAT"));
    seq.nodes_after_screen = RunKavrint({"-NODES"}, dir.path()).out;
    seq.next.push_back(NextRun(scene, dir, more));
  }
  return seq;
}

// The calls -D makes that may change files, and how often.
std::map<std::string, int> CountScreenCalls(const Scene& scene, int rename) {
  TempDir dir;
  PrepareKilledRun(scene, dir, rename);
  const std::string trace = dir.File("trace.txt");
  // Its exit status is not looked at: under strace the leak checker cannot run and fails.
  RunDeletion(dir, {"-f", "-qq", "-o", trace, "-e", std::string("trace=") + kScreenCalls},
              kDeleted);
  return CallCounts(trace);
}

// Calls 1 to `count`: each of a few, else every fourth and the last.
std::vector<int> Moments(int count) {
  std::vector<int> moments;
  for (int n = 1; n <= count; n += (count > 8 ? 4 : 1) * kStride) moments.push_back(n);
  if (moments.back() != count) moments.push_back(count);
  return moments;
}

TEST(HistoryKillE2eTest, DeletionScreenKilledAfterAKilledRunThenARunLeaveWhatNoKillsLeave) {
  if (!HaveTmux() || !HaveStrace()) GTEST_SKIP() << "tmux or strace is not installed";
  const Scene scene;
  const std::string more = Sessions(6000, 6400);
  const int stats_rename = StatsRenameNumber(scene);
  ASSERT_GT(stats_rename, 0);
  // The history without kills: each session counted once, whichever run read it.
  std::vector<std::string> want_rows;
  {
    TempDir dir;
    scene.Prepare(dir);
    ASSERT_EQ(RunKavrint(kNewHist, dir.path()).exit_code, 0);
    want_rows = NextRun(scene, dir, more).rows;
  }
  // Killed at the rename of KVRTSTAT.DAT its delta never happened; at the next, it did.
  const std::vector<std::pair<std::string, int>> killed_runs = {
      {"the killed run's statistics not in place", stats_rename},
      {"the killed run's statistics in place", stats_rename + 1}};
  const char* const kLeft[] = {"as found", "marked", "packed"};
  std::map<std::string, int> left;
  int killed = 0;
  for (const auto& [killed_run, rename] : killed_runs) {
    SCOPED_TRACE(killed_run);
    const PackSequence seq = Uninterrupted(scene, rename, more);
    ASSERT_NE(seq.left[2], seq.left[0]);
    for (const Ending& ending : seq.next) {
      ASSERT_TRUE(ending.rows == want_rows) << Difference(ending.rows, want_rows);
    }
    for (const auto& [call, count] : CountScreenCalls(scene, rename)) {
      for (int n : Moments(count)) {
        SCOPED_TRACE("-D killed at " + call + " number " + std::to_string(n));
        TempDir dir;
        PrepareKilledRun(scene, dir, rename);
        killed += RunDeletion(dir, KillAt(call, n), kDeleted) == 128 + SIGKILL;
        const std::string stats = dir.Read("KVRTSTAT.DAT");
        const auto state = std::find(seq.left.begin(), seq.left.end(), stats) - seq.left.begin();
        ASSERT_LT(state, 3) << "statistics neither as found, marked nor packed";
        ++left[kLeft[state]];
        EXPECT_EQ(RunKavrint({"-NODES"}, dir.path()).out, seq.nodes_after_screen);
        const Ending ending = NextRun(scene, dir, more);
        const Ending& want = seq.next[static_cast<size_t>(state)];
        EXPECT_TRUE(ending.rows == want_rows) << Difference(ending.rows, want_rows);
        EXPECT_TRUE(ending.stats == want.stats) << "counted twice or lost";
        EXPECT_EQ(ending.nodes, want.nodes);
      }
    }
  }
  std::printf("-D killed %d times; it left the statistics as found %d times, marked %d, packed %d\n",
              killed, left["as found"], left["marked"], left["packed"]);
  EXPECT_GE(killed, 40 / kStride);
}

}  // namespace
}  // namespace kavrint::testing
