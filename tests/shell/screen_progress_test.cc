/*
 * Checks the text, marks and cursor that a scan leaves on an 80-column screen. The fixture runs
 * ScanLogs over small files with a ScreenProgress bound to an in-memory console, and its tests
 * then read the rows back. The stage test calls StageReached directly, and the ProgressMark tests
 * drive the turning mark on a bare Screen, with no logs. Two tests compare work done in one go
 * with the same work in small steps, since both have to end on the same screen.
 */
#include "shell/screen_progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "intake/log_scanner.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

// The scan shown through ScreenProgress on an in-memory console, in a temporary current
// directory.
class ScreenProgressTest : public testing::InTempDirTest {
 protected:
  static constexpr const char* kMissing = "\x01missing";
  // Logs in list order; a log whose content is kMissing is not created.
  void Scan(const std::vector<std::pair<std::string, std::string>>& logs,
            size_t block_size = size_t{1} << 20) {
    // A new console for each call gives a blank screen, so a test may scan twice. It is a member
    // because Row reads it after `progress` has gone.
    console_ = console::Console::InMemory();
    ScreenProgress progress(*console_);
    LogList list;
    for (size_t i = 0; i < logs.size(); ++i) {
      list.entries[i] = list.paths[i] = logs[i].first;
      if (logs[i].second != kMissing) dir_.Write(logs[i].first, logs[i].second);
    }
    list.LastLogIndex = static_cast<int>(logs.size()) - 1;
    ScanLogs(list, progress, {.block_size = block_size, .hand_groups_to_tally = false});
  }
  std::string Row(int row) const { return console_->screen().RowTextTrimmed(row); }
  std::unique_ptr<console::Console> console_;
};

TEST_F(ScreenProgressTest, ScreenShowsTheGreetingTheLogsAndTheirMarks) {
  // A: 3 lines (marks 1 to 3); B missing; C: 2 lines (mark 4, then the fifth draws none).
  Scan({{"A.LOG", "x\r\ny\r\nz\r\n"}, {"B.LOG", kMissing}, {"C.LOG", "x\r\ny"}});
  EXPECT_EQ(Row(1), "Hello SysOp!");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "          I am Kavrint Version .04");
  EXPECT_EQ(Row(4), "          Give me your data please.");
  // The line is 10 + 14 + 5 = 29 columns and 18 blanks fill it to 47, so the mark's leading blank
  // is in column 48 and its character in column 49.
  EXPECT_EQ(Row(5), "          From Logfile: A.LOG" + std::string(18, ' ') + " -");
  EXPECT_EQ(Row(6), "          From Logfile: C.LOG");
  // The step count carries over from A: C's first line is step 4, and its last line counts
  // although no line end follows it.
  EXPECT_EQ(Row(7), std::string(47, ' ') + " \\");  // one row below its log's line
  EXPECT_EQ(console_->screen().cursor_row(), 8);
  EXPECT_EQ(console_->screen().cursor_col(), 1);
}

TEST_F(ScreenProgressTest, EmptyEntryAndEmptyLogShowNoMark) {
  // An empty log draws no mark, so the next log's line continues the same row.
  Scan({{"A.LOG", ""}, {"", kMissing}, {"B.LOG", ""}});
  EXPECT_EQ(Row(5), "          From Logfile: A.LOG          From Logfile: B.LOG");
}

TEST_F(ScreenProgressTest, ManyLinesInOneBlockEndAsLineByLine) {
  std::string log;
  for (int i = 0; i < 1003; ++i)
    log += i % 10 == 0 ? "* 21 Dec 20:05:09 BINK Seconds: 5\r\n" : "x\r\n";
  Scan({{"A.LOG", log}}, size_t{1} << 20);
  std::vector<std::string> one_block;
  for (int r = 1; r <= 25; ++r) one_block.push_back(Row(r));
  // Blocks of one byte split every line, and every CR LF pair, over several blocks.
  Scan({{"A.LOG", log}}, 1);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), one_block[static_cast<size_t>(r - 1)]) << r;
  EXPECT_EQ(Row(5), "          From Logfile: A.LOG" + std::string(18, ' ') + " -");  // 1003 % 5 = 3
}

TEST(ScreenProgressStageTest, EachStageShowsItsLine) {
  struct Case {
    RunStage stage;
    std::vector<std::string> rows;  // rows 1 on, trimmed
  };
  const Case cases[] = {
      {RunStage::kScan,
       {"Hello SysOp!", "", "          I am Kavrint Version .04",
        "          Give me your data please."}},
      {RunStage::kTally, {""}},
      {RunStage::kTallyWrite, {"          Processing....."}},
      {RunStage::kStatsCreated, {"          Creating data file: KVRTSTAT.DAT"}},
      {RunStage::kStatsUpdated, {"          Updating data file: KVRTSTAT.DAT"}},
  };
  for (const Case& c : cases) {
    auto console = console::Console::InMemory();
    ScreenProgress progress(*console);
    progress.StageReached(c.stage);
    // The expected rows also fix the cursor: the four rows of kScan leave it on row 5, where the
    // first log line goes, and kTally's one empty row leaves it on row 2.
    const int rows = static_cast<int>(c.rows.size());
    for (int r = 1; r <= rows; ++r) {
      EXPECT_EQ(console->screen().RowTextTrimmed(r), c.rows[static_cast<size_t>(r - 1)]) << r;
    }
    EXPECT_EQ(console->screen().cursor_row(), rows + 1);
    EXPECT_EQ(console->screen().cursor_col(), 1);
  }
}

TEST(ProgressMarkTest, AdvancingByManyLinesEndsAsLineByLine) {
  for (int start = 0; start < 5; ++start) {
    // Up to 23 lines is four full turns of five steps and three more, so each start meets each
    // remainder.
    for (uint64_t lines = 0; lines < 24; ++lines) {
      for (bool draw : {true, false}) {
        console::Screen batch, single;
        ProgressMark batch_mark, single_mark;
        for (console::Screen* s : {&batch, &single}) {
          s->SetCursor(6, 1);
          s->Write("          From Logfile: " + std::string(40, 'N'));  // reaches past column 48
        }
        batch_mark.Advance(static_cast<uint64_t>(start), 1, batch, draw);
        single_mark.Advance(static_cast<uint64_t>(start), 1, single, draw);
        // For lines == 0 the batch mark still gets this call and the single one gets none, so zero
        // lines must leave counter, cursor and text as they were.
        batch_mark.Advance(lines, 1, batch, draw);
        for (uint64_t i = 0; i < lines; ++i) single_mark.Advance(1, 1, single, draw);
        EXPECT_EQ(batch_mark.counter(), single_mark.counter());
        EXPECT_EQ(batch.cursor_row(), single.cursor_row());
        EXPECT_EQ(batch.cursor_col(), single.cursor_col());
        for (int r = 1; r <= console::kRows; ++r) {
          EXPECT_EQ(batch.RowText(r), single.RowText(r)) << start << " " << lines << " " << r;
        }
      }
    }
  }
}

TEST(ProgressMarkTest, ALongLineKeepsItsNameWholeAndTheMarkGoesBehindIt) {
  struct Case {
    size_t name_length;  // the line is 24 + this many columns, from row 6, column 1
    int row;             // where the mark stands
    int col;
  };
  // The mark takes two columns and one more stays free behind it: a name of 53 makes 77 columns,
  // so the mark fills 78 and 79 and leaves 80. A name of 54 would need column 81, so the mark
  // starts the next row.
  const Case cases[] = {
      {23, 6, 48},  // 47 columns: the usual place
      {24, 6, 49},  // 48 columns: right behind the line, its leading blank between
      {40, 6, 65}, {53, 6, 78}, {54, 7, 1},  // no room for " / " behind it: the next row
      {56, 7, 1},                            // up to column 80
      {60, 7, 5},                            // wrapped: behind its end on the next row
  };
  for (const Case& c : cases) {
    for (bool draw : {true, false}) {
      SCOPED_TRACE(std::to_string(c.name_length) + (draw ? " drawn" : " plain"));
      console::Screen screen;
      const std::string line = "          From Logfile: " + std::string(c.name_length, 'N');
      screen.SetCursor(6, 1);
      screen.Write(line);
      ProgressMark mark;
      mark.PlaceBehindLine(screen, static_cast<int>(line.size()));
      // The second step must replace the first at the same place. Undrawn, the place stays blank
      // but the cursor moves all the same.
      for (const char* want : {" |", " /"}) {
        mark.Advance(1, 1, screen, draw);
        const std::string text = screen.RowText(6) + screen.RowText(7);
        EXPECT_EQ(text.substr(0, line.size()), line);  // the name whole
        // The offset into two joined rows of 80: row 7, column 5 gives 80 + 5 - 1 = 84, just
        // behind the 84 columns of the line with a name of 60.
        const size_t at = static_cast<size_t>((c.row - 6) * 80 + c.col - 1);
        EXPECT_EQ(text.substr(at, 2), draw ? want : "  ");
        EXPECT_EQ(screen.cursor_row(), c.row + 1);
        EXPECT_EQ(screen.cursor_col(), 1);
      }
    }
  }
}

TEST(ProgressMarkTest, BehindALineOnTheBottomRowTheScreenScrollsOnce) {
  console::Screen screen;
  const std::string line = "          From Logfile: " + std::string(40, 'N');
  screen.SetCursor(25, 1);
  screen.Write(line);
  ProgressMark mark;
  mark.PlaceBehindLine(screen, static_cast<int>(line.size()));
  mark.Advance(2, 0, screen, true);
  EXPECT_EQ(screen.RowTextTrimmed(24), line + " /");
  // A second scroll would have pushed the line up to this row.
  EXPECT_EQ(screen.RowTextTrimmed(23), "");
  EXPECT_EQ(screen.cursor_row(), 25);
}

TEST(ProgressMarkTest, TurnsOneStepPerLineAndRestsEveryFifth) {
  console::Screen screen;
  ProgressMark mark;
  // The fifth step draws nothing, so the fourth mark is still seen; the sixth begins the next turn
  // and leaves the counter at 6 % 5 = 1.
  const std::string marks[] = {" |", " /", " -", " \\", " \\", " |"};
  for (const std::string& expected : marks) {
    mark.Advance(1, 0, screen, true);
    EXPECT_EQ(screen.RowTextTrimmed(5), std::string(47, ' ') + expected);
  }
  EXPECT_EQ(mark.counter(), 1);
}

}  // namespace
}  // namespace kavrint
