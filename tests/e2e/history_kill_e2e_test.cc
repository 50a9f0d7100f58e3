// -NEW -HIST runs killed with SIGKILL at many moments, each followed by another: the
// history, the record of what was read and the statistics agree, so the second run leaves
// what an uninterrupted run leaves.
#include <gtest/gtest.h>
#include <signal.h>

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

const char kChangingCalls[] =
    "openat,write,pwrite64,fsync,fdatasync,ftruncate,fchmod,rename,unlink,close";

std::map<std::string, int> CountCalls(const Scene& scene) {
  TempDir dir;
  scene.Prepare(dir);
  const std::string trace = dir.File("trace.txt");
  std::vector<std::string> args = {
      "-f", "-qq", "-o", trace, "-e", std::string("trace=") + kChangingCalls, KavrintBinary()};
  args.insert(args.end(), kNewHist.begin(), kNewHist.end());
  RunProgram("strace", args, dir.path());
  std::map<std::string, int> counts;
  for (const std::string& line : SplitLines(ReadFileBytes(trace))) {
    size_t name = line.find_first_not_of(' ', line.find(' '));
    size_t paren = line.find('(');
    if (name == std::string::npos || paren == std::string::npos || paren < name) continue;
    ++counts[line.substr(name, paren - name)];
  }
  return counts;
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
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kStride = 3;
#else
  constexpr int kStride = 1;
#endif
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

}  // namespace
}  // namespace kavrint::testing
