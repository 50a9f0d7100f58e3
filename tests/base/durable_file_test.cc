/*
 * Checks ReplaceFileAtomically on real files: the new bytes arrive, mode, owner and symbolic links
 * survive, and a failed call changes nothing. Each test sets up its own TempDir, makes one call,
 * then looks at the disk through Read, stat or lstat, and counts directory entries to catch a
 * leftover temporary file.
 */
#include "base/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/error.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

// The iterator skips "." and "..", so a directory holding a single file counts as 1.
size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(ReplaceFileAtomicallyTest, ReplacesKeepingModeAndOwner) {
  kavrint::testing::TempDir dir;
  const std::string path = dir.File("KVRTSTAT.DAT");
  dir.Write("KVRTSTAT.DAT", "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Only root may give a file to another user, so the owner checks run for root alone.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  }
  ReplaceFileAtomically(path, "new bytes");
  EXPECT_EQ(dir.Read("KVRTSTAT.DAT"), "new bytes");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1u);  // no temporary file left beside it
}

TEST(ReplaceFileAtomicallyTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  kavrint::testing::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("data").c_str(), 0755), 0);
  dir.Write("data/stats.dat", "old");
  ASSERT_EQ(symlink("data/stats.dat", dir.File("KVRTSTAT.DAT").c_str()), 0);
  ReplaceFileAtomically(dir.File("KVRTSTAT.DAT"), "new");
  struct stat st;
  // lstat looks at the link itself; stat would follow it and report the regular file behind it.
  ASSERT_EQ(lstat(dir.File("KVRTSTAT.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.Read("data/stats.dat"), "new");
  EXPECT_EQ(EntriesIn(dir.File("data")), 1u);
}

TEST(ReplaceFileAtomicallyTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  kavrint::testing::TempDir dir;
  dir.Write("KVRTSTAT.DAT", "old");
  // A path whose directory does not exist cannot get its temporary file.
  EXPECT_THROW(ReplaceFileAtomically(dir.File("nodir/KVRTSTAT.DAT"), "new"), FatalError);
  EXPECT_EQ(dir.Read("KVRTSTAT.DAT"), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace kavrint
