// The progress of a processing run shown on the screen: the greeting, a "From Logfile: "
// line per log read with its turning mark, and the tally's and the merge's messages.
#ifndef KAVRINT_SHELL_SCREEN_PROGRESS_H_
#define KAVRINT_SHELL_SCREEN_PROGRESS_H_

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "intake/run_progress.h"

namespace kavrint {

// The turning mark drawn after every log line: the counter runs 1 to 5 and on from log
// to log; at 1 to 4 " |", " / ", " - " or " \ " is written at column 48 of row 5 + the
// log's index in the list, followed by a line break; at 5 it goes back to 0 and nothing
// is drawn. A log whose "From Logfile: " line is longer than 47 columns has its mark
// right behind the line's end instead (see PlaceBehindLine). With `draw` false (plain
// mode) no mark is written, but the cursor moves as the mark's line break moves it.
class ProgressMark {
 public:
  // Sets where the marks of the log that comes next stand. REQUIRES: its "From Logfile: "
  // line, `line_columns` columns from column 1, was just written, so the cursor stands
  // behind it.
  void PlaceBehindLine(const console::Screen& screen, int line_columns);
  // Advances by `lines` lines at once. The screen ends exactly as after `lines` single
  // steps, but at most five are carried out.
  void Advance(uint64_t lines, int log_index, console::Screen& screen, bool draw);
  int counter() const { return counter_; }

 private:
  void Step(int log_index, console::Screen& screen, bool draw);
  int counter_ = 0;
  int row_ = 0;  // where the marks stand when behind a long line; 0: the usual place
  int col_ = 0;
};

// On the screen:
// - kScan: "Hello SysOp!", an empty line, 10 blanks and "I am " with the version text,
//   10 blanks and "Give me your data please.";
// - a log started: 10 blanks, "From Logfile: " and its entry, no line end;
// - lines read: the turning mark (ProgressMark);
// - kTally: a line end; kTallyWrite: 10 blanks and "Processing.....";
// - kStatsCreated, kStatsUpdated: 10 blanks and "Creating data file: KVRTSTAT.DAT" or
//   "Updating data file: KVRTSTAT.DAT".
class ScreenProgress final : public RunProgress {
 public:
  explicit ScreenProgress(console::Console& console) : console_(console) {}
  void StageReached(RunStage stage) override;
  void LogStarted(int index, std::string_view entry) override;
  void LinesRead(int index, uint64_t lines) override;

 private:
  console::Console& console_;
  ProgressMark mark_;
};

}  // namespace kavrint

#endif  // KAVRINT_SHELL_SCREEN_PROGRESS_H_
