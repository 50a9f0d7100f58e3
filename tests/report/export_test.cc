// The pieces of the CSV and JSON export: figures, node texts, quoting, the deletion mark,
// and the export road on real files and descriptors.
#include "report/export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "base/error.h"
#include "maintenance/stat_file_fixture.h"
#include "support/temp_dir.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

using testing::Record;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

StatRecord Decoded(const std::string& bytes) { return StatRecord::DecodeFrom(bytes); }

// The text is the shortest that gives the same float again, in whichever of fixed or exponent form
// is shorter: 1e7f becomes 1e+07, five characters against eight, while 16777216 would grow in
// exponent form and stays fixed.
TEST(ExportFigureTest, ShortestTextThatReadsBack) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1.5f, "1.5"},
      {0.1f, "0.1"},
      {0.05f, "0.05"},
      {1.65f, "1.65"},
      {80.0f / 60.0f, "1.3333334"},
      {-2.5f, "-2.5"},
      {123456.7f, "123456.7"},
      {1234567.0f, "1234567"},
      {16777216.0f, "16777216"},
      {1e7f, "1e+07"},
      {3e6f, "3e+06"},
      {1e30f, "1e+30"},
      {FLT_MAX, "3.4028235e+38"},
      {FLT_MIN, "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExportFigure(c.value, ExportFormat::kCsv), c.text) << c.text;
    EXPECT_EQ(ExportFigure(c.value, ExportFormat::kJson), c.text) << c.text;
  }
}

// JSON has no number for NaN or infinity, so these all become null there; CSV keeps them apart,
// except that a NaN loses its sign and payload.
TEST(ExportFigureTest, DamagedFiguresHaveTheirOwnTexts) {
  struct Case {
    float value;
    const char* csv;
  };
  const Case cases[] = {
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {std::bit_cast<float>(uint32_t{0x7FA00000}), "NaN"},  // signalling
      {kInf, "Inf"},
      {-kInf, "-Inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExportFigure(c.value, ExportFormat::kCsv), c.csv);
    EXPECT_EQ(ExportFigure(c.value, ExportFormat::kJson), "null");
  }
}

TEST(ExportFigureTest, EveryFiniteSingleReadsBackBitForBit) {
  // The fixed seed gives the same 200000 bit patterns on each run, so a failure can be repeated.
  std::mt19937 random(20);
  for (int i = 0; i < 200000; ++i) {
    const float value = std::bit_cast<float>(static_cast<uint32_t>(random()));
    // The text of a NaN can't bring back its bits; the damaged figures have their own test above.
    if (!std::isfinite(value)) continue;
    const std::string text = ExportFigure(value, ExportFormat::kCsv);
    // Comparing bits instead of values tells -0 from 0, which == would call equal.
    EXPECT_EQ(std::bit_cast<uint32_t>(std::strtof(text.c_str(), nullptr)),
              std::bit_cast<uint32_t>(value))
        << text;
  }
}

// Leading blanks stay, while trailing ones and NUL padding go. Bytes such as 0x01, 0x0D and 0x7F
// come out as the code page's glyphs, not as control characters, and 0xFF is a no-break blank that
// doesn't count as padding.
TEST(ExportNodeTextTest, Utf8FromTheCodePageWithoutTrailingBlanks) {
  struct Case {
    std::string node;  // the 15 bytes as stored
    std::string text;
  };
  const Case cases[] = {
      {"1:234/5        ", "1:234/5"},
      {"21:12345/123456", "21:12345/123456"},
      {"  2:2/2        ", "  2:2/2"},
      {std::string("9:999/9\0\0\0\0\0\0\0\0", 15), "9:999/9"},
      {std::string(15, '\0'), ""},
      {std::string(15, ' '), ""},
      {"Z\x81rich \xCE\xB0\xDB\x01\x0D\x7F  ", "Z\u00FCrich \u256C\u2591\u2588\u263A\u266A\u2302"},
      {"a\xFF" + std::string(13, ' '), "a\u00A0"},  // the no-break blank stays
  };
  for (const Case& c : cases) {
    // Has to stop the test on a wrong length: the copy below takes its length from c.node, not
    // from the size of record.Node.
    ASSERT_EQ(c.node.size(), kNodeSize);
    StatRecord record;
    std::copy(c.node.begin(), c.node.end(), record.Node.begin());
    EXPECT_EQ(ExportNodeText(record), c.text) << c.text;
  }
}

// The mark is matched on the stored bytes, trailing blanks included. A node padded with NULs
// exports the same text, 9:999/9, yet isn't marked, so the exported text can't stand in for this
// check.
TEST(MarkedForDeletionTest, OnlyTheExactMark) {
  struct Case {
    std::string node;
    bool marked;
  };
  const Case cases[] = {
      {"9:999/9        ", true},
      {"9:999/9", true},  // padded by Record
      {std::string("9:999/9\0\0\0\0\0\0\0\0", 15), false},
      {" 9:999/9       ", false},
      {"9:999/90       ", false},
      {"1:234/5        ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkedForDeletion(Decoded(Record(c.node))), c.marked);
}

// A comma or a quote puts the CSV field in quotes, and an inner quote is doubled; a backslash
// needs nothing there. JSON puts a backslash before quotes and backslashes. CSV lines end in CRLF,
// JSON lines in LF alone.
TEST(ComposeExportTest, QuotesAndEscapesTheNode) {
  struct Case {
    std::string node;
    const char* csv_field;
    const char* json_string;
  };
  const Case cases[] = {
      {"1:234/5", "1:234/5", "\"1:234/5\""},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"<&>'", "<&>'", "\"<&>'\""},
  };
  for (const Case& c : cases) {
    const std::vector<StatRecord> records = {Decoded(Record(c.node, 1, 1, 1, 1))};
    EXPECT_EQ(ComposeExport(records, ExportFormat::kCsv),
              "node,current_minutes,periods,total_minutes,average_minutes,"
              "marked_for_deletion\r\n" +
                  std::string(c.csv_field) + ",1,1,1,1,false\r\n");
    EXPECT_EQ(ComposeExport(records, ExportFormat::kJson),
              "[\n  {\"node\": " + std::string(c.json_string) +
                  ", \"current_minutes\": 1, \"periods\": 1, \"total_minutes\": 1, "
                  "\"average_minutes\": 1, \"marked_for_deletion\": false}\n]\n");
  }
}

TEST(ComposeExportTest, NoRecordsGiveTheEmptyTable) {
  EXPECT_EQ(ComposeExport({}, ExportFormat::kCsv),
            "node,current_minutes,periods,total_minutes,average_minutes,marked_for_deletion\r\n");
  EXPECT_EQ(ComposeExport({}, ExportFormat::kJson), "[]\n");
}

class ExportStatisticsTest : public testing::InTempDirTest {
 protected:
  // Runs the export road into a file; returns its exit code and leaves the text in `out_`.
  int Export(ExportFormat format) {
    const std::string path = dir_.File("out");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    std::FILE* errors = std::tmpfile();
    const int code = ExportStatistics(format, fd, errors);
    close(fd);
    // A stream just written must be repositioned before it is read. The fgets below then takes the
    // first line only, so err_ never holds more than that.
    std::rewind(errors);
    char line[256] = {};
    err_ = std::fgets(line, sizeof line, errors) != nullptr ? line : "";
    std::fclose(errors);
    out_ = testing::ReadFileBytes(path);
    return code;
  }
  std::string out_;
  std::string err_;
};

// The four bytes of "torn" are too few for a record and are dropped without an error. 2:2/2 stays
// ahead of 1:1/1, so the export must not sort.
TEST_F(ExportStatisticsTest, WritesEveryWholeRecordInFileOrder) {
  WriteStats(Record("2:2/2", 1, 1, 1, 1) + Record("1:1/1", 2, 2, 4, 2) + "torn");
  EXPECT_EQ(Export(ExportFormat::kCsv), 0);
  EXPECT_EQ(out_,
            "node,current_minutes,periods,total_minutes,average_minutes,marked_for_deletion\r\n"
            "2:2/2,1,1,1,1,false\r\n"
            "1:1/1,2,2,4,2,false\r\n");
  EXPECT_EQ(err_, "");
}

// The reader of the output still gets a well-formed empty document next to exit code 1 and the
// message, and looking for the file must not create it.
TEST_F(ExportStatisticsTest, MissingFileGivesTheEmptyTableAndOne) {
  EXPECT_EQ(Export(ExportFormat::kJson), 1);
  EXPECT_EQ(out_, "[]\n");
  EXPECT_EQ(err_, "kavrint: cannot open file KVRTSTAT.DAT: No such file or directory\n");
  EXPECT_FALSE(dir_.Exists(kStatsFileName));
}

TEST_F(ExportStatisticsTest, OutputThatCannotBeWrittenEndsInTheTrap) {
  WriteStats(Record("1:1/1"));
  // On Linux /dev/full opens normally but fails each write with ENOSPC, so the error arises inside
  // ExportStatistics and not in open.
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  try {
    ExportStatistics(ExportFormat::kCsv, fd, stderr);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot write standard output: No space left on device");
  }
  close(fd);
}

}  // namespace
}  // namespace kavrint
