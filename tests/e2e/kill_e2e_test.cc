// Interruptions: a processing run, packing and the system-name update killed with SIGKILL
// at many moments always leave the old file or the new one, whole; SIGINT and SIGTERM on
// the screens of the built program put the terminal back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/delete_screen.h"
#include "maintenance/packing.h"
#include "maintenance/system_name.h"
#include "support/big_stats.h"
#include "support/child.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

constexpr int kKillPoints = 60;

// How long a run of the program may take before a wait for it fails the test.
constexpr std::chrono::milliseconds kRunTimeout(60000);

// The moment of kill number `i` of kKillPoints, spread evenly over a little more than a
// whole run so that the last ones fall after its end.
nanoseconds KillMoment(nanoseconds whole, int i) {
  return whole * (2 * i + 1) * 11 / (20 * kKillPoints);
}

std::string Node(int i) {
  return std::to_string(i % 4 + 1) + ":" + std::to_string(100 + i / 600) + "/" +
         std::to_string(i % 600);
}

// A night's log with `sessions` sessions among `nodes` nodes, and traffic between them.
std::string BigLog(int sessions, int nodes) {
  std::string log = "+ 21 Dec 00:00:01 BINK begin, BinkleyTerm Ver. 2.60\r\n";
  for (int i = 0; i < sessions; ++i) {
    log += "  21 Dec 02:12:40 BINK Received: 2/14K Sent: 1/3K Total: 3/17K CPS: 410\r\n";
    log += ": 21 Dec 02:12:40 BINK Connect 33600/ARQ/V34/LAPM/V42BIS\r\n";
    log += "* 21 Dec 02:12:41 BINK Seconds: " + std::to_string(i % 900) +
           "  Tariff: 0  Fee: 0  RFee: 0  System: " + Node(i * 7 % nodes) + "\r\n";
  }
  log += "+ 21 Dec 23:59:59 BINK end, BinkleyTerm Ver. 2.60\r\n";
  return log;
}

// Statistics of `records` nodes, half of them among the log's.
std::string BigStats(int records) {
  return BigStatsFile(records, [](int i) {
    StatRecord r;
    r.Node = PadNode(Node(i * 2));
    r.CurrentMinutes = 1.5f;
    r.Periods = static_cast<int16_t>(i % 100 + 1);
    r.TotalMinutes = 4.5f * static_cast<float>(i % 100 + 1);
    r.AverageMinutes = 4.5f;
    return r;
  });
}

// What the directory shows of the run's progress when it was killed.
std::string Phase(const TempDir& dir) {
  if (dir.Exists("KVRTRPT.TXT")) return dir.Exists("KVRT.$$$") ? "writing the report" : "finished";
  bool temporary = false;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().rfind("KVRTSTAT.DAT.", 0) == 0) temporary = true;
  }
  if (temporary) return "writing the new statistics";
  if (dir.Exists("KVRT.$$O")) return "tallied, merging";
  if (dir.Exists("KVRT.$$$")) return "scanning or sorting";
  return "starting";
}

void PrintPhases(const std::map<std::string, int>& phases, int old_count, int new_count) {
  std::string summary;
  for (const auto& [phase, count] : phases) {
    summary += "  " + phase + ": " + std::to_string(count) + "\n";
  }
  std::printf(
      "kill moments by what the directory showed:\n%s  old file left %d times, "
      "new file %d times\n",
      summary.c_str(), old_count, new_count);
}

TEST(KillE2eTest, ProcessingRunKilledAtManyMomentsLeavesOldOrNewStatistics) {
  const std::string log = BigLog(40000, 8000);  // about 7 MB
  const std::string old_stats = BigStats(8000);
  std::string new_stats;
  nanoseconds whole{};
  {
    TempDir reference;
    reference.Write("BINK.LOG", log);
    reference.Write(kStatsFileName, old_stats);
    whole = TimeChild(
        [&] { return StartProgram(KavrintBinary(), {"LOG=BINK.LOG"}, reference.path()); });
    new_stats = reference.Read(kStatsFileName);
    ASSERT_TRUE(reference.Exists("KVRTRPT.TXT"));
  }
  ASSERT_NE(new_stats, old_stats);

  std::map<std::string, int> phases;
  int old_count = 0;
  int new_count = 0;
  for (int i = 0; i < kKillPoints; ++i) {
    TempDir dir;
    dir.Write("BINK.LOG", log);
    dir.Write(kStatsFileName, old_stats);
    KillAfter(StartProgram(KavrintBinary(), {"LOG=BINK.LOG"}, dir.path()), KillMoment(whole, i));
    ++phases[Phase(dir)];
    const std::string now = dir.Read(kStatsFileName);
    old_count += now == old_stats;
    new_count += now == new_stats;
    EXPECT_TRUE(now == old_stats || now == new_stats)
        << "kill " << i << " (" << Phase(dir) << "): " << now.size()
        << " bytes, neither the old statistics nor the new";
  }
  // Ten more right around the replacement: once the temporary new file shows up, then a
  // little later each time, through the flush and the rename.
  for (int i = 0; i < 10; ++i) {
    TempDir dir;
    dir.Write("BINK.LOG", log);
    dir.Write(kStatsFileName, old_stats);
    const pid_t pid = StartProgram(KavrintBinary(), {"LOG=BINK.LOG"}, dir.path());
    const bool reached = WaitFor(
        [&] {
          const std::string phase = Phase(dir);
          return phase == "writing the new statistics" || phase == "writing the report" ||
                 phase == "finished" || ChildEnded(pid);
        },
        kRunTimeout);
    KillAfter(pid, std::chrono::milliseconds(1) * i);
    ASSERT_TRUE(reached) << "kill " << i << ": the run neither replaced the statistics nor ended "
                         << "within " << kRunTimeout.count() << " ms";
    ++phases["around the replacement: " + Phase(dir)];
    const std::string now = dir.Read(kStatsFileName);
    old_count += now == old_stats;
    new_count += now == new_stats;
    EXPECT_TRUE(now == old_stats || now == new_stats)
        << "kill " << i << " after the temporary file appeared: " << now.size()
        << " bytes, neither the old statistics nor the new";
  }
  PrintPhases(phases, old_count, new_count);
}

// Records of the statistics file, every third one marked for deletion.
std::string MarkedStats(int records) {
  std::string bytes = BigStats(records);
  for (int i = 0; i < records; i += 3) {
    bytes.replace(static_cast<size_t>(i) * StatRecord::kEncodedLength, kNodeSize, DeletionMark);
  }
  return bytes;
}

std::string Unmarked(const std::string& bytes) {
  std::string kept;
  for (size_t at = 0; at + StatRecord::kEncodedLength <= bytes.size();
       at += StatRecord::kEncodedLength) {
    if (bytes.compare(at, kNodeSize, DeletionMark) != 0)
      kept.append(bytes, at, StatRecord::kEncodedLength);
  }
  return kept;
}

// Packing, as the deletion screen ends in it, in a child process of this test.
pid_t StartPacking(const std::string& cwd) {
  return StartInFork(cwd, [] {
    const StatsFile file = ReadStatsFile(kStatsFileName);
    PackStatisticsFile(file, kStatsFileName, kPackingFileName, [] {});
  });
}

TEST(KillE2eTest, PackingKilledAtManyMomentsLeavesOldOrPackedStatistics) {
  const std::string old_stats = MarkedStats(300000);  // 8.7 MB
  const std::string packed = Unmarked(old_stats);
  nanoseconds whole{};
  {
    TempDir reference;
    reference.Write(kStatsFileName, old_stats);
    whole = TimeChild([&] { return StartPacking(reference.path()); });
    ASSERT_TRUE(reference.Read(kStatsFileName) == packed);
  }
  int old_count = 0;
  for (int i = 0; i < kKillPoints; ++i) {
    TempDir dir;
    dir.Write(kStatsFileName, old_stats);
    KillAfter(StartPacking(dir.path()), KillMoment(whole, i));
    ASSERT_TRUE(dir.Exists(kStatsFileName)) << "kill " << i << ": no statistics file";
    const std::string now = dir.Read(kStatsFileName);
    old_count += now == old_stats;
    EXPECT_TRUE(now == old_stats || now == packed)
        << "kill " << i << ": " << now.size() << " bytes, neither the old file nor the packed one";
    if (i % 10 == 0 && now == old_stats) {
      // A work file left by the kill adds nothing to the next packing.
      ASSERT_EQ(WaitChild(StartPacking(dir.path())), 0);
      EXPECT_TRUE(dir.Read(kStatsFileName) == packed) << "kill " << i;
    }
  }
  std::printf("packing: old file left %d times, packed file %d times\n", old_count,
              kKillPoints - old_count);
}

// The pid of the program that the pane's shell runs in the foreground.
pid_t ChildOf(pid_t shell);

// The same on the built program: a record marked on the deletion screen in a real
// terminal, Esc, and SIGKILL at moments spread over the packing that follows.
TEST(KillE2eTest, DeletionScreenKilledWhilePackingLeavesMarkedOrPackedStatistics) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  constexpr int kPoints = 10;
  const std::string old_stats = BigStats(300000);
  std::string marked = old_stats;
  marked.replace(5 * StatRecord::kEncodedLength, kNodeSize, DeletionMark);
  const std::string packed = Unmarked(marked);
  const std::string node = std::string(
      TrimBlanks(std::string_view(old_stats).substr(5 * StatRecord::kEncodedLength, kNodeSize)));
  nanoseconds whole{};
  {
    TempDir reference;
    reference.Write(kStatsFileName, marked);
    whole = TimeChild([&] { return StartPacking(reference.path()); });
  }
  int marked_count = 0;
  for (int i = 0; i < kPoints; ++i) {
    TempDir dir;
    dir.Write(kStatsFileName, old_stats);
    TmuxPane pane(ShellQuote(KavrintBinary()) + " -D; echo $? > status.txt", dir.path());
    ASSERT_TRUE(pane.WaitForText("Press ESC to end"));
    pane.SendText(node);
    pane.SendKeys({"Enter"});
    ASSERT_TRUE(pane.WaitForText("OK to delete this record?"));
    pane.SendText("y");
    ASSERT_TRUE(pane.WaitForText("OK to delete this record?  Y"));
    const pid_t program = ChildOf(static_cast<pid_t>(std::stoi(pane.Display("#{pane_pid}"))));
    ASSERT_GT(program, 0);
    pane.SendKeys({"Escape"});
    // From the moment the work file appears, over a little more than a packing.
    const bool packing = WaitFor(
        [&] { return dir.Exists(kPackingFileName) || dir.Exists("status.txt"); }, kRunTimeout);
    if (packing) std::this_thread::sleep_for(whole * 11 * i / (10 * (kPoints - 1)));
    kill(program, SIGKILL);
    ASSERT_TRUE(packing) << "kill " << i << ": no packing work file and no end of the program "
                         << "within " << kRunTimeout.count() << " ms";
    ASSERT_TRUE(pane.WaitUntil([&] { return dir.Exists("status.txt"); }));
    const std::string now = dir.Read(kStatsFileName);
    marked_count += now == marked;
    EXPECT_TRUE(now == marked || now == packed)
        << "kill " << i << ": " << now.size()
        << " bytes, neither the marked file nor the packed one";
  }
  std::printf("-D packing: marked file left %d times, packed file %d times\n", marked_count,
              kPoints - marked_count);
}

TEST(KillE2eTest, SystemNameUpdateKilledAtManyMomentsLeavesARunnableExecutable) {
  const std::string original = ReadFileBytes(KavrintBinary());
  TempDir dir;
  const std::string copy = dir.File("kavrint");
  auto fresh_copy = [&] {
    WriteFileBytes(copy, original);
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  };
  auto start_update = [&] {
    return StartInFork(dir.path(), [&] {
      if (!StoreSystemName(copy, "Night Owl BBS@")) _exit(3);
    });
  };
  fresh_copy();
  const nanoseconds whole = TimeChild(start_update);
  const std::string updated = ReadFileBytes(copy);
  ASSERT_NE(updated, original);
  ASSERT_EQ(updated.size(), original.size());

  int old_count = 0;
  for (int i = 0; i < kKillPoints; ++i) {
    fresh_copy();
    KillAfter(start_update(), KillMoment(whole, i));
    const std::string now = ReadFileBytes(copy);
    old_count += now == original;
    EXPECT_TRUE(now == original || now == updated)
        << "kill " << i << ": an executable of " << now.size() << " bytes, neither old nor new";
    // Runnable: the help screen, exit code 0.
    RunResult help = RunProgram(copy, {}, dir.path());
    EXPECT_EQ(help.exit_code, 0) << "kill " << i;
    EXPECT_NE(help.out.find("Kavrint Version .04"), std::string::npos) << "kill " << i;
  }
  std::printf("-SN: old executable left %d times, new one %d times\n", old_count,
              kKillPoints - old_count);
}

// The pid of the program that the pane's shell runs in the foreground.
pid_t ChildOf(pid_t shell) {
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  pid_t pid = 0;
  children >> pid;
  return pid;
}

struct ScreenSignalCase {
  const char* name;
  const char* road;   // the switch that opens the screen
  const char* ready;  // text that shows the screen waits for a key
  int signo;
  bool typed;           // Ctrl+C on the keyboard rather than kill
  bool locked = false;  // a processing run, kept waiting by the lock that the test holds
};

TEST(KillE2eTest, SignalsOnTheScreensAndAWaitingRunRestoreTheTerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const ScreenSignalCase cases[] = {
      {"Ctrl+C on the deletion screen", "-D", "Press ESC to end", SIGINT, true},
      {"SIGTERM on the deletion screen", "-D", "Press ESC to end", SIGTERM, false},
      {"Ctrl+C on the system-name screen", "-SN", "Your System Name:", SIGINT, true},
      {"SIGTERM on the system-name screen", "-SN", "Your System Name:", SIGTERM, false},
      {"Ctrl+C on a waiting processing run", "LOG=BINK.LOG", "Waiting for another", SIGINT, true,
       true},
      {"SIGTERM on a waiting processing run", "LOG=BINK.LOG", "Waiting for another", SIGTERM, false,
       true},
      // An abort (a failed assertion, a terminate) puts the terminal back too.
      {"SIGABRT on the deletion screen", "-D", "Press ESC to end", SIGABRT, false},
      {"SIGABRT on a waiting processing run", "LOG=BINK.LOG", "Waiting for another", SIGABRT, false,
       true},
  };
  const std::string original = ReadFileBytes(KavrintBinary());
  for (const ScreenSignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string stats = BigStats(3);
    dir.Write(kStatsFileName, stats);
    WriteFileBytes(dir.File("kavrint"), original);
    ASSERT_EQ(chmod(dir.File("kavrint").c_str(), 0755), 0);
    dir.Write("BINK.LOG", "* 21 Dec 02:04:35 BINK Seconds: 60  System: 1:2/3\r\n");
    // The lock of the directory, as another run would hold it.
    const int lock = c.locked ? HoldRunLock(dir.path()) : -1;
    if (c.locked) {
      ASSERT_GE(lock, 0);
    }
    // The shell survives Ctrl+C (it has a handler) and notes the modes afterwards.
    TmuxPane pane("trap : INT; ./kavrint " + std::string(c.road) +
                      "; echo $? > status.txt; stty -a > modes.txt; printf done > done.txt;"
                      " read line",
                  dir.path());
    ASSERT_TRUE(pane.WaitForText(c.ready));
    if (!c.locked) {
      pane.SendText("1:2");
      ASSERT_TRUE(pane.WaitForText("1:2"));
    }
    if (c.typed) {
      pane.SendKeys({"C-c"});
    } else {
      const pid_t program = ChildOf(static_cast<pid_t>(std::stoi(pane.Display("#{pane_pid}"))));
      ASSERT_GT(program, 0);
      kill(program, c.signo);
    }
    ASSERT_TRUE(pane.WaitUntil([&] { return dir.Exists("done.txt"); }));
    EXPECT_EQ(std::stoi(dir.Read("status.txt")), 128 + c.signo);
    std::string modes = " " + dir.Read("modes.txt");
    for (char& ch : modes) {
      if (ch == '\n' || ch == ';') ch = ' ';
    }
    for (const char* flag : {" icanon ", " echo ", " isig ", " icrnl ", " opost "}) {
      EXPECT_NE(modes.find(flag), std::string::npos) << flag;
    }
    EXPECT_EQ(pane.Display("#{cursor_flag}"), "1");
    EXPECT_TRUE(dir.Read(kStatsFileName) == stats);
    EXPECT_TRUE(ReadFileBytes(dir.File("kavrint")) == original);
    close(lock);
  }
}

}  // namespace
}  // namespace kavrint::testing
