/*
 * Checks the text form of the record that tells what was counted of each log: writing it, reading
 * it back, and refusing a damaged one with a message that says what is wrong. A record holds
 * states, each made of a stamp of the statistics, the marks of the logs and the sessions still
 * open, and ChooseState finds the state whose stamp fits the statistics at hand. TwoStates builds
 * the sample that the writing, round trip and loading tests share. The written text is compared
 * byte for byte, so a change of the format has to be made here as well.
 */
#include "intake/read_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/error.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

LogMark Mark(std::string log, uint64_t device, uint64_t inode, uint64_t offset, uint64_t fp,
             bool mid_line = false) {
  // Four of the arguments are plain numbers that the compiler cannot tell apart; they stand in the
  // order of a log line in the text: device, inode, offset, fingerprint.
  return LogMark{std::move(log), {device, inode}, offset, fp, mid_line};
}

ReadRecord TwoStates() {
  ReadRecord record;
  // The default stamp stands for no statistics file and is written as "stats none".
  ReadState old_state{StatsStamp{}, {Mark("/var/log/bink.log", 2049, 77, 120, 0xabc)}, {}};
  // This state brings in the other forms: a stamp with length and hash, a name that needs escapes,
  // a mark inside a line and an open session.
  ReadState new_state{StatsStamp{true, 58, 0x0123456789abcdefull},
                      {Mark("/var/log/bink.log", 2049, 77, 300, 0xdef),
                       Mark("/logs/with blank%and\nline", 1, 2, 3, 4, true)},
                      {OpenSession{4711, "24 Dec 03:00:01"}}};
  // The older state goes first: the text keeps this order, and ChooseState takes the last state as
  // the newest.
  record.states = {old_state, new_state};
  return record;
}

TEST(ReadRecordTest, TheTextASysopReads) {
  // Names are escaped because blanks part the fields and a line feed ends the line: a blank
  // becomes %20, "%" becomes %25 and a line feed %0a. The end line counts 13 lines, the seven at
  // the top and six of data, so a change to a comment line alters the checksum too.
  EXPECT_EQ(EncodeReadRecord(TwoStates()),
            "KVRTSEEN 2\n"
            "# What kavrint has counted of each log, for runs with -NEW; see kavrint(1).\n"
            "# stats LENGTH HASH (the KVRTSTAT.DAT the lines below belong with)\n"
            "# log DEVICE INODE OFFSET FINGERPRINT FLAG NAME\n"
            "# open PROCESS STAMP (a binkd session not yet done)\n"
            "# end LINES CHECKSUM (the lines before it, and a hash of them: delete the file to\n"
            "# start afresh, see kavrint(1))\n"
            "stats none\n"
            "log 2049 77 120 0000000000000abc - /var/log/bink.log\n"
            "stats 58 0123456789abcdef\n"
            "log 2049 77 300 0000000000000def - /var/log/bink.log\n"
            "log 1 2 3 0000000000000004 partial /logs/with%20blank%25and%0aline\n"
            "open 4711 24 Dec 03:00:01\n"
            "end 13 f6f0c5f17c72c3ca\n");
}

TEST(ReadRecordTest, RoundTrips) {
  // A record without states must come back as just that, and not as an error.
  const ReadRecord records[] = {ReadRecord{}, TwoStates()};
  for (const ReadRecord& record : records) {
    ReadRecord back;
    std::string error;
    ASSERT_TRUE(DecodeReadRecord(EncodeReadRecord(record), &back, &error)) << error;
    EXPECT_EQ(back.states, record.states);
  }
  // Written on another system, with CR LF and no comments.
  ReadRecord back;
  std::string error;
  // A record that starts with "KVRTSEEN 1" is still read, and needs no end line.
  ASSERT_TRUE(DecodeReadRecord("KVRTSEEN 1\r\n\r\nstats 0 0000000000000000\r\n", &back, &error));
  ASSERT_EQ(back.states.size(), 1u);
  // Length 0 and hash 0 still make a stamp of a file that exists, unlike "stats none".
  EXPECT_EQ(back.states[0].stats, (StatsStamp{true, 0, 0}));
}

TEST(ReadRecordTest, DamageIsNamedByLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "no \"KVRTSEEN 2\" line"},
      {"KVRTSEEN 3\n", "line 1: the first line must be \"KVRTSEEN 2\""},
      {"KVRTSEEN 2\n", "the last line must be an end line (the record is cut short)"},
      {"KVRTSEEN 2\nstats none\nend 2 0000000000000000\n",
       "the end line does not match the lines before it (the record was changed)"},
      {"KVRTSEEN 1\nstats none\nopen 12 32 Dec 03:00:00\n",
       "line 3: an open line needs a process number and a time stamp"},
      {"KVRTSEEN 1\nstats none\nopen 12 24 Xyz 03:00:00\n",
       "line 3: an open line needs a process number and a time stamp"},
      {"KVRTSEEN 1\nstats none\nopen 12 24 Dec 25:99:99\n",
       "line 3: an open line needs a process number and a time stamp"},
      {"KVRTSEEN 1\nlog 1 2 3 0000000000000004 - /a\n", "line 2: a stats line must come first"},
      {"KVRTSEEN 1\nstats 12\n", "line 2: a stats line needs a length and a hash, or \"none\""},
      {"KVRTSEEN 1\nstats 12 123\n", "line 2: a stats line needs a length and a hash, or \"none\""},
      {"KVRTSEEN 1\nstats none x\n", "line 2: a stats line needs a length and a hash, or \"none\""},
      {"KVRTSEEN 1\nstats none\nlog 1 2 3 0000000000000004 - \n",
       "line 3: a log line needs device, inode, offset, fingerprint, flag and name"},
      {"KVRTSEEN 1\nstats none\nlog 1 2 -3 0000000000000004 - /a\n",
       "line 3: a log line needs device, inode, offset, fingerprint, flag and name"},
      {"KVRTSEEN 1\nstats none\nlog 1 2 3 0000000000000004 x /a\n",
       "line 3: a log line needs device, inode, offset, fingerprint, flag and name"},
      {"KVRTSEEN 1\nstats none\nlog 1 2 3 0000000000000004 - /a%2\n",
       "line 3: a log line needs device, inode, offset, fingerprint, flag and name"},
      {"KVRTSEEN 1\nstats none\nlog 1 2 3 0000000000000004 - /a b\n",
       "line 3: a log line needs device, inode, offset, fingerprint, flag and name"},
      {"KVRTSEEN 1\nstats none\nopen 12 24 Dec 03:00\n",
       "line 3: an open line needs a process number and a time stamp"},
      {"KVRTSEEN 1\n\n# note\nstats none\nmore\n", "line 5: unknown line"},
  };
  for (const Case& c : cases) {
    ReadRecord record;
    std::string error;
    EXPECT_FALSE(DecodeReadRecord(c.text, &record, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// Open lines of the usual shape and of any other spacing read alike; a bad one is named.
TEST(ReadRecordTest, OpenLinesOfEveryShape) {
  struct Case {
    const char* line;
    bool valid;
    // This and the stamp are compared only where `valid` is true.
    uint64_t process;
    const char* stamp;
  };
  // 18446744073709551615 is 2^64 - 1, the largest number a uint64_t holds; one more must be
  // refused and not wrap round to 0.
  const Case cases[] = {
      {"open 4711 24 Dec 03:00:01", true, 4711, "24 Dec 03:00:01"},
      {"open  4711   24 Dec 03:00:01", true, 4711, "24 Dec 03:00:01"},
      {"open 0 01 Jan 00:00:00\r", true, 0, "01 Jan 00:00:00"},
      {"open 18446744073709551615 01 Jan 00:00:00", true, 18446744073709551615u, "01 Jan 00:00:00"},
      {"open 18446744073709551616 01 Jan 00:00:00", false, 0, ""},
      {"open 47x1 24 Dec 03:00:01", false, 0, ""},
      {"open -1 24 Dec 03:00:01", false, 0, ""},
      {"open 4711", false, 0, ""},
      {"open 4711 ", false, 0, ""},
      {"open 4711 24 Dec 03:00", false, 0, ""},
  };
  for (const Case& c : cases) {
    ReadRecord record;
    std::string error;
    const std::string text = std::string("KVRTSEEN 1\nstats none\n") + c.line + "\n";
    ASSERT_EQ(DecodeReadRecord(text, &record, &error), c.valid) << c.line;
    if (!c.valid) {
      EXPECT_EQ(error, "line 3: an open line needs a process number and a time stamp") << c.line;
      continue;
    }
    ASSERT_EQ(record.states.size(), 1u);
    EXPECT_EQ(record.states[0].open, (std::vector<OpenSession>{{c.process, c.stamp}})) << c.line;
  }
}

TEST(ReadRecordTest, TheStateThatBelongsWithTheStatistics) {
  const StatsStamp none{};
  const StatsStamp a = StampOfStats("aaaa");
  const StatsStamp b = StampOfStats("bbbb");
  // Both texts are 4 bytes long, so the stamps differ by their hash alone.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.length, 4u);
  EXPECT_NE(StampOfStats(""), none);  // an empty file is not a missing one
  ReadRecord record;
  // Both marks are for the same file, and only the offsets 10 and 20 tell below which state was
  // chosen.
  record.states = {ReadState{a, {Mark("/l", 1, 1, 10, 1)}, {}},
                   ReadState{b, {Mark("/l", 1, 1, 20, 2)}, {}}};
  EXPECT_EQ(ChooseState(record, a).marks[0].offset, 10u);
  EXPECT_EQ(ChooseState(record, b).marks[0].offset, 20u);
  // Statistics that no state names (changed by hand): the newest state.
  EXPECT_EQ(ChooseState(record, StampOfStats("cccc")).marks[0].offset, 20u);
  EXPECT_EQ(ChooseState(record, none).marks[0].offset, 20u);
  // With no state to fall back on, an empty one comes back, in which no log has been counted.
  EXPECT_TRUE(ChooseState(ReadRecord{}, a).marks.empty());
}

// The temporary directory is the current one, and LoadReadRecord, which takes no path, finds the
// file there.
class LoadReadRecordTest : public testing::InTempDirTest {};

// The stamp of an open file read a piece at a time is the stamp of its bytes, at the
// pieces' edges too; no descriptor is no file.
TEST_F(LoadReadRecordTest, TheStampOfAFileIsThatOfItsBytes) {
  EXPECT_EQ(StampOfStatsFile(-1, "KVRTSTAT.DAT"), StampOfStats(std::nullopt));
  // The lengths take in an empty file, one of exactly 1 << 20 bytes, one a single byte longer, and
  // one of 3 * 1048576 + 29 = 3145757 bytes.
  for (size_t length :
       {size_t{0}, size_t{1}, size_t{1} << 20, (size_t{1} << 20) + 1, (size_t{3} << 20) + 29}) {
    std::string bytes(length, '\0');
    // i * 7 alone would repeat after 256 bytes; i / 4096 adds one for each further 4096 bytes, so
    // that neighbouring blocks differ.
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    dir_.Write("KVRTSTAT.DAT", bytes);
    const int fd = open("KVRTSTAT.DAT", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(StampOfStatsFile(fd, "KVRTSTAT.DAT"), StampOfStats(bytes)) << length;
    close(fd);
  }
}

TEST_F(LoadReadRecordTest, MissingIsEmptyDamagedIsFatal) {
  // A missing file is normal and gives a record without states, but a file that cannot be decoded
  // must stop the run: taken as empty, it would make a -NEW run read lines that were counted
  // before.
  EXPECT_TRUE(LoadReadRecord().states.empty());
  dir_.Write(kReadRecordFileName, EncodeReadRecord(TwoStates()));
  EXPECT_EQ(LoadReadRecord().states, TwoStates().states);
  dir_.Write(kReadRecordFileName, "KVRTSEEN 1\nstats\n");
  try {
    LoadReadRecord();
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    // The message wraps the decoder's own text, line number included, in the file name and the
    // advice to delete the file.
    EXPECT_STREQ(e.what(),
                 "damaged file KVRTSEEN.TXT: line 2: a stats line needs a length and a hash, or "
                 "\"none\"; delete it to start afresh (see kavrint(1))");
  }
}

}  // namespace
}  // namespace kavrint
