/*
 * Checks how a run's tally text is merged into the stats records, down to the exact bytes of the
 * resulting file. The in-memory tests hand tally text or nodes to the merge and look at the
 * records it leaves in a StatsFile. The directory tests put a tally and a stats file under their
 * fixed names in a temporary current directory, then read, merge, stage and commit before looking
 * at the file again. Wanted records are mostly written as plain figures and compared in encoded
 * form, so a difference in the last bit of a single counts.
 */
#include "tally/stats_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/recording_progress.h"
#include "support/temp_dir.h"
#include "tally/tally_merge.h"

namespace kavrint {
namespace {

using testing::TempDir;

// One record in short form, used both for what is there before a merge and for what must come out.
// It stays an aggregate so that the case tables can give it as a brace list in this field order.
struct Figures {
  std::string node;  // padded to 15 when the record is made
  float current;
  int16_t periods;
  float total;
  float average;
};

// Sets the fields straight from the figures and calculates nothing, so wanted values do not lean
// on the merge's own arithmetic. A case can therefore also hold figures that do not agree with
// each other, such as a total of 1 with 5 periods.
StatRecord Make(const Figures& f) {
  StatRecord r;
  r.Node = PadNode(f.node);
  r.CurrentMinutes = f.current;
  r.Periods = f.periods;
  r.TotalMinutes = f.total;
  r.AverageMinutes = f.average;
  return r;
}

// Text for failure messages only. std::to_string prints six decimals, so two singles that differ
// in their last bits can look the same here although their bytes differ.
std::string Describe(const StatRecord& r) {
  return "'" + std::string(r.NodeText()) + "' " + std::to_string(r.CurrentMinutes) + " " +
         std::to_string(r.Periods) + " " + std::to_string(r.TotalMinutes) + " " +
         std::to_string(r.AverageMinutes);
}

// Same bytes: the figures must be the very singles, not just close.
void ExpectRecords(const std::vector<StatRecord>& got, const std::vector<Figures>& want,
                   const std::string& label) {
  // Stops this helper before the loop could index past the end of `got`; the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << label;
  for (size_t i = 0; i < want.size(); ++i) {
    // EncodeTo appends to its string, so each record needs two fresh ones.
    std::string a, b;
    got[i].EncodeTo(&a);
    Make(want[i]).EncodeTo(&b);
    EXPECT_EQ(a, b) << label << ", record " << i + 1 << ": got " << Describe(got[i]) << ", want "
                    << Describe(Make(want[i]));
  }
}

// Builds a line as the tally writes it, for example "1:234/5, 90 , 1.5 " and CR LF. The two
// figures are given separately as text, so a case decides exactly which minutes the merge reads.
std::string TallyLine(const std::string& node, const std::string& seconds,
                      const std::string& minutes) {
  return node + ", " + seconds + " , " + minutes + " \r\n";
}

TEST(StatsFileTest, MergeCases) {
  // The minutes text ".3333333" and the division 20 / 60 give different singles. The assertion
  // makes sure of that, since otherwise the 20-second case could not tell minutes read from the
  // text from minutes calculated out of the seconds.
  const float third_from_text = 0.3333333f;
  ASSERT_NE(third_from_text, 1.0f / 3.0f);
  // Order counts in `before` and `after`: known nodes keep their place and new ones follow in
  // tally order. In the update case the record (2.0, 2, 4.5, 2.25) meets 1.5 minutes: current
  // becomes 1.5, periods 2 + 1 = 3, total 4.5 + 1.5 = 6.0 and average 6.0 / 3 = 2.0. At the limit
  // of 32767 periods the total still grows, to 32768, and is divided by the unchanged 32767.
  const struct Case {
    const char* label;
    std::vector<Figures> before;
    std::string tally;
    MergeKind kind;
    std::vector<Figures> after;
  } cases[] = {
      {"new file",
       {},
       TallyLine("1:234/5", "90", "1.5") + TallyLine("2:2444/1101", "99", "1.65"),
       MergeKind::kCreated,
       {{"1:234/5", 1.5f, 1, 1.5f, 1.5f}, {"2:2444/1101", 1.65f, 1, 1.65f, 1.65f}}},
      {"update arithmetic, record 3 seen a third time",
       {{"1:1/1", 0, 1, 1, 1}, {"1:1/2", 0, 1, 1, 1}, {"1:234/5", 2.0f, 2, 4.5f, 2.25f}},
       TallyLine("1:234/5", "90", "1.5"),
       MergeKind::kUpdated,
       {{"1:1/1", 0, 1, 1, 1}, {"1:1/2", 0, 1, 1, 1}, {"1:234/5", 1.5f, 3, 6.0f, 2.0f}}},
      {"node not seen keeps its figures, current 0; new node appended",
       {{"1:1/1", 7.5f, 4, 30, 7.5f}},
       TallyLine("1:1/2", "60", "1"),
       MergeKind::kUpdated,
       {{"1:1/1", 0, 4, 30, 7.5f}, {"1:1/2", 1, 1, 1, 1}}},
      {"0-second node still counts a run",
       {{"1:1/1", 3, 2, 6, 3}},
       TallyLine("1:1/1", "0", "0"),
       MergeKind::kUpdated,
       {{"1:1/1", 0, 3, 6, 2}}},
      {"20 seconds store the minutes of the text",
       {},
       TallyLine("1:1/1", "20", ".3333333"),
       MergeKind::kCreated,
       {{"1:1/1", third_from_text, 1, third_from_text, third_from_text}}},
      {"exponent form minutes",
       {},
       TallyLine("1:1/1", "1", "1.666667E-02"),
       MergeKind::kCreated,
       {{"1:1/1", 1.666667E-02f, 1, 1.666667E-02f, 1.666667E-02f}}},
      {"prefix nodes and a leading blank do not match",
       {{"1:2/30", 1, 1, 1, 1}, {" 1:2/3", 1, 1, 1, 1}, {"1:2/3", 1, 1, 1, 1}},
       TallyLine("1:2/3", "60", "1"),
       MergeKind::kUpdated,
       {{"1:2/30", 0, 1, 1, 1}, {" 1:2/3", 0, 1, 1, 1}, {"1:2/3", 1, 2, 2, 1}}},
      {"duplicate records: only the first is updated",
       {{"1:1/1", 1, 1, 1, 1}, {"1:1/1", 1, 5, 5, 1}},
       TallyLine("1:1/1", "120", "2"),
       MergeKind::kUpdated,
       {{"1:1/1", 2, 2, 3, 1.5f}, {"1:1/1", 0, 5, 5, 1}}},
      {"the deletion mark is a node like any other",
       {{"1:1/1", 1, 1, 1, 1}, {"9:999/9", 1, 2, 4, 2}, {"9:999/9", 1, 1, 1, 1}},
       TallyLine("9:999/9", "90", "1.5"),
       MergeKind::kUpdated,
       {{"1:1/1", 0, 1, 1, 1}, {"9:999/9", 1.5f, 3, 5.5f, 5.5f / 3.0f}, {"9:999/9", 0, 1, 1, 1}}},
      {"an empty node is stored as 15 blanks and matched later",
       {{"", 1, 1, 1, 1}},
       TallyLine("", "30", ".5"),
       MergeKind::kUpdated,
       {{"", 0.5f, 2, 1.5f, 0.75f}}},
      {"letter case counts",
       {{"bbs", 1, 1, 1, 1}},
       TallyLine("BBS2", "60", "1") + TallyLine("Bbs", "60", "1"),
       MergeKind::kUpdated,
       {{"bbs", 0, 1, 1, 1}, {"BBS2", 1, 1, 1, 1}, {"Bbs", 1, 1, 1, 1}}},
      {"a second line of a node appended in this merge updates it",
       {{"1:1/1", 1, 1, 1, 1}},
       TallyLine("2:2/2", "60", "1") + TallyLine("2:2/2", "120", "2"),
       MergeKind::kUpdated,
       {{"1:1/1", 0, 1, 1, 1}, {"2:2/2", 2, 2, 3, 1.5f}}},
      {"new file, nodes out of order: appended in tally order",
       {},
       TallyLine("2:2/2", "60", "1") + TallyLine("1:1/1", "120", "2"),
       MergeKind::kCreated,
       {{"2:2/2", 1, 1, 1, 1}, {"1:1/1", 2, 1, 2, 2}}},
      {"new file, a node cut to 15 characters twice: one record, updated by the second",
       {},
       TallyLine("1:12345/6789.11", "60", "1") + TallyLine("1:12345/6789.112", "120", "2"),
       MergeKind::kCreated,
       {{"1:12345/6789.11", 2, 2, 3, 1.5f}}},
      {"new file, a node and the same with a blank behind it: one record, as in an update",
       {},
       TallyLine("1:154/66", "60", "1") + TallyLine("1:154/66 ", "120", "2"),
       MergeKind::kCreated,
       {{"1:154/66", 2, 2, 3, 1.5f}}},
      {"Periods stop at 32767",
       {{"1:1/1", 0, 32767, 32767, 1}, {"1:1/2", 0, 32766, 32766, 1}},
       TallyLine("1:1/1", "60", "1") + TallyLine("1:1/2", "60", "1"),
       MergeKind::kUpdated,
       {{"1:1/1", 1, 32767, 32768, 32768.0f / 32767.0f}, {"1:1/2", 1, 32767, 32767, 1}}},
  };
  for (const Case& c : cases) {
    StatsFile file;
    for (const Figures& f : c.before) file.records.push_back(Make(f));
    // The merge changes `file` in place, and the kind it returns depends on what was there before:
    // the cases that start without records expect kCreated, the others kUpdated.
    EXPECT_EQ(MergeTally(file, ParseTally(c.tally)), c.kind) << c.label;
    ExpectRecords(file.records, c.after, c.label);
  }
}

TEST(StatsFileTest, SinglePrecisionRoundingAfterEveryStep) {
  // 0.1 added ten times in singles is not 1; the stored total must be that single sum.
  StatsFile file;
  // The reference sum must be a float as well; a double would round differently and the exact
  // comparisons below would fail.
  float total = 0;
  // The first round creates the record and the nine later ones update it, so both paths take part
  // in the sum.
  for (int run = 1; run <= 10; ++run) {
    MergeTally(file, ParseTally(TallyLine("1:1/1", "6", ".1")));
    total = total + 0.1f;
    EXPECT_EQ(file.records[0].TotalMinutes, total);
    EXPECT_EQ(file.records[0].AverageMinutes, total / static_cast<float>(run));
  }
  // Shows that the rounding can be seen at all: a total of exactly 1 would mean the steps were not
  // added as singles.
  EXPECT_NE(file.records[0].TotalMinutes, 1.0f);
  EXPECT_EQ(file.records[0].Periods, 10);
}

TEST(StatsFileTest, ParseTally) {
  // The four lines cover a node that is a single blank and is kept as such, a usual line, a line
  // without commas (all of it is the node, with 0 minutes) and minutes that are no number, which
  // read as 0.
  std::vector<TallyEntry> t =
      ParseTally(" ,  5 , 8.333334E-02 \r\n1:2/3, 90 , 1.5 \r\nX\nY, 1 ,junk\r\n");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].node, " ");
  EXPECT_EQ(t[0].minutes, 8.333334E-02f);
  EXPECT_EQ(t[1].node, "1:2/3");
  EXPECT_EQ(t[1].minutes, 1.5f);
  EXPECT_EQ(t[2].node, "X");
  EXPECT_EQ(t[2].minutes, 0.0f);
  EXPECT_EQ(t[3].node, "Y");
  EXPECT_EQ(t[3].minutes, 0.0f);
  EXPECT_TRUE(ParseTally("").empty());
}

TEST(StatsFileTest, FileBytesRoundTripWithTail) {
  // A record takes 15 + 4 + 2 + 4 + 4 = 29 bytes, so 60 bytes hold two records (58 bytes) and
  // leave two for the tail. Encoding must put those two back behind the records.
  StatsFile file = DecodeStatsFile(std::string(60, 'x'));
  EXPECT_EQ(file.records.size(), 2u);
  EXPECT_EQ(file.tail, "xx");
  EXPECT_EQ(EncodeStatsFile(file), std::string(60, 'x'));
}

// Whole-file merges in a temporary current directory.
class StatsFileDirTest : public testing::InTempDirTest {
 protected:
  void WriteTally(const std::string& text) { dir_.Write(kTallyFileName, text); }
  std::string Stats() { return dir_.Read(kStatsFileName); }
  // Runs the merge and gives what it reported.
  std::string Merge() {
    // Staging needs the merged result, and the tests read the stats file only after Commit.
    // Anything but exactly one reported event gives "?", so comparing the result with a message
    // also checks that nothing else was reported.
    testing::RecordingProgress progress;
    FileCommit commit;
    StageStatsFile(MergeRunStats(progress), commit);
    commit.Commit();
    return progress.events.size() == 1 ? progress.events[0] : "?";
  }
};

// Takes ints so that codes above 0x7F can stand in a brace list without a narrowing error, and
// pushes them one by one so that zero bytes stay in the string, where a literal read as a C string
// would end.
std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

TEST_F(StatsFileDirTest, HandMadeFileIsReadAndUpdated) {
  // Two records built byte by byte: 1:234/5 (current 1.5, 2 runs, total 4.5, average
  // 2.25) and 2:2/2 (0, 1 run, 0.5, 0.5), then an odd byte.
  std::string file = "1:234/5        " + Bytes({0x00, 0x00, 0xC0, 0x3F}) + Bytes({0x02, 0x00}) +
                     Bytes({0x00, 0x00, 0x90, 0x40}) + Bytes({0x00, 0x00, 0x10, 0x40}) +
                     "2:2/2          " + Bytes({0, 0, 0, 0}) + Bytes({0x01, 0x00}) +
                     Bytes({0x00, 0x00, 0x00, 0x3F}) + Bytes({0x00, 0x00, 0x00, 0x3F}) + "!";
  // Two records of 29 bytes and the odd byte. Singles stand low byte first: 00 00 C0 3F is
  // 0x3FC00000, which is 1.5.
  ASSERT_EQ(file.size(), 59u);
  WriteStats(file);
  WriteTally(TallyLine("1:234/5", "90", "1.5"));
  EXPECT_EQ(Merge(), "stats updated");
  // 1:234/5: current 1.5, 3 runs, total 6, average 2; 2:2/2 untouched (current was 0);
  // nothing appended, so the odd byte stays.
  std::string want = "1:234/5        " + Bytes({0x00, 0x00, 0xC0, 0x3F}) + Bytes({0x03, 0x00}) +
                     Bytes({0x00, 0x00, 0xC0, 0x40}) + Bytes({0x00, 0x00, 0x00, 0x40}) +
                     file.substr(29);
  // Compares raw bytes without the decoder, so a mistake made alike in encoding and decoding would
  // still show.
  EXPECT_EQ(Stats(), want);
}

TEST_F(StatsFileDirTest, NoFileIsCreated) {
  // The nodes are out of order on purpose: the new file must keep the order of the tally, not sort
  // it.
  WriteTally(TallyLine("1:234/5", "90", "1.5") + TallyLine("1:1/1", "60", "1"));
  EXPECT_EQ(Merge(), "stats created");
  StatsFile file = DecodeStatsFile(Stats());
  ExpectRecords(file.records, {{"1:234/5", 1.5f, 1, 1.5f, 1.5f}, {"1:1/1", 1, 1, 1, 1}}, "created");
  EXPECT_EQ(file.tail, "");
}

TEST_F(StatsFileDirTest, ShortFilesAreTreatedAsNewAndOverwritten) {
  // All lengths are below the 29 bytes of one record, 28 being the longest such file. The old
  // bytes must vanish and not live on as a tail. The merge leaves a whole record behind, so each
  // round writes its short file anew.
  for (size_t length : {1u, 17u, 28u}) {
    WriteStats(std::string(length, 'Z'));
    WriteTally(TallyLine("1:1/1", "60", "1"));
    EXPECT_EQ(Merge(), "stats created") << length;
    std::string want;
    Make({"1:1/1", 1, 1, 1, 1}).EncodeTo(&want);
    EXPECT_EQ(Stats(), want) << length;
  }
}

TEST_F(StatsFileDirTest, AnAppendedRecordGoesOverTheOddBytes) {
  std::string old;
  Make({"1:1/1", 1, 1, 1, 1}).EncodeTo(&old);
  Make({"1:1/2", 1, 1, 1, 1}).EncodeTo(&old);
  old += "\x01\x02";
  ASSERT_EQ(old.size(), 60u);
  WriteStats(old);
  WriteTally(TallyLine("1:1/3", "30", ".5"));
  EXPECT_EQ(Merge(), "stats updated");
  std::string got = Stats();
  // Two old records end at byte 58 and the third fills 58 to 86, covering both odd bytes: 3 * 29 =
  // 87 with no tail. The size is asserted first because substr throws when its start lies past the
  // end.
  ASSERT_EQ(got.size(), 87u);
  std::string third;
  Make({"1:1/3", 0.5f, 1, 0.5f, 0.5f}).EncodeTo(&third);
  EXPECT_EQ(got.substr(58), third);
}

// Into a new file, 40,000 tally nodes in order become their records on threads, in tally
// order; the same nodes out of order (one pair swapped) give the same records swapped.
TEST(StatsFileTest, ManyNodesIntoANewFileInAndOutOfOrder) {
  std::vector<TallyNode> tally;
  for (int i = 0; i < 40000; ++i) {
    char node[16];
    // Five digits with leading zeros make the order of the texts that of the numbers; without them
    // "2:10/1" would sort before "2:2/1".
    std::snprintf(node, sizeof node, "2:%05d/1", i);
    // Quarter minutes from 0 to 24 are exact in a single, and they vary from node to node so that
    // a record with another node's minutes is noticed.
    tally.push_back({PadNode(node), static_cast<float>(i % 97) / 4});
  }
  for (bool swapped : {false, true}) {
    std::vector<TallyNode> given = tally;
    if (swapped) std::swap(given[100], given[30000]);
    StatsFile file;
    EXPECT_EQ(MergeTallyNodes(file, given), MergeKind::kCreated);
    ASSERT_EQ(file.records.size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
      const StatRecord expected = NewRecord(given[i].node_text(), given[i].minutes);
      ASSERT_EQ(file.records[i].NodeText(), expected.NodeText()) << i;
      ASSERT_EQ(file.records[i].CurrentMinutes, expected.CurrentMinutes) << i;
      ASSERT_EQ(file.records[i].Periods, 1) << i;
      ASSERT_EQ(file.records[i].TotalMinutes, expected.TotalMinutes) << i;
      ASSERT_EQ(file.records[i].AverageMinutes, expected.AverageMinutes) << i;
    }
  }
  // Two equal nodes side by side where the order is checked on two threads' blocks: one
  // record for both.
  for (size_t at : {size_t{1}, size_t{20000}, size_t{39999}}) {
    std::vector<TallyNode> given = tally;
    // Only the node is copied, so the list stays in order with one equal pair. The three places
    // are the first pair, one in the middle and the last pair.
    given[at].node = given[at - 1].node;
    StatsFile file;
    MergeTallyNodes(file, given);
    EXPECT_EQ(file.records.size(), given.size() - 1) << "equal at " << at;
  }
}

TEST_F(StatsFileDirTest, ThirtyThousandNodesIntoThirtyThousandRecords) {
  std::string old;
  std::string tally;
  for (int i = 0; i < 30000; ++i) {
    std::string node = "1:" + std::to_string(i) + "/1";
    // Each old record has one period and a total of 2. A known node thus ends with 2 periods,
    // total 2 + 1 = 3 and average 1.5, while an unseen one only has its current minutes set to 0.
    Make({node, 1, 1, 2, 2}).EncodeTo(&old);
    // Half the nodes are known, half are new.
    std::string seen = i % 2 == 0 ? node : "2:" + std::to_string(i) + "/1";
    tally += TallyLine(seen, "60", "1");
  }
  WriteStats(old);
  WriteTally(tally);
  Merge();
  StatsFile file = DecodeStatsFile(Stats());
  // The 15,000 odd numbers are new nodes and come after the 30,000 old records. Record 30000 is
  // therefore the first of them, 2:1/1, and record 44999 the last, 2:29999/1.
  ASSERT_EQ(file.records.size(), 45000u);
  ExpectRecords({file.records[0], file.records[1], file.records[30000], file.records[44999]},
                {{"1:0/1", 1, 2, 3, 1.5f},
                 {"1:1/1", 0, 1, 2, 2},
                 {"2:1/1", 1, 1, 1, 1},
                 {"2:29999/1", 1, 1, 1, 1}},
                "large merge");
}

TEST_F(StatsFileDirTest, ReadOnlyFileGoesToTheTrapUnchanged) {
  std::string old;
  Make({"1:1/1", 1, 1, 1, 1}).EncodeTo(&old);
  WriteStats(old);
  WriteTally(TallyLine("1:1/1", "60", "1"));
  ASSERT_EQ(chmod(kStatsFileName, 0444), 0);
  testing::RecordingProgress progress;
  try {
    // The error must come from MergeRunStats itself, before anything is staged, which is why no
    // FileCommit is needed here.
    MergeRunStats(progress);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot write file KVRTSTAT.DAT: Permission denied");
  }
  EXPECT_EQ(Stats(), old);
  EXPECT_TRUE(progress.events.empty());  // failed before its message
}

TEST_F(StatsFileDirTest, MissingTallyGoesToTheTrap) {
  testing::RecordingProgress progress;
  try {
    MergeRunStats(progress);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot open file KVRT.$$O: No such file or directory");
  }
  // A merge that fails for want of a tally must not leave a new stats file behind.
  EXPECT_FALSE(dir_.Exists(kStatsFileName));
}

// The stamp that the record of what was read keeps is that of the bytes written, also
// when they are written in pieces.
TEST_F(StatsFileDirTest, TheStagedFileIsStampedWithItsBytes) {
  // With 0 records the file is just the two tail bytes, so the stamp has to cover the tail too.
  for (int records : {0, 1, 4096, 10001}) {
    StatsFile file;
    for (int i = 0; i < records; ++i) file.records.push_back(Make({std::to_string(i), 1, 1, 1, 1}));
    file.tail = "\x01\x02";
    StatsStamp stamp;
    {
      FileCommit commit;
      stamp = StageStatsFile(file, commit);
      commit.Commit();
    }
    EXPECT_EQ(Stats(), EncodeStatsFile(file));
    EXPECT_EQ(stamp, StampOfStats(EncodeStatsFile(file))) << records;
  }
}

// A file large enough to be read by the decoding threads gives what its bytes decode to,
// tail included, with room for the records asked for.
TEST_F(StatsFileDirTest, ALargeFileReadOnThreadsIsItsBytes) {
  for (const char* tail : {"", "\x01\x02\x03"}) {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) {
      // The remainder by 32768 keeps the periods within 0 to 32767, so the cast to int16_t loses
      // nothing.
      Make({"1:" + std::to_string(i) + "/" + std::to_string(i % 7), static_cast<float>(i % 13),
            static_cast<int16_t>(i % 32768), static_cast<float>(i), 0.5f})
          .EncodeTo(&bytes);
    }
    bytes += tail;
    // 200,000 records of 29 bytes are 5,800,000 bytes, above the 4,194,304 asked for here. With
    // fewer records the test could pass without reaching the threads.
    ASSERT_GT(bytes.size(), size_t{4} << 20);
    WriteStats(bytes);
    const StatsFile file = ReadStatsFile(kStatsFileName, 1000);
    EXPECT_EQ(EncodeStatsFile(file), bytes);
    EXPECT_EQ(file.tail, tail);
    // The second argument of ReadStatsFile asks for spare room: 1000 more records must fit without
    // the vector moving its contents.
    EXPECT_GE(file.records.capacity(), file.records.size() + 1000);
  }
}

TEST_F(StatsFileDirTest, TheFileKeepsItsModeAndNoTemporaryIsLeft) {
  // 29 blanks are one whole record, so the merge updates an existing file instead of treating it
  // as new.
  WriteStats(std::string(29, ' '));
  ASSERT_EQ(chmod(kStatsFileName, 0640), 0);
  WriteTally(TallyLine("1:1/1", "60", "1"));
  Merge();
  struct stat st;
  ASSERT_EQ(stat(kStatsFileName, &st), 0);
  // st_mode also holds the file type, which the mask takes off. 0640 differs from the 0644 that a
  // new file gets under the common umask of 022, so a replacement with default rights would be
  // noticed.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted before the comparison; a
  // temporary file left behind would appear as a third name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kTallyFileName, kStatsFileName}));
}

}  // namespace
}  // namespace kavrint
