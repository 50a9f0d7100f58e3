/*
 * Checks that packing removes the records marked for deletion from the statistics file and keeps
 * the others byte for byte, in order. The packing tests write the file into a temporary working
 * directory, read it into a StatsFile, pack it by way of a work file and compare the bytes left.
 * File names are relative, so the tests depend on that directory being current. The failure tests
 * require the old file to stay whole when the work file cannot be made or filled. The last tests
 * cover marking a single record in place and trimming node text.
 */
#include "maintenance/packing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "maintenance/delete_screen.h"
#include "maintenance/stat_file_fixture.h"

namespace kavrint::testing {
namespace {

// Seven characters, which Record pads with blanks to the 15 of the node field; only that padded
// form is the deletion mark.
const std::string kMarked = "9:999/9";

class PackingTest : public InTempDirTest {
 protected:
  // Packs KVRTSTAT.DAT and gives the number of records kept as the callback counted them.
  int Pack() {
    // The file must be written before this is called, since the records are read here. The
    // returned count and the number of callbacks have to agree, one call for each record kept, and
    // the work file must be gone after success.
    const StatsFile file = ReadStatsFile(kStatsFileName);
    int calls = 0;
    int64_t kept =
        PackStatisticsFile(file, kStatsFileName, kPackingFileName, [&calls] { ++calls; });
    EXPECT_EQ(kept, calls);
    EXPECT_FALSE(dir_.Exists(kPackingFileName));
    return calls;
  }
};

TEST_F(PackingTest, DropsExactlyTheMarkedWholeRecords) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::string tail;          // bytes after the last whole record
    std::vector<size_t> kept;  // indexes into `records`
  };
  // 7 + 8 = 15 characters, so Record adds no blanks and the zero bytes reach the file, making a
  // node that looks like the mark but is not equal to it.
  const std::string zero_padded_mark = kMarked + std::string(8, '\0');
  const Case cases[] = {
      {"2 and 4 marked",
       {Record("1:1/1", 1.5f), Record(kMarked), Record("1:1/3", 3), Record(kMarked, 4),
        Record("1:1/5", 0, 7, 12.5f, -1)},
       "",
       {0, 2, 4}},
      {"all marked", {Record(kMarked), Record(kMarked, 2)}, "", {}},
      {"torn tail not carried over", {Record("2:2/2"), Record(kMarked)}, "0123456789", {0}},
      {"only the exact mark counts",
       {Record(zero_padded_mark), Record(" 9:999/9"), Record("9:999/90"), Record(kMarked)},
       "",
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    for (const std::string& r : c.records) bytes += r;
    // In the torn case this writes 2 * 29 + 10 = 68 bytes. Only two whole records count, the
    // second is marked, and 29 bytes remain.
    WriteStats(bytes + c.tail);
    std::string want;
    for (size_t i : c.kept) want += c.records[i];
    EXPECT_EQ(Pack(), static_cast<int>(c.kept.size()));
    EXPECT_EQ(ReadStats(), want);
  }
}

TEST_F(PackingTest, FiveRecordsWithTwoAndFourMarkedLeaveEightySevenBytes) {
  // Five records of 29 bytes make 145; dropping two leaves 3 * 29 = 87.
  WriteStats(Record("1:1/1") + Record(kMarked) + Record("1:1/3") + Record(kMarked) +
             Record("1:1/5"));
  EXPECT_EQ(Pack(), 3);
  EXPECT_EQ(ReadStats(), Record("1:1/1") + Record("1:1/3") + Record("1:1/5"));
  EXPECT_EQ(ReadStats().size(), 87u);
}

TEST_F(PackingTest, LeftoverWorkFileContributesNothing) {
  // Stale records from an interrupted run must be discarded, not appended to; otherwise 7:7/7 and
  // 8:8/8 would turn up in the packed file.
  dir_.Write(kPackingFileName, Record("7:7/7") + Record("8:8/8"));
  WriteStats(Record(kMarked) + Record("1:1/1"));
  EXPECT_EQ(Pack(), 1);
  EXPECT_EQ(ReadStats(), Record("1:1/1"));
}

TEST_F(PackingTest, PackedFileKeepsTheModeOfTheOldOne) {
  WriteStats(Record(kMarked) + Record("1:1/1"));
  ASSERT_EQ(chmod("KVRTSTAT.DAT", 0640), 0);
  Pack();
  struct stat st;
  ASSERT_EQ(stat("KVRTSTAT.DAT", &st), 0);
  // The mask removes the file type bits and leaves the permission bits for comparison.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(PackingTest, AStatisticsFileKeptElsewhereThroughALinkStaysALink) {
  // The same file system, and /dev/shm, which is another one where it exists.
  std::vector<std::string> places = {dir_.File("elsewhere")};
  if (access("/dev/shm", W_OK) == 0) places.push_back("/dev/shm");
  for (const std::string& place : places) {
    SCOPED_TRACE(place);
    const std::string kept = place + "/kavrint-packing-test.dat";
    // Fails harmlessly in the second round, where the directory already exists, so the result is
    // not checked.
    mkdir(dir_.File("elsewhere").c_str(), 0755);
    WriteFileBytes(kept, Record("1:1/1") + Record(kMarked) + Record("1:1/3"));
    // Clears the link left by the previous round, since symlink fails when the name is taken.
    unlink("KVRTSTAT.DAT");
    ASSERT_EQ(symlink(kept.c_str(), "KVRTSTAT.DAT"), 0);
    EXPECT_EQ(Pack(), 2);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(lstat("KVRTSTAT.DAT", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileBytes(kept), Record("1:1/1") + Record("1:1/3"));
    // /dev/shm lies outside the temporary directory, so nothing else removes this file.
    unlink(kept.c_str());
  }
}

TEST_F(PackingTest, WorkFileThatCannotBeReplacedLeavesTheOldFileWhole) {
  const std::string old = Record("1:1/1") + Record(kMarked);
  WriteStats(old);
  // A directory at the work file's name blocks it even for root, whom permissions would not stop.
  ASSERT_EQ(mkdir(kPackingFileName, 0755), 0);
  const StatsFile file = ReadStatsFile(kStatsFileName);
  try {
    PackStatisticsFile(file, kStatsFileName, kPackingFileName, [] {});
    FAIL() << "packing succeeded";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot replace file KVRTSTAT.DA1: Is a directory");
  }
  EXPECT_EQ(ReadStats(), old);
}

// Another user may plant a link at the work file's name: packing refuses it, and neither
// the file it points at (made or not) nor the statistics file changes.
TEST_F(PackingTest, ALinkAtTheWorkFilesNameIsRefused) {
  for (bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "to a file" : "dangling");
    const std::string old = Record("1:1/1") + Record(kMarked);
    WriteStats(old);
    // Both names are reset for each round. Removing the work name deletes a link left there, not
    // its target.
    std::remove("precious");
    std::remove(kPackingFileName);
    if (target_exists) dir_.Write("precious", "the sysop's own file\n");
    ASSERT_EQ(symlink("precious", kPackingFileName), 0);
    const StatsFile file = ReadStatsFile(kStatsFileName);
    try {
      PackStatisticsFile(file, kStatsFileName, kPackingFileName, [] {});
      // ADD_FAILURE lets the checks below and the second round still run, where FAIL would leave
      // the test.
      ADD_FAILURE() << "packing succeeded";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), "cannot create file KVRTSTAT.DA1: is a symbolic link");
    }
    EXPECT_EQ(ReadStats(), old);
    // In the dangling round this catches a create that followed the link, which would have made
    // the target.
    EXPECT_EQ(dir_.Exists("precious"), target_exists);
    if (target_exists) {
      EXPECT_EQ(dir_.Read("precious"), "the sysop's own file\n");
    }
    struct stat st;
    ASSERT_EQ(lstat(kPackingFileName, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

TEST_F(PackingTest, FailedWriteLeavesTheOldFileWholeAndNoWorkFile) {
  std::string old;
  for (int i = 0; i < 5; ++i) old += Record("1:1/" + std::to_string(i));
  old += Record(kMarked);
  WriteStats(old);
  // Files may grow to 40 bytes only: the copy of five records fails part-way.
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when the limit is passed; ignored, it lets the write
  // fail with "File too large" instead.
  sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // The first record ends at byte 29 and fits; the second would end at 58. Only the soft limit is
  // lowered, so it can be raised again without privilege, and only after the 174-byte statistics
  // file has been written.
  small.rlim_cur = 40;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  {
    const StatsFile file = ReadStatsFile(kStatsFileName);
    try {
      PackStatisticsFile(file, kStatsFileName, kPackingFileName, [] {});
    } catch (const FatalError& e) {
      message = e.what();
    }
  }
  // The limit is lifted before any check, so that test output written to a file is not cut short.
  // An empty message means nothing was thrown and fails the comparison.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(message, "cannot write file KVRTSTAT.DA1: File too large");
  EXPECT_EQ(ReadStats(), old);
  EXPECT_FALSE(dir_.Exists(kPackingFileName));
}

class StatFileTest : public InTempDirTest {};

TEST_F(StatFileTest, CountsWholeRecordsAndMarksOnlyTheNodeBytes) {
  const std::string old = Record("1:1/1", 2) + Record("1:1/2", 3, 4, 5, 6) + "xyz";
  WriteStats(old);
  StatsFile file = ReadStatsFile(kStatsFileName);
  EXPECT_EQ(file.records.size(), 2u);
  EXPECT_EQ(file.records[1].Periods, 4);
  file.records[1].MarkForDeletion();
  // The record number counts from 1, so 2 means records[1], which starts at byte 29. Only its 15
  // node bytes may change; the numbers behind them and the torn "xyz" stay.
  WriteRecordNode(kStatsFileName, file, 2);
  std::string want = old;
  want.replace(29, 15, DeletionMark);
  EXPECT_EQ(ReadStats(), want);
}

TEST_F(StatFileTest, ReadOnlyFileCanBeReadButNotMarked) {
  WriteStats(Record("1:1/1"));
  ReadOnlyFile read_only(dir_.File("KVRTSTAT.DAT"));
  if (!read_only.ok()) GTEST_SKIP() << "cannot make a file read-only here";
  StatsFile file = ReadStatsFile(kStatsFileName);
  EXPECT_EQ(file.records[0].Node, PadNode("1:1/1"));
  file.records[0].MarkForDeletion();
  try {
    WriteRecordNode(kStatsFileName, file, 1);
    FAIL() << "marking succeeded";
  } catch (const FatalError& e) {
    // The expected error depends on how the file was locked: EACCES from permissions, EPERM from
    // the immutable flag.
    EXPECT_EQ(std::string(e.what()),
              std::string("cannot write file KVRTSTAT.DAT: ") + strerror(read_only.open_errno()));
  }
  EXPECT_EQ(ReadStats(), Record("1:1/1"));
}

TEST(TrimBlanksTest, DropsBlanksAndZeroBytesAtBothEndsOnly) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    std::string out;
  };
  // The s suffix keeps zero bytes that a plain literal would end at. An octal escape takes at most
  // three digits, so "\0003" is a zero byte followed by "3". Tabs are not trimmed.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\0\0 \0"s, ""},
      {"1:2/3          ", "1:2/3"},
      {"  1:2/3", "1:2/3"},
      {"1:2/3\0\0\0"s, "1:2/3"},
      {"\0 1:2/3 \0"s, "1:2/3"},
      {"1 2\0003"s, "1 2\0003"s},
      {"\t1:2/3\t", "\t1:2/3\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBlanks(c.in), c.out) << ::testing::PrintToString(c.in);
}

}  // namespace
}  // namespace kavrint::testing
