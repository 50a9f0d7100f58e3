// The fixed files of a processing run on the built program: a read-only one is refused
// for root as for anyone else, the temp files are never written through a symbolic link,
// anything but a regular file at a fixed name is refused at once, a scan that fails
// leaves the session temp file as far as it got, and a statistics file kept elsewhere
// through a link stays a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/big_stats.h"
#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

const char kOldReport[] = "the report of the night before\r\n";
const char kOldTemp[] = "what an earlier run left\r\n";

// A directory as a nightly run finds it: the log, yesterday's statistics and report.
void SetUpNight(const TempDir& dir) {
  dir.Write("BINK.LOG", SampleLog());
  dir.Write("KVRTSTAT.DAT", StatsAroundSampleNode(50, 3));
  dir.Write("KVRTRPT.TXT", kOldReport);
}

std::string LastLine(const std::string& out) {
  std::vector<std::string> lines = SplitLines(out);
  return lines.empty() ? std::string() : lines.back();
}

// Each fixed file made read-only, the run as root and as an ordinary user: the trap with
// the file's name and cause, and the read-only file, the statistics and the report as
// they were.
TEST(TempFilesE2eTest, AReadOnlyFixedFileEndsInTheTrapForRootAndOthersAlike) {
  const char* const kFiles[] = {"KVRTSTAT.DAT", "KVRTRPT.TXT", "KVRT.$$$", "KVRT.$$O"};
  enum class As { kRoot, kOrdinaryUser };
  for (As as : {As::kRoot, As::kOrdinaryUser}) {
    for (const char* name : kFiles) {
      const std::string what = std::string(name) + (as == As::kRoot ? " as root" : " as a user");
      SCOPED_TRACE(what);
      TempDir dir;
      SetUpNight(dir);
      if (!dir.Exists(name)) dir.Write(name, kOldTemp);
      const std::string stats = dir.Read("KVRTSTAT.DAT");
      const std::string read_only = dir.Read(name);
      // The others may be written by whoever runs the program, the one under test by none.
      for (const char* other : kFiles) {
        if (dir.Exists(other)) {
          ASSERT_EQ(chmod(dir.File(other).c_str(), 0666), 0);
        }
      }
      ASSERT_EQ(chmod(dir.File(name).c_str(), 0444), 0);
      // The user's own directory (in one that others can write, another user's files are
      // refused whatever their modes).
      if (as == As::kOrdinaryUser && AmRoot()) {
        ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      } else {
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
      }
      RunResult run;
      if (as == As::kRoot) {
        if (!AmRoot()) {
          std::printf("skipped %s: the tests do not run as root\n", what.c_str());
          continue;
        }
        run = RunKavrint({"LOG=BINK.LOG", "-KTF"}, dir.path());
      } else {
        const std::string why = WhyNoOrdinaryUser(dir.path());
        if (!why.empty()) {
          std::printf("skipped %s: %s\n", what.c_str(), why.c_str());
          continue;
        }
        run = RunAsOrdinaryUser({KavrintBinary(), "LOG=BINK.LOG", "-KTF"}, dir.path());
      }
      EXPECT_EQ(run.exit_code, 2) << run.out;
      EXPECT_EQ(LastLine(run.out), "Program bombed.!");
      EXPECT_EQ(run.err,
                std::string("kavrint: cannot write file ") + name + ": Permission denied\n");
      EXPECT_EQ(dir.Read(name), read_only);
      EXPECT_EQ(dir.Read("KVRTSTAT.DAT"), stats);
      EXPECT_EQ(dir.Read("KVRTRPT.TXT"), kOldReport);
      struct stat st;
      ASSERT_EQ(stat(dir.File(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0444u);
    }
  }
}

// A temp file's name taken by a symbolic link (another user's plant, in a directory that
// others may write): the trap at once, the link's target never written or made, the link
// left as it was; with "-KTF" or without.
TEST(TempFilesE2eTest, ALinkInATempFilesPlaceIsNeverFollowed) {
  struct Case {
    const char* name;
    bool target_exists;
    bool keep_temp_files;
  };
  const Case cases[] = {
      {"KVRT.$$$", true, false}, {"KVRT.$$$", true, true}, {"KVRT.$$$", false, false},
      {"KVRT.$$O", true, false}, {"KVRT.$$O", true, true}, {"KVRT.$$O", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.target_exists ? " to a file" : " dangling") +
                 (c.keep_temp_files ? " -KTF" : ""));
    TempDir dir;
    SetUpNight(dir);
    const std::string stats = dir.Read("KVRTSTAT.DAT");
    if (c.target_exists) dir.Write("precious", "the sysop's own file\n");
    ASSERT_EQ(symlink("precious", dir.File(c.name).c_str()), 0);
    std::vector<std::string> args = {"LOG=BINK.LOG"};
    if (c.keep_temp_files) args.push_back("-KTF");
    RunResult run = RunKavrint(args, dir.path());
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_EQ(LastLine(run.out), "Program bombed.!");
    EXPECT_EQ(run.err,
              std::string("kavrint: cannot open file ") + c.name + ": is a symbolic link\n");
    if (c.target_exists) {
      EXPECT_EQ(dir.Read("precious"), "the sysop's own file\n");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("precious"))));
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.File(c.name))));
    EXPECT_EQ(dir.Read("KVRTSTAT.DAT"), stats);
    EXPECT_EQ(dir.Read("KVRTRPT.TXT"), kOldReport);
    // The trap comes before the scan: nothing of the run was written.
    EXPECT_EQ(run.out.find("Hello SysOp!"), std::string::npos);
  }
}

// The second log passes the look-up (its name is a pattern that matches a.log) but cannot
// be opened by that name: the run ends in the trap, and KVRT.$$$ holds the session lines
// of a.log as the scan found them.
TEST(TempFilesE2eTest, AFailedScanLeavesTheSessionLinesFoundSoFar) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "-KTF" : "without -KTF");
    TempDir dir;
    dir.Write("a.log", SampleLog({{"01:00:00", 35, 0, "2:2/2"},
                                  {"02:00:00", 90, 1, "1:1/1"},
                                  {"03:00:00", 15, 0, "2:2/2"}}));
    std::vector<std::string> args = {"LOG=a.log,*.log"};
    if (keep) args.push_back("-KTF");
    RunResult run = RunKavrint(args, dir.path());
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_EQ(LastLine(run.out), "Program bombed.!");
    EXPECT_EQ(run.err, "kavrint: cannot open file *.log: No such file or directory\n");
    EXPECT_EQ(dir.Read("KVRT.$$$"), "2:2/2, 35 \r\n1:1/1, 90 \r\n2:2/2, 15 \r\n");
    EXPECT_FALSE(dir.Exists("KVRTSTAT.DAT"));
    EXPECT_FALSE(dir.Exists("KVRTRPT.TXT"));
  }
}

// The same with a binkd session that began in the first log and ended in the second: it
// is among the lines found before the third log failed.
TEST(TempFilesE2eTest, AFailedScanLeavesTheBinkdSessionsFoundSoFar) {
  TempDir dir;
  dir.Write("a.log",
            "+ 31 Dec 21:59:51 [5120] outgoing session with h.example.net:24554 [192.0.2.19]\n"
            "+ 31 Dec 21:59:52 [5121] incoming session with g.example.net [192.0.2.20]\n"
            "+ 31 Dec 21:59:59 [5121] done (from 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n");
  dir.Write("b.log",
            "+ 31 Dec 22:00:21 [5120] done (to 2:5030/1957@fidonet, OK, S/R: 1/0 (9/0 bytes))\n");
  RunResult run = RunKavrint({"LOG=a.log,b.log,*.log"}, dir.path());
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_EQ(run.err, "kavrint: cannot open file *.log: No such file or directory\n");
  EXPECT_EQ(dir.Read("KVRT.$$$"), "1:2/3, 7 \r\n2:5030/1957, 30 \r\n");
}

// The names and kinds of the entries of `dir`, sorted: what a run may not change.
std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const auto status = fs::symlink_status(entry.path());
    names.push_back(entry.path().filename().string() + " " +
                    std::to_string(static_cast<int>(status.type())));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A FIFO, a device, a directory in a fixed file's place, or the statistics linked to
// /dev/zero: the trap at once, before the greeting, and nothing in the directory changes
// (a FIFO would block the run for ever, /dev/zero be read until memory runs out).
TEST(TempFilesE2eTest, SomethingOtherThanARegularFileAtAFixedNameEndsInTheTrapAtOnce) {
  struct Case {
    const char* name;
    const char* kind;  // "fifo", "zero link", "directory"
    const char* cause;
  };
  const Case cases[] = {
      {"KVRTSTAT.DAT", "fifo", "not a regular file"},
      {"KVRTSTAT.DAT", "zero link", "not a regular file"},
      {"KVRTRPT.TXT", "fifo", "not a regular file"},
      {"KVRTRPT.TXT", "zero link", "not a regular file"},
      {"KVRT.$$$", "fifo", "not a regular file"},
      {"KVRT.$$O", "fifo", "not a regular file"},
      {"KVRT.$$O", "directory", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.kind);
    TempDir dir;
    dir.Write("BINK.LOG", SampleLog());
    if (std::string(c.kind) == "fifo") {
      ASSERT_EQ(mkfifo(dir.File(c.name).c_str(), 0644), 0);
    } else if (std::string(c.kind) == "zero link") {
      ASSERT_EQ(symlink("/dev/zero", dir.File(c.name).c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(dir.File(c.name).c_str(), 0755), 0);
    }
    const std::vector<std::string> before = Listing(dir);
    // Bounded: a run that waited on the FIFO would end in the timeout's 124.
    RunResult run =
        RunProgram("timeout", {"20", KavrintBinary(), "LOG=BINK.LOG", "-KTF"}, dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "Program bombed.!\n");
    EXPECT_EQ(run.err, std::string("kavrint: cannot open file ") + c.name + ": " + c.cause + "\n");
    EXPECT_EQ(Listing(dir), before);
  }
}

// A statistics file kept elsewhere through a link whose target is not there yet: the
// file is made at the target, and the link stays a link.
TEST(TempFilesE2eTest, ADanglingStatisticsLinkIsCreatedAtItsTarget) {
  TempDir plain;
  plain.Write("BINK.LOG", SampleLog());
  ASSERT_EQ(RunKavrint({"LOG=BINK.LOG"}, plain.path()).exit_code, 0);
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  ASSERT_EQ(mkdir(dir.File("kept").c_str(), 0755), 0);
  ASSERT_EQ(symlink("kept/stats.dat", dir.File("KVRTSTAT.DAT").c_str()), 0);
  RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.File("KVRTSTAT.DAT"))));
  EXPECT_EQ(fs::read_symlink(dir.File("KVRTSTAT.DAT")), "kept/stats.dat");
  EXPECT_TRUE(dir.Read("kept/stats.dat") == plain.Read("KVRTSTAT.DAT"));
}

TEST(TempFilesE2eTest, WhatAKilledRunLeftOfItsNewFilesIsRemovedByTheNext) {
  TempDir dir;
  dir.Write("BINK.LOG", SampleLog());
  ASSERT_EQ(mkdir(dir.File("kept").c_str(), 0755), 0);
  ASSERT_EQ(symlink("kept/stats.dat", dir.File("KVRTSTAT.DAT").c_str()), 0);
  const std::vector<std::string> leftovers = {"KVRTSTAT.DAT.q1B2c3", "KVRTRPT.TXT.Zz9xQ0",
                                              "KVRTRPT.HTM.abcdef", "KVRTSEEN.TXT.000000"};
  // Names of other shapes, a directory of the right shape, and anything beside a link's
  // target (never reached through a link), are not ours to remove.
  const std::vector<std::string> kept = {"kept/stats.dat.a1B2c3", "KVRTRPT.TXT.abcdefg",
                                         "KVRTRPT.TXT.abc-ef", "KVRTRPT.TXT.bak",
                                         "BINK.LOG.abcdef"};
  for (const std::string& name : leftovers) dir.Write(name, "half written");
  for (const std::string& name : kept) dir.Write(name, "someone's");
  ASSERT_EQ(mkdir(dir.File("KVRTRPT.TXT.dir123").c_str(), 0755), 0);
  RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const std::string& name : leftovers) EXPECT_FALSE(dir.Exists(name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(dir.Read(name), "someone's") << name;
  EXPECT_TRUE(fs::is_directory(dir.File("KVRTRPT.TXT.dir123")));
}

}  // namespace
}  // namespace kavrint::testing
