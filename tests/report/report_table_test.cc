/*
 * Checks the table of the report: single rows, totals, head, body and the list of logs.
 * WriteReportRow serves as the yardstick, since the body composes its rows another way, in runs on
 * several threads, and must still give the same bytes in report order. Sums are compared exactly,
 * so the order of the float additions matters as well. The last test holds FigureText against the
 * slower path through NumberText and FormatPicture.
 */
#include "report/report_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "base/file_commit.h"
#include "report/picture.h"
#include "report/report_writer.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "tally/number_text.h"

namespace kavrint {
namespace {

StatRecord Record(const std::string& node, float current, int16_t periods, float total,
                  float average) {
  return MakeStatRecord(node, current, periods, total, average);
}

// Composes one row on its own, as the reference for the body tests. With plain set the frame is
// drawn in ASCII, otherwise with the CP437 line characters.
std::string Row(const StatRecord& record, bool plain = true) {
  StringSink sink;
  ReportWriter writer(sink);
  WriteReportRow(record, MakeFrameLines(plain), writer);
  return sink.text();
}

TEST(ReportTableTest, RowColumns) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The row shows the stored figures and does not work out the average again: a total of -3.25
  // over -1 periods stands beside an average of -1e9. That average is too wide, so its sign is
  // lost behind the %.
  const struct {
    StatRecord record;
    std::string row;
  } cases[] = {
      {Record("1:234/5", 1.5f, 3, 6, 2),
       "   | 1:234/5                 1.5         3            6.0           2.0   |\r\n"},
      {Record("2:2444/1101", 0, 1, 1.65f, 1.65f),
       "   | 2:2444/1101             0.0         1            1.7           1.7   |\r\n"},
      {Record("123456789012345", 12345.6f, 10000, 12345678, 9999.96f),
       "   | 123456789012345      %345.6      %000     12345680.0        %000.0   |\r\n"},
      {Record("9:9/9", -0.04f, -1, -3.25f, -1e9f),
       "   | 9:9/9                  -0.0        -1           -3.3        %000.0   |\r\n"},
      {Record("7:7/7", nan, -32768, inf, -inf),
       "   | 7:7/7                   NaN      %768            Inf          -Inf   |\r\n"},
  };
  for (const auto& c : cases) {
    std::string row = Row(c.record);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(row.size(), 77u);  // the bar in column 75, then CR LF
  }
}

TEST(ReportTableTest, RowKeepsTheStoredNodeBytes) {
  StatRecord r = Record("", 0, 1, 0, 0);
  // This byte is also the bar of the CP437 frame. Offset 3 of the row is the frame's own bar, and
  // the 15 node bytes begin at offset 5 and are passed on as they are, blanks in the middle
  // included.
  r.Node[0] = '\xB3';
  r.Node[14] = 'z';
  std::string row = Row(r, false);
  EXPECT_EQ(row.substr(3, 1), "\xB3");
  EXPECT_EQ(row.substr(5, 15), "\xB3" + std::string(13, ' ') + "z");
}

TEST(ReportTableTest, TotalsRoundEveryAdditionAndGuardTheAverage) {
  ReportTotals totals;
  for (int i = 0; i < 10; ++i) totals.Add(Record("n", 0.1f, 1, 0.1f, 0.1f));
  totals.Finish();
  float sum = 0;
  // 0.1f is not exactly a tenth, and ten rounded additions end slightly above 1. The loop repeats
  // the same single precision steps, so a sum kept in double or formed as 10 * 0.1f could fail the
  // exact comparison.
  for (int i = 0; i < 10; ++i) sum = sum + 0.1f;
  EXPECT_EQ(totals.CurrentMinutes, sum);
  EXPECT_EQ(totals.TotalMinutes, sum);
  EXPECT_EQ(totals.Periods, 10);
  EXPECT_EQ(totals.AverageMinutes, sum / 10.0f);

  const struct {
    float total;
    int16_t periods;
  } zero_average[] = {
      {0, 5}, {5, 0}, {-1, 5}, {5, -5}, {std::numeric_limits<float>::quiet_NaN(), 5}};
  for (const auto& c : zero_average) {
    ReportTotals t;
    t.Add(Record("n", 0, c.periods, c.total, 0));
    t.Finish();
    EXPECT_EQ(t.AverageMinutes, 0.0f) << c.total << " / " << c.periods;
  }
}

TEST(ReportTableTest, BodyInReportOrderWithTotalsAndLogs) {
  std::vector<StatRecord> records = {Record("2:1/1", 1.5f, 2, 3, 1.5f),
                                     Record("1:1/1", 0, 4, 10, 2.5f)};
  LogList logs;
  logs.entries[0] = "A.LOG";
  logs.entries[1] = "B.LOG (Not Found)";
  logs.LastLogIndex = 1;
  StringSink sink;
  ReportWriter writer(sink);
  // Order holds record numbers counted from 1, so {2, 1} writes the second record first. The
  // totals are 3 + 10 minutes over 2 + 4 periods, and 13 / 6 shows as 2.2.
  ReportTotals totals = WriteTableBody(records, {2, 1}, MakeFrameLines(true), logs, writer);
  EXPECT_EQ(totals.Periods, 6);
  EXPECT_EQ(totals.AverageMinutes, 13.0f / 6.0f);
  const std::vector<std::string> want = {
      "   | 1:1/1                   0.0         4           10.0           2.5   |",
      "   | 2:1/1                   1.5         2            3.0           1.5   |",
      "   +----------------------------------------------------------------------+",
      "   |   TOTALS                1.5         6           13.0           2.2   |",
      "   +======================================================================+",
      "   Processed logs:",
      "   A.LOG",
      "   B.LOG (Not Found)",
  };
  EXPECT_EQ(testing::CrLfLines(sink.text()), want);
}

TEST(ReportTableTest, ManyRowsComeInReportOrder) {
  // Enough rows that they are composed in runs on several threads.
  std::vector<StatRecord> records;
  std::vector<int64_t> order;
  std::string want;
  for (int i = 0; i < 5000; ++i) {
    const float f = static_cast<float>(i);
    records.push_back(Record("1:" + std::to_string(i) + "/1", f * 0.5f,
                             static_cast<int16_t>(i % 90 + 1), f * 1.25f, f * 0.25f));
  }
  for (int i = 0; i < 5000; ++i) {
    // 2999 shares no factor with 5000, so the products modulo 5000 meet each record once, in a
    // scattered order. The + 1 turns the index into a record number.
    order.push_back((i * 2999) % 5000 + 1);
    want += Row(records[static_cast<size_t>(order.back() - 1)]);
  }
  LogList logs;
  StringSink sink;
  ReportWriter writer(sink);
  WriteTableBody(records, order, MakeFrameLines(true), logs, writer);
  EXPECT_TRUE(sink.text().starts_with(want));
  // After the rows come a rule, the TOTALS line and the closing rule. The LogList is left at its
  // defaults, so no list of logs follows.
  EXPECT_EQ(testing::CrLfLines(sink.text()).size(), 5000u + 3);
}

// The rows of the table body are the rows WriteReportRow makes, in both frames, for
// figures of every kind (the body puts them into a row made once).
TEST(ReportTableTest, BodyRowsAreTheRowsOfWriteReportRow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Besides damaged figures these include an empty node, a negative zero, a value too small to
  // show and node bytes above 127. Such rows would reveal characters left over from the row before
  // when a row is reused.
  std::vector<StatRecord> records = {
      Record("1:234/5", 1.5f, 3, 6, 2),
      Record("2:2444/1101", 0, 1, 1.65f, 1.65f),
      Record("123456789012345", 12345.6f, 10000, 12345678, 9999.96f),
      Record("9:9/9", -0.04f, -1, -3.25f, -1e9f),
      Record("7:7/7", nan, -32768, inf, -inf),
      Record("", 1e-30f, 0, 3.4e38f, -0.0f),
      Record("\xB3\xC4z", 0.05f, 32767, 0.95f, 99.95f),
  };
  std::vector<int64_t> order;
  // Runs backwards, so that the records are not simply taken as they lie in the vector.
  for (size_t i = records.size(); i > 0; --i) order.push_back(static_cast<int64_t>(i));
  for (bool plain : {true, false}) {
    std::string want;
    for (int64_t number : order) want += Row(records[static_cast<size_t>(number - 1)], plain);
    StringSink sink;
    ReportWriter writer(sink);
    WriteTableBody(records, order, MakeFrameLines(plain), LogList{}, writer);
    // Compares just the leading part, because the totals follow the rows in the sink.
    EXPECT_EQ(sink.text().substr(0, want.size()), want) << plain;
  }
}

// Rows enough for several pieces (each composed while the one before is written): every
// row in order, the totals summed in order.
TEST(ReportTableTest, ManyPiecesComeInReportOrder) {
  constexpr int kRows = 150000;
  std::vector<StatRecord> records;
  std::vector<int64_t> order;
  std::string want;
  // Fed in report order, row by row. Float addition depends on its order, so subtotals made per
  // piece and then added up could differ in the last bits from these sums.
  ReportTotals sums;
  for (int i = 0; i < kRows; ++i) {
    const float f = static_cast<float>(i % 977);
    // Periods run from 0 to 49, and over 150000 rows they add up to 3675000, far beyond the
    // int16_t that a single record holds.
    records.push_back(Record("2:" + std::to_string(i), f * 0.3f, static_cast<int16_t>(i % 50),
                             f * 7.1f, f * 0.7f));
  }
  for (int i = 0; i < kRows; ++i) {
    // 7919 is a prime that does not divide 150000, so each record is used exactly once.
    order.push_back((int64_t{i} * 7919) % kRows + 1);
    const StatRecord& record = records[static_cast<size_t>(order.back() - 1)];
    want += Row(record);
    sums.Add(record);
  }
  sums.Finish();
  StringSink sink;
  ReportWriter writer(sink);
  const ReportTotals totals =
      WriteTableBody(records, order, MakeFrameLines(true), LogList{}, writer);
  EXPECT_TRUE(sink.text().starts_with(want));
  EXPECT_EQ(testing::CrLfLines(sink.text()).size(), size_t{kRows} + 3);
  EXPECT_EQ(totals.CurrentMinutes, sums.CurrentMinutes);
  EXPECT_EQ(totals.Periods, sums.Periods);
  EXPECT_EQ(totals.TotalMinutes, sums.TotalMinutes);
  EXPECT_EQ(totals.AverageMinutes, sums.AverageMinutes);
}

// Into a staged file, the rows are written into their places by the threads that
// compose them: the file holds the same bytes as the text composed in memory, in both
// frames, with what comes before and after the rows in place.
TEST(ReportTableTest, RowsWrittenIntoTheirPlacesInAFileAreTheTextInMemory) {
  std::vector<StatRecord> records;
  std::vector<int64_t> order;
  for (int i = 0; i < 40000; ++i) {
    const float f = static_cast<float>(i % 613);
    // The nodes differ in length and the periods run from -5 to 294, but the rows keep one width.
    // That is what allows the place of a row in the file to be known before the rows ahead of it
    // are written.
    records.push_back(Record("3:" + std::to_string(i * 7) + "/" + std::to_string(i % 11), f * 0.2f,
                             static_cast<int16_t>(i % 300 - 5), f * 3.3f, f * 0.9f));
    order.push_back((int64_t{i} * 15013) % 40000 + 1);
  }
  LogList logs;
  logs.entries[0] = "A.LOG";
  logs.entries[1] = "B.LOG";
  logs.LastLogIndex = 1;
  testing::TempDir dir;
  for (bool plain : {true, false}) {
    StringSink memory;
    ReportWriter in_memory(memory);
    // The head goes first so that the rows start some way into the output; places counted from the
    // start of the file instead of from the text already written would show up here.
    WriteTableHead(MakeFrameLines(plain), in_memory);
    const ReportTotals want =
        WriteTableBody(records, order, MakeFrameLines(plain), logs, in_memory);
    const std::string path = dir.File(plain ? "plain.txt" : "cp437.txt");
    {
      // Declared before the sink, so it is destroyed after it and the staged file outlives the
      // sink that writes to it.
      FileCommit commit;
      StagedSink sink(commit.Stage(path));
      ReportWriter writer(sink);
      WriteTableHead(MakeFrameLines(plain), writer);
      const ReportTotals got = WriteTableBody(records, order, MakeFrameLines(plain), logs, writer);
      EXPECT_EQ(got.TotalMinutes, want.TotalMinutes);
      EXPECT_EQ(got.Periods, want.Periods);
      // The totals and the log list may still be held in the sink, so it is flushed before Commit
      // puts the staged file in place under its path.
      sink.Flush();
      commit.Commit();
    }
    // A plain truth test instead of EXPECT_EQ keeps a failure from printing both texts, which hold
    // 40000 rows of 77 bytes, some 3 MB each.
    EXPECT_TRUE(testing::ReadFileBytes(path) == memory.text()) << plain;
  }
}

TEST(ReportTableTest, AllZeroTotalsAndOneLog) {
  std::vector<StatRecord> records = {Record("1:1/1", 0, 1, 0, 0)};
  LogList logs;
  logs.entries[0] = "A.LOG";
  StringSink sink;
  ReportWriter writer(sink);
  WriteTableBody(records, {1}, MakeFrameLines(true), logs, writer);
  std::vector<std::string> lines = testing::CrLfLines(sink.text());
  // One row, a rule, the totals and the closing rule: a single log is not listed under the table,
  // unlike the two logs of the body test above.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            "   |   TOTALS                0.0         1            0.0           0.0   |");
}

TEST(ReportTableTest, HeadAndNoDataBody) {
  StringSink sink;
  ReportWriter writer(sink);
  WriteTableHead(MakeFrameLines(true), writer);
  // The head already ends with the rule under the column names, so this body adds just the message
  // and the closing rule.
  WriteNoDataBody(MakeFrameLines(true), writer);
  const std::vector<std::string> want = {
      "   +----------------------------------------------------------------------+",
      "   | |||||||||||||||||||| | - Kavrintsessionledger - | |||||||||||||||||| |",
      "   +======================+==========================+====================+",
      "   |                 |   Current  |    Total  |     Total   |   Average   |",
      "   | Zone:Net/Node   |  Log Time  |  Periods  |   Minutes   |   Minutes   |",
      "   |                 |   Minutes  |   Logged  |    Logged   |    Logged   |",
      "   +=================+============+===========+=============+=============+",
      "   |         No data in the Logfile(s) to process for this report.        |",
      "   +======================================================================+",
  };
  EXPECT_EQ(testing::CrLfLines(sink.text()), want);
}

// The figures made without texts equal those of the picture of the number text, for
// singles of every kind (random bit patterns, and the usual minutes) and integers.
TEST(FigureTextTest, EqualsThePictureOfTheNumberText) {
  // The seed is fixed and the standard prescribes the sequence of mt19937, so a failing value
  // turns up again on the next run.
  std::mt19937 random(1414);
  const char* const pictures[] = {kMinutesPicture,      kPeriodsPicture, kTotalPicture,
                                  kPeriodsTotalPicture, "#.###",         ""};
  // Mostly values on either side of a change: 0.05 rounds up and 0.049999 down, while 9999.95 and
  // 99999.95 gain a digit by the carry.
  std::vector<float> values = {0.0f,
                               -0.0f,
                               0.05f,
                               0.049999f,
                               0.95f,
                               9999.95f,
                               99999.95f,
                               -0.04f,
                               1.5f,
                               4.5f,
                               1e-8f,
                               3.4e38f,
                               1e7f,
                               12345678.0f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min()};
  for (int i = 0; i < 100000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(random());
    float v;
    // Copying the bits reaches floats that arithmetic seldom yields, such as NaNs with odd
    // payloads and denormals, without breaking the aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
    // Whole seconds turned into minutes, up to about 33333. The next line makes tenths plus 0.05,
    // which lie right where rounding to one decimal tips over.
    values.push_back(static_cast<float>(random() % 2000000) / 60.0f);
    values.push_back(static_cast<float>(random() % 100000) / 10.0f + 0.05f);
  }
  for (const char* picture : pictures) {
    for (float v : values) {
      // ASSERT stops at the first difference; with about 300000 values for each of six pictures,
      // EXPECT could flood the log.
      ASSERT_EQ(FigureText(v, picture), FormatPicture(NumberText(v), picture))
          << v << " in " << picture;
    }
    // The smallest int64_t has no positive counterpart, so code that makes its digits by plain
    // negation would overflow.
    for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{32767}, int64_t{-32768}, int64_t{99999},
                      int64_t{1} << 40, std::numeric_limits<int64_t>::min()}) {
      ASSERT_EQ(FigureText(n, picture), FormatPicture(NumberText(n), picture)) << n;
    }
  }
}

}  // namespace
}  // namespace kavrint
