// The log scan of a processing run: every listed mailer log is read, and each session
// summary line of a real node becomes one line of the session temp file.
#ifndef KAVRINT_INTAKE_LOG_SCANNER_H_
#define KAVRINT_INTAKE_LOG_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {
struct ScannedSessions;
}

namespace kavrint {

// The session temp file, in the current directory.
inline constexpr char kSessionFileName[] = "KVRT.$$$";

// Greets the sysop, creates "KVRT.$$$" empty and reads every log of state.logs (entries
// 0 to LastLogIndex, opened by their typed names) into it, one SessionLine per session.
// A log that is missing gets " (Not Found)" appended to its entry and is skipped. Sets
// state.SessionCount, state.LogPeriodStart (first "BINK begin," of the run),
// state.LogPeriodEnd (last "BINK end,"), state.options.BeginSeen and
// state.options.DataFound (a session line was written). The screen shows the greeting, a
// "From Logfile: " line per log read and the turning progress mark. Throws FatalError
// when the temp file cannot be created or written, or a log cannot be opened or read.
void ScanLogs(AppState& state, console::Console& console);

// The same, reading the logs in blocks of `block_size` bytes (tests cross block ends).
void ScanLogs(AppState& state, console::Console& console, size_t block_size);

// The same, handing the session lines to the tally in `scanned`, grouped as they were
// found. When every line fits the groups, "KVRT.$$$" is left empty (the tally writes
// them there, sorted); otherwise they are written into it and `scanned` is left
// empty.
void ScanLogs(AppState& state, console::Console& console, ScannedSessions* scanned);
void ScanLogs(AppState& state, console::Console& console, size_t block_size,
              ScannedSessions* scanned);

// The threads that the scan and the tally use: the processors this process may run on,
// at most 12. The files written never depend on it.
unsigned ScanThreadCount();

// The turning mark drawn after every log line: the counter runs 1 to 5 and on from log
// to log; at 1 to 4 " |", " / ", " - " or " \ " is written at column 48 of row 5 + the
// log's index in the list, followed by a line break; at 5 it goes back to 0 and nothing
// is drawn. With `draw` false the mark is written as blanks of the same length.
class ProgressMark {
 public:
  // Advances by `lines` lines at once. The screen ends exactly as after `lines` single
  // steps, but at most five are carried out.
  void Advance(uint64_t lines, int log_index, console::Screen& screen, bool draw);
  int counter() const { return counter_; }

 private:
  void Step(int log_index, console::Screen& screen, bool draw);
  int counter_ = 0;
};

// What one log line holds for the scan: each of the three tags counts when it begins at
// column 19 or later (letter case significant).
struct LineTags {
  bool begin = false;    // "BINK begin,"
  bool end = false;      // "BINK end,"
  bool seconds = false;  // "Seconds:"
};
LineTags FindTags(std::string_view line);

// For a summary line (one with "Seconds:"): appends its SessionLine to `out` and returns
// true, or returns false for the excluded nodes "0/0", "1:0/0" and "BBS". The node is the
// text after the last blank ("Unknown" without a blank), cut before its first "@" and
// then to 15 characters; the seconds are TextToInteger of the line from column 33.
bool AppendSessionLine(std::string_view line, std::string* out);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LOG_SCANNER_H_
