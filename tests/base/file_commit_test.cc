/*
 * Checks that files staged in a FileCommit are replaced only at Commit(). Stage() hands out a
 * StagedFile, whose Write() fills a temporary file beside the target; Commit() then puts the new
 * files in place, and leaving without it drops them. The tests look at the disk before and after
 * that point, comparing contents, modes, links and full directory listings, so that a stray
 * temporary file shows up by name.
 */
#include "base/file_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/error.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

using testing::TempDir;

// Sorted because directory_iterator gives names in no set order, while the tests compare whole
// lists.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileCommitTest, NothingChangesUntilCommitThenEveryFileIsNew) {
  TempDir dir;
  dir.Write("A.TXT", "old a");
  FileCommit commit;
  StagedFile& a = commit.Stage(dir.File("A.TXT"));
  // The first reference is still written through after this second Stage(), so staging another
  // file must not move the earlier ones.
  StagedFile& b = commit.Stage(dir.File("B.DAT"));
  a.Write("new ");
  a.Write("a");
  b.Write("new b");
  EXPECT_EQ(dir.Read("A.TXT"), "old a");
  EXPECT_FALSE(dir.Exists("B.DAT"));
  // The temporary files stand beside their targets, readable by their owner only.
  struct stat st;
  ASSERT_EQ(stat(a.temp_name().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // rfind with position 0 can match only at the start, so this is a prefix test: the temporary
  // name is the target's name, a dot and something more.
  EXPECT_EQ(a.temp_name().rfind(dir.File("A.TXT."), 0), 0u);
  commit.Commit();
  EXPECT_EQ(dir.Read("A.TXT"), "new a");
  EXPECT_EQ(dir.Read("B.DAT"), "new b");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"A.TXT", "B.DAT"}));
}

// A failure anywhere before the renames (here: the second file cannot be started, or the
// work that fills the files throws) leaves every old file and no temporary file.
TEST(FileCommitTest, AFailureBeforeTheCommitLeavesEveryOldFile) {
  struct Case {
    const char* name;
    std::function<void(FileCommit&, const TempDir&)> steps;
  };
  const Case cases[] = {
      {"second cannot be staged",
       [](FileCommit& c, const TempDir& d) {
         c.Stage(d.File("A.TXT")).Write("new");
         c.Stage(d.File("no/such/dir/B.DAT"));
       }},
      {"second is a directory",
       [](FileCommit& c, const TempDir& d) {
         c.Stage(d.File("A.TXT")).Write("new");
         c.Stage(d.File("SUB"));
       }},
      {"the work fails",
       [](FileCommit& c, const TempDir& d) {
         c.Stage(d.File("A.TXT")).Write("new");
         throw FatalError("stop");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("A.TXT", "old");
    // Made for every case, though only the second one stages it, so that one expected listing fits
    // all three.
    ASSERT_EQ(mkdir(dir.File("SUB").c_str(), 0755), 0);
    // The FileCommit lives inside this block, so its destructor has run by the time the directory
    // is listed below.
    EXPECT_THROW(
        {
          FileCommit commit;
          c.steps(commit, dir);
          commit.Commit();
        },
        FatalError);
    EXPECT_EQ(dir.Read("A.TXT"), "old");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"A.TXT", "SUB"}));
  }
}

TEST(FileCommitTest, WhatStandsInTheWayIsNamed) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("KVRTRPT.TXT").c_str(), 0755), 0);
  // The link leads to a device, which is neither a directory nor a regular file.
  ASSERT_EQ(symlink("/dev/null", dir.File("DEV").c_str()), 0);
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {dir.File("KVRTRPT.TXT"), "cannot replace file KVRTRPT.TXT: Is a directory"},
      {dir.File("DEV"), "cannot replace file DEV: not a regular file"},
      {dir.File("none/X"),
       "cannot create a temporary file beside file X: No such file or directory"},
  };
  for (const Case& c : cases) {
    try {
      // The second argument is the name that messages use: for a path ending in "none/X" it is
      // "X", which keeps the changing temporary directory out of the expected text.
      StagedFile file(c.path, c.path.substr(c.path.rfind('/') + 1));
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A link stays a link and its target is replaced, also through a chain of links and when
// the target does not exist yet.
TEST(FileCommitTest, LinksAreFollowedToTheFileTheyName) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("data").c_str(), 0755), 0);
  dir.Write("data/stats.dat", "old");
  ASSERT_EQ(symlink("data/stats.dat", dir.File("HOP").c_str()), 0);
  // Relative targets count from the link's own directory: KVRTSTAT.DAT leads to HOP and on to
  // data/stats.dat, while KVRTRPT.TXT below names a file that does not exist yet.
  ASSERT_EQ(symlink("HOP", dir.File("KVRTSTAT.DAT").c_str()), 0);
  ASSERT_EQ(symlink("data/report.txt", dir.File("KVRTRPT.TXT").c_str()), 0);
  EXPECT_EQ(FollowLinks(dir.File("KVRTSTAT.DAT")), dir.File("data/stats.dat"));
  FileCommit commit;
  commit.Stage(dir.File("KVRTRPT.TXT")).Write("report");
  commit.Stage(dir.File("KVRTSTAT.DAT")).Write("new");
  commit.Commit();
  for (const char* link : {"HOP", "KVRTSTAT.DAT", "KVRTRPT.TXT"}) {
    struct stat st;
    ASSERT_EQ(lstat(dir.File(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
  EXPECT_EQ(dir.Read("data/stats.dat"), "new");
  EXPECT_EQ(dir.Read("data/report.txt"), "report");
  EXPECT_EQ(Entries(dir.File("data")), (std::vector<std::string>{"report.txt", "stats.dat"}));
}

TEST(FileCommitTest, ANewFileTakesTheOldModeOrTheUmask) {
  TempDir dir;
  dir.Write("OLD", "x");
  ASSERT_EQ(chmod(dir.File("OLD").c_str(), 0640), 0);
  // The umask belongs to the whole process. It is fixed here so that NEW gets a known mode, 0666
  // without 022 = 0644, and put back before the checks, since a failed ASSERT returns early.
  const mode_t mask = umask(022);
  {
    FileCommit commit;
    commit.Stage(dir.File("OLD")).Write("y");
    commit.Stage(dir.File("NEW")).Write("z");
    // 0604 shares no bit with the mask 022, so the expected mode is the same with or without the
    // mask.
    commit.Stage(dir.File("GIVEN"), "", 0604).Write("w");
    commit.Commit();
  }
  umask(mask);
  for (auto [name, mode] : {std::pair{"OLD", 0640u}, {"NEW", 0644u}, {"GIVEN", 0604u}}) {
    struct stat st;
    ASSERT_EQ(stat(dir.File(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
}

// Room held ahead changes neither the file's size nor its bytes: what is written after
// fills it, and the file ends where the writes end.
TEST(FileCommitTest, RoomHeldAheadLeavesTheFileAsWritten) {
  TempDir dir;
  FileCommit commit;
  StagedFile& file = commit.Stage(dir.File("STATS"));
  file.Write("head");
  const std::string body(1 << 20, 'x');
  // Asks for 100 bytes more than will be written, so the end of the file must come from the
  // writes. A false result is accepted, and then only the check on blocks is skipped.
  const bool held = file.HoldRoom(body.size() + 100);
  struct stat st;
  ASSERT_EQ(stat(file.temp_name().c_str(), &st), 0);
  // Only "head" counts towards the size, although room for over a megabyte may be held.
  EXPECT_EQ(st.st_size, 4);
  if (held) {
    // st_blocks counts units of 512 bytes, so the body of 1048576 bytes needs at least 2048 of
    // them.
    EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, body.size());
  }
  file.Write(body);
  commit.Commit();
  EXPECT_EQ(dir.Read("STATS"), "head" + body);
}

}  // namespace
}  // namespace kavrint
