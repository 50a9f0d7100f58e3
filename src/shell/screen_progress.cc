#include "shell/screen_progress.h"

#include <string>

#include "base/version.h"

namespace kavrint {
namespace {

constexpr std::string_view kIndent = "          ";  // 10 blanks

constexpr std::string_view kMarks[] = {" |", " / ", " - ", " \\ "};
constexpr int kMarkColumn = 48;
constexpr int kWidestMark = 3;

void ShowGreeting(console::Screen& screen) {
  screen.WriteLine("Hello SysOp!");
  screen.WriteLine();
  screen.WriteLine(std::string(kIndent) + "I am " + std::string(kVersionText));
  screen.WriteLine(std::string(kIndent) + "Give me your data please.");
}

}  // namespace

void ProgressMark::PlaceBehindLine(const console::Screen& screen, int line_columns) {
  row_ = 0;
  if (line_columns < kMarkColumn) return;
  // A long name (an absolute path) is not written over: the mark's own leading blank
  // keeps it apart. A mark that does not fit behind it goes to the next row.
  row_ = screen.cursor_row();
  col_ = screen.cursor_col();
  if (col_ + kWidestMark - 1 > console::kCols) {
    if (row_ < console::kRows) {
      ++row_;
      col_ = 1;
    } else {
      col_ = console::kCols - kWidestMark + 1;
    }
  }
}

void ProgressMark::Step(int log_index, console::Screen& screen, bool draw) {
  if (++counter_ == 5) {
    counter_ = 0;
    return;
  }
  if (row_ == 0) {
    screen.SetCursor(5 + log_index, kMarkColumn);
  } else {
    screen.SetCursor(row_, col_);
  }
  // Plain mode writes no mark: blanks standing for it would cut into a long name in a
  // mailed transcript. Its line break is kept, so that what follows stands where it would.
  screen.WriteLine(draw ? kMarks[counter_ - 1] : std::string_view());
  // On the bottom row the line break scrolled the mark's row up.
  if (row_ == console::kRows) --row_;
}

void ProgressMark::Advance(uint64_t lines, int log_index, console::Screen& screen, bool draw) {
  // Each step writes the same cells of one row and leaves the cursor below it; any five
  // steps in a row write every mark once, so the last five give the same screen as all.
  if (lines > 5) {
    counter_ = static_cast<int>((static_cast<uint64_t>(counter_) + (lines - 5)) % 5);
    lines = 5;
  }
  for (uint64_t i = 0; i < lines; ++i) Step(log_index, screen, draw);
}

void ScreenProgress::StageReached(RunStage stage) {
  console::Screen& screen = console_.screen();
  switch (stage) {
    case RunStage::kScan:
      ShowGreeting(screen);
      break;
    case RunStage::kTally:
      screen.WriteLine();  // shown with the next message
      return;
    case RunStage::kTallyWrite:
      screen.WriteLine(std::string(kIndent) + "Processing.....");
      break;
    case RunStage::kStatsCreated:
      screen.WriteLine(std::string(kIndent) + "Creating data file: KVRTSTAT.DAT");
      break;
    case RunStage::kStatsUpdated:
      screen.WriteLine(std::string(kIndent) + "Updating data file: KVRTSTAT.DAT");
      break;
  }
  console_.Refresh();
}

void ScreenProgress::LogStarted(int, std::string_view entry) {
  std::string from(kIndent);
  from += "From Logfile: ";
  from += entry;
  console::Screen& screen = console_.screen();
  const int line_columns = screen.cursor_col() - 1 + static_cast<int>(from.size());
  screen.Write(from);
  mark_.PlaceBehindLine(screen, line_columns);
  console_.Refresh();
}

void ScreenProgress::LinesRead(int index, uint64_t lines) {
  mark_.Advance(lines, index, console_.screen(), console_.draws_progress_marks());
  console_.Refresh();
}

}  // namespace kavrint
