// Faults a sysop's machine meets, each on the built program: the exit code, the screen's
// last line, the one line on standard error, and what is left in the directory. A fault
// never costs statistics that were stored before it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/big_stats.h"
#include "support/child.h"
#include "support/run_binary.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

// The night's log: 1:234/5, which the old statistics hold, and 2:2444/1101, which they lack.
std::string Log() {
  return SampleLog({{"02:04:35", 90, 1, "1:234/5"}, {"02:12:41", 30, 0, "2:2444/1101"}});
}

const char kOldReport[] = "the report of the night before\r\n";

bool AmRoot() { return geteuid() == 0; }

bool HaveProgram(const std::string& name) {
  return RunProgram("sh", {"-c", "command -v " + name}, "/").exit_code == 0;
}

// Whether this machine lets us mount a small tmpfs in a private mount namespace.
bool CanMountTmpfs() {
  TempDir probe;
  return RunProgram("unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=64k none ."},
                    probe.path())
             .exit_code == 0;
}

// The statistics of several nodes, as a processing run leaves them; the run under test
// adds Log()'s nodes.
std::string OldStats() { return StatsAroundSampleNode(6000, 7); }

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool HasTemporaryFile(const std::string& dir) {
  for (const std::string& name : Entries(dir)) {
    if (name.rfind("KVRTSTAT.DAT.", 0) == 0 || name.rfind("KVRTRPT.TXT.", 0) == 0) return true;
  }
  return false;
}

enum class Runner {
  kDirect,     // as the user running the tests
  kAsNobody,   // through setpriv as nobody (root is not bound by permissions)
  kSmallDisk,  // in a tmpfs too small for the new statistics, in a mount namespace
  kSizeLimit,  // with a file size limit (prlimit --fsize) below the new statistics' size
};

enum class StatsAfter { kOld, kNew, kStillADirectory };
enum class ReportAfter { kNone, kOld, kUntouched };

struct FaultCase {
  const char* name;
  std::function<void(const TempDir&)> setup;
  Runner runner;
  std::string cause;  // the standard error line after "kavrint: "
  StatsAfter stats;
  ReportAfter report;
  const char* skip_unless_root = nullptr;  // the reason, when the case needs root
  int disk_kib = 256;                      // the size of Runner::kSmallDisk's file system
};

void Chmod(const TempDir& dir, const char* name, mode_t mode) {
  ASSERT_EQ(chmod(dir.File(name).c_str(), mode), 0) << name;
}
void Symlink(const TempDir& dir, const char* target, const char* name) {
  ASSERT_EQ(symlink(target, dir.File(name).c_str()), 0) << name;
}

const FaultCase kCases[] = {
    {"ReadOnlyReport",
     [](const TempDir& d) {
       d.Write("KVRTRPT.TXT", kOldReport);
       Chmod(d, "KVRTRPT.TXT", 0444);
     },
     Runner::kDirect, "cannot write file KVRTRPT.TXT: Permission denied", StatsAfter::kOld,
     ReportAfter::kOld},
    {"ReportIsADirectory",
     [](const TempDir& d) { ASSERT_EQ(mkdir(d.File("KVRTRPT.TXT").c_str(), 0755), 0); },
     Runner::kDirect, "cannot open file KVRTRPT.TXT: Is a directory", StatsAfter::kOld,
     ReportAfter::kUntouched},
    // A device in the report's place is never renamed over.
    {"ReportIsADevice", [](const TempDir& d) { Symlink(d, "/dev/full", "KVRTRPT.TXT"); },
     Runner::kDirect, "cannot open file KVRTRPT.TXT: not a regular file", StatsAfter::kOld,
     ReportAfter::kUntouched},
    // The new statistics fit beside the old ones, the report after them does not.
    {"ReportOnAFullDisk", [](const TempDir& d) { d.Write("KVRTRPT.TXT", kOldReport); },
     Runner::kSmallDisk, "cannot write file KVRTRPT.TXT: No space left on device", StatsAfter::kOld,
     ReportAfter::kOld, nullptr, 512},
    // The old statistics fill the disk's 43 pages: the session temp file gets no page.
    {"SessionFileOnAFullDisk", [](const TempDir&) {}, Runner::kSmallDisk,
     "cannot write file KVRT.$$$: No space left on device", StatsAfter::kOld, ReportAfter::kNone,
     nullptr, 172},
    // One page more: the session temp file gets it, the tally file none.
    {"TallyFileOnAFullDisk", [](const TempDir&) {}, Runner::kSmallDisk,
     "cannot write file KVRT.$$O: No space left on device", StatsAfter::kOld, ReportAfter::kNone,
     nullptr, 176},
    // A device in a temp file's place is never written: a link there is refused at once.
    {"SessionFileIsALinkToADevice", [](const TempDir& d) { Symlink(d, "/dev/full", "KVRT.$$$"); },
     Runner::kDirect, "cannot open file KVRT.$$$: is a symbolic link", StatsAfter::kOld,
     ReportAfter::kNone},
    {"TallyFileIsALinkToADevice", [](const TempDir& d) { Symlink(d, "/dev/full", "KVRT.$$O"); },
     Runner::kDirect, "cannot open file KVRT.$$O: is a symbolic link", StatsAfter::kOld,
     ReportAfter::kNone},
    {"NewStatisticsOnAFullDisk", [](const TempDir&) {}, Runner::kSmallDisk,
     "cannot write file KVRTSTAT.DAT: No space left on device", StatsAfter::kOld,
     ReportAfter::kNone},
    {"StatisticsFileIsADirectory",
     [](const TempDir& d) {
       std::remove(d.File(kStatsFileName).c_str());
       ASSERT_EQ(mkdir(d.File(kStatsFileName).c_str(), 0755), 0);
     },
     Runner::kDirect, "cannot open file KVRTSTAT.DAT: Is a directory", StatsAfter::kStillADirectory,
     ReportAfter::kNone},
    // A sticky directory (as /tmp is) where the statistics file belongs to another user:
    // whoever planted it there, it is not the running user's to read or replace.
    {"StatisticsFileThatCannotBeReplaced",
     [](const TempDir& d) {
       Chmod(d, kStatsFileName, 0666);
       ASSERT_EQ(chmod(d.path().c_str(), 01777), 0);
     },
     Runner::kAsNobody,
     "cannot open file KVRTSTAT.DAT: owned by user root in a directory others can write",
     StatsAfter::kOld, ReportAfter::kNone,
     "needs root: a file of another user in a sticky directory"},
    // SIGXFSZ is ignored: the limit shows as EFBIG, in the trap. (The old statistics are
    // 174,000 bytes, the new ones 29 more.)
    {"StatisticsOverTheFileSizeLimit", [](const TempDir&) {}, Runner::kSizeLimit,
     "cannot write file KVRTSTAT.DAT: File too large", StatsAfter::kOld, ReportAfter::kNone},
    // A hard link at a temp file's name is never written through (O_TRUNC would empty the
    // file it shares).
    {"SessionFileIsAHardLink",
     [](const TempDir& d) {
       d.Write("victim", "kept");
       ASSERT_EQ(link(d.File("victim").c_str(), d.File("KVRT.$$$").c_str()), 0);
     },
     Runner::kDirect, "cannot open file KVRT.$$$: has 2 links", StatsAfter::kOld,
     ReportAfter::kNone},
    {"TallyFileIsAHardLink",
     [](const TempDir& d) {
       d.Write("victim", "kept");
       ASSERT_EQ(link(d.File("victim").c_str(), d.File("KVRT.$$O").c_str()), 0);
     },
     Runner::kDirect, "cannot open file KVRT.$$O: has 2 links", StatsAfter::kOld,
     ReportAfter::kNone},
    {"LogThatCannotBeRead",
     [](const TempDir& d) {
       Chmod(d, "BINK.LOG", 0);
       ASSERT_EQ(chmod(d.path().c_str(), 0777), 0);
       // The statistics are the running user's own, as a directory others can write needs.
       if (AmRoot()) {
         ASSERT_EQ(chown(d.File(kStatsFileName).c_str(), 65534, 65534), 0);
       }
     },
     AmRoot() ? Runner::kAsNobody : Runner::kDirect, "cannot open file BINK.LOG: Permission denied",
     StatsAfter::kOld, ReportAfter::kNone},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultE2eTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultE2eTest, EndsInTheTrapAndKeepsWhatWasStored) {
  const FaultCase& c = GetParam();
  if (c.skip_unless_root != nullptr && !AmRoot()) GTEST_SKIP() << c.skip_unless_root;
  if (c.runner == Runner::kAsNobody && !HaveProgram("setpriv")) {
    GTEST_SKIP() << "setpriv is needed to run as nobody";
  }
  if (c.runner == Runner::kSmallDisk && !CanMountTmpfs()) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here (needs "
                    "CAP_SYS_ADMIN); the same failed write is shown with a file size limit "
                    "in the report tests";
  }
  const std::string old_stats = OldStats();
  std::string new_stats;
  {
    TempDir reference;
    reference.Write("BINK.LOG", Log());
    reference.Write(kStatsFileName, old_stats);
    ASSERT_EQ(RunKavrint({"LOG=BINK.LOG"}, reference.path()).exit_code, 0);
    new_stats = reference.Read(kStatsFileName);
  }

  TempDir dir;
  dir.Write("BINK.LOG", Log());
  dir.Write(kStatsFileName, old_stats);
  c.setup(dir);
  std::string inspect = dir.path();
  RunResult run;
  switch (c.runner) {
    case Runner::kDirect:
      run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
      break;
    case Runner::kAsNobody:
      if (RunProgram("setpriv",
                     {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                      "test -x " + ShellQuote(KavrintBinary()) + " && test -w ."},
                     dir.path())
              .exit_code != 0) {
        chmod(dir.path().c_str(), 0755);
        GTEST_SKIP() << "nobody cannot run the binary here or write the test directory";
      }
      run = RunProgram(
          "setpriv",
          {"--reuid=65534", "--regid=65534", "--clear-groups", KavrintBinary(), "LOG=BINK.LOG"},
          dir.path());
      break;
    case Runner::kSizeLimit:
      run = RunProgram("prlimit", {"--fsize=174010", KavrintBinary(), "LOG=BINK.LOG"}, dir.path());
      break;
    case Runner::kSmallDisk: {
      // 256 KiB hold the old statistics (174,000 bytes) but not a second copy beside
      // them; 512 KiB hold both but not the report of 6,000 nodes (480,000 bytes) too;
      // 172 KiB hold the old statistics alone, 176 KiB them and one more page.
      // The tmpfs goes with the namespace, so its files are copied out first.
      ASSERT_EQ(mkdir(dir.File("disk").c_str(), 0755), 0);
      ASSERT_EQ(mkdir(dir.File("after").c_str(), 0755), 0);
      const std::string script =
          "mount -t tmpfs -o size=" + std::to_string(c.disk_kib) +
          "k none disk && cp KVRTSTAT.DAT disk/ && (! test -e KVRTRPT.TXT || cp KVRTRPT.TXT "
          "disk/) && cd disk && " +
          ShellQuote(KavrintBinary()) + " LOG=../BINK.LOG; rc=$?; cp -a . ../after/; exit $rc";
      run = RunProgram("unshare", {"-m", "sh", "-c", script}, dir.path());
      inspect = dir.File("after");
      break;
    }
  }
  chmod(dir.path().c_str(), 0755);

  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  std::vector<std::string> screen = SplitLines(run.out);
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back(), "Program bombed.!");
  EXPECT_EQ(run.err, "kavrint: " + c.cause + "\n");

  const std::string stats_path = inspect + "/" + kStatsFileName;
  if (c.stats == StatsAfter::kStillADirectory) {
    EXPECT_TRUE(fs::is_directory(stats_path));
  } else {
    const std::string stats = ReadFileBytes(stats_path);
    EXPECT_TRUE(stats == (c.stats == StatsAfter::kOld ? old_stats : new_stats))
        << "statistics of " << stats.size() << " bytes, neither as before nor as after";
  }
  EXPECT_FALSE(HasTemporaryFile(inspect));
  if (fs::exists(inspect + "/victim")) {
    EXPECT_EQ(ReadFileBytes(inspect + "/victim"), "kept");
  }
  // A run that failed at a write or a rename, once the logs were read, leaves the session
  // temp file as far as it was written (runs refused at a file they cannot open made none).
  if (c.cause.rfind("cannot open", 0) != 0) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(inspect + "/KVRT.$$$")));
  }
  const std::string report = inspect + "/KVRTRPT.TXT";
  switch (c.report) {
    case ReportAfter::kNone:
      EXPECT_FALSE(fs::exists(fs::symlink_status(report)));
      break;
    case ReportAfter::kOld:
      EXPECT_EQ(ReadFileBytes(report), kOldReport);
      break;
    case ReportAfter::kUntouched:
      EXPECT_TRUE(fs::exists(fs::symlink_status(report)));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultE2eTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Faults after which the run did all it could but not all that was asked: exit 1 and a
// line on standard error, the statistics new.
TEST(FaultE2eTest, StandardOutputThatCannotBeWrittenEndsWithOne) {
  struct Case {
    const char* name;
    const char* redirect;
    const char* cause;
  };
  const Case cases[] = {
      {"full", ">/dev/full", "kavrint: cannot write standard output: No space left on device\n"},
      {"closed", ">&-", "kavrint: cannot write standard output: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("BINK.LOG", Log());
    const RunResult run = RunProgram(
        "sh", {"-c", ShellQuote(KavrintBinary()) + " LOG=BINK.LOG 2>err.txt " + c.redirect},
        dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(dir.Read("err.txt"), c.cause);
    EXPECT_TRUE(dir.Exists(kStatsFileName));
  }
}

// A directory that cannot be flushed after the renames (the shim fails every fsync of a
// directory): the new files stand, their durability is in doubt, so exit 1 and a line.
TEST(FaultE2eTest, ADirectoryThatCannotBeFlushedEndsWithOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's runtime must be loaded first: no LD_PRELOAD here";
#endif
  TempDir dir;
  dir.Write("BINK.LOG", Log());
  auto run_faulty = [&](const std::string& switches) {
    return RunProgram("sh",
                      {"-c", "LD_PRELOAD=" + ShellQuote(KAVRINT_WORKER_FAULT_SHIM) +
                                 " KAVRINT_TEST_DIRECTORY_FLUSH_FAULT=1 " +
                                 ShellQuote(KavrintBinary()) + " LOG=BINK.LOG" + switches},
                      dir.path());
  };
  // A run that counted sessions, then a quiet "-NEW" run, which renames its record only.
  for (const std::string switches : {"", " -NEW"}) {
    SCOPED_TRACE(switches);
    const RunResult run = run_faulty(switches);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "kavrint: cannot flush directory . of file KVRTSEEN.TXT: Input/output error\n");
    EXPECT_TRUE(dir.Exists(kStatsFileName));
  }
}

// The deletion screen refuses what stands at its files before it draws anything: a FIFO
// or a directory at KVRTSTAT.DAT, a link at KVRTSTAT.DA1 (which packing would meet only
// after records were marked).
TEST(FaultE2eTest, TheDeletionScreenRefusesItsFilesBeforeDrawing) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> setup;
    const char* cause;
  };
  const Case cases[] = {
      {"FIFO", [](const TempDir& d) { ASSERT_EQ(mkfifo(d.File(kStatsFileName).c_str(), 0644), 0); },
       "kavrint: cannot open file KVRTSTAT.DAT: not a regular file\n"},
      {"directory",
       [](const TempDir& d) { ASSERT_EQ(mkdir(d.File(kStatsFileName).c_str(), 0755), 0); },
       "kavrint: cannot open file KVRTSTAT.DAT: Is a directory\n"},
      {"link at the packing file",
       [](const TempDir& d) {
         d.Write(kStatsFileName, OldStats());
         d.Write("victim", "kept");
         Symlink(d, "victim", "KVRTSTAT.DA1");
       },
       "kavrint: cannot open file KVRTSTAT.DA1: is a symbolic link\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.setup(dir);
    TmuxPane pane(ShellQuote(KavrintBinary()) + " -D 2>err.txt", dir.path());
    EXPECT_EQ(pane.WaitExit(), 2);
    EXPECT_EQ(dir.Read("err.txt"), c.cause);
    if (dir.Exists("victim")) {
      EXPECT_EQ(dir.Read("victim"), "kept");
    }
  }
}

// A log of `sessions` sessions of 60 seconds each with node 1:2/3, one every 50 lines of
// other traffic, so that reading it takes a while.
std::string SteadyLog(int sessions) {
  std::string log;
  const std::string filler =
      "  21 Dec 02:12:40 BINK Received: 2/14K Sent: 1/3K Total: 3/17K CPS: 410 (filler)\r\n";
  for (int i = 0; i < sessions; ++i) {
    for (int k = 0; k < 50; ++k) log += filler;
    log += "* 21 Dec 02:12:41 BINK Seconds: 60  Tariff: 0  Fee: 0  RFee: 0  System: 1:2/3\r\n";
  }
  return log;
}

// Waits until process `pid` holds `path` open (true) or has ended (false).
bool WaitUntilOpen(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  for (;;) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator(proc + "/fd", error)) {
      if (fs::read_symlink(fd.path(), error) == path) return true;
    }
    std::ifstream stat(proc + "/stat");
    std::string pid_field, command, state;
    stat >> pid_field >> command >> state;
    if (!stat || state == "Z") return false;
  }
}

// The one record a run over SteadyLog leaves: its minutes are whole sessions. A run that
// found no session leaves no statistics file.
float MinutesOfTheOnlyNode(const TempDir& dir) {
  if (!dir.Exists(kStatsFileName)) return 0;
  StatsFile stats = DecodeStatsFile(dir.Read(kStatsFileName));
  EXPECT_EQ(stats.records.size(), 1u);
  EXPECT_EQ(stats.tail, "");
  return stats.records.empty() ? -1 : stats.records[0].TotalMinutes;
}

struct ChangeCase {
  const char* name;
  // What happens to the log while the program reads it; `stop` is set when it ended.
  std::function<void(const std::string& log, const std::atomic<bool>& stop)> change;
  float least;  // the run's minutes lie in [least, most]
  float most;
};

// The mailer keeps writing, logrotate moves or empties the log: the program reads on
// through what the open file gives, ends normally and stores whole sessions.
TEST(LogChangesWhileReadTest, GrowsShrinksOrVanishes) {
  constexpr int kSessions = 8000;  // about 34 MB
  constexpr int kAppends = 500;
  const std::string line =
      "* 21 Dec 02:12:41 BINK Seconds: 60  Tariff: 0  Fee: 0  RFee: 0  System: 1:2/3\r\n";
  const ChangeCase cases[] = {
      {"grows",
       [&](const std::string& log, const std::atomic<bool>& stop) {
         std::ofstream out(log, std::ios::app | std::ios::binary);
         for (int i = 0; i < kAppends && !stop; ++i) out << line << std::flush;
       },
       kSessions, kSessions + kAppends},
      {"is truncated",
       [](const std::string& log, const std::atomic<bool>&) {
         EXPECT_EQ(truncate(log.c_str(), 0), 0);
       },
       0, kSessions},
      {"is removed", [](const std::string& log, const std::atomic<bool>&) { unlink(log.c_str()); },
       kSessions, kSessions},
  };
  const std::string log = SteadyLog(kSessions);
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("BINK.LOG", log);
    std::atomic<bool> stop = false;
    pid_t pid = StartProgram(KavrintBinary(), {"LOG=BINK.LOG"}, dir.path());
    // The change comes while the program holds the log open, so the run always gets
    // past the log's first test.
    std::thread changer([&] {
      if (WaitUntilOpen(pid, fs::canonical(dir.File("BINK.LOG"))))
        c.change(dir.File("BINK.LOG"), stop);
    });
    const int code = WaitChild(pid);
    stop = true;
    changer.join();
    ASSERT_EQ(code, 0);
    const float minutes = MinutesOfTheOnlyNode(dir);
    EXPECT_GE(minutes, c.least);
    EXPECT_LE(minutes, c.most);
    EXPECT_TRUE(dir.Exists("KVRTRPT.TXT"));
  }
}

// Packing after the deletion screen on a disk too small for the packed copy: the trap,
// the statistics file whole with the record marked, and no work file left.
TEST(PackingFaultE2eTest, FullDiskWhilePackingKeepsTheMarkedFile) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (!CanMountTmpfs()) GTEST_SKIP() << "cannot mount a tmpfs in a private mount namespace here";
  TempDir dir;
  const std::string old_stats = OldStats().substr(0, 4000 * 29);  // 116,000 bytes
  dir.Write(kStatsFileName, old_stats);
  ASSERT_EQ(mkdir(dir.File("disk").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("after").c_str(), 0755), 0);
  // 160 KiB hold the statistics but not a packed copy beside them.
  TmuxPane pane(
      "unshare -m sh -c 'mount -t tmpfs -o size=160k none disk && cp KVRTSTAT.DAT disk/ "
      "&& cd disk && " +
          ShellQuote(KavrintBinary()) +
          " -D 2>../err.txt; echo $? > ../status.txt; cp -a . ../after/'",
      dir.path());
  ASSERT_TRUE(pane.WaitForText("Press ESC to end"));
  pane.SendText("1:234/5");
  pane.SendKeys({"Enter"});
  ASSERT_TRUE(pane.WaitForText("OK to delete this record?"));
  pane.SendText("y");
  ASSERT_TRUE(pane.WaitForText("OK to delete this record?  Y"));
  pane.SendKeys({"Escape"});
  ASSERT_TRUE(pane.WaitUntil([&] { return dir.Exists("after/KVRTSTAT.DAT"); }));
  EXPECT_TRUE(pane.WaitForText("Program bombed.!"));
  EXPECT_EQ(dir.Read("status.txt"), "2\n");
  EXPECT_EQ(dir.Read("err.txt"),
            "kavrint: cannot write file KVRTSTAT.DA1: No space left on device\n");
  std::string marked = old_stats;
  marked.replace(7 * 29, 15, "9:999/9        ");
  EXPECT_TRUE(dir.Read("after/KVRTSTAT.DAT") == marked);
  EXPECT_FALSE(dir.Exists("after/KVRTSTAT.DA1"));
}

}  // namespace
}  // namespace kavrint::testing
