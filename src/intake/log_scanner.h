// The log scan of a processing run: every listed mailer log is read, and each session
// summary line of a real node becomes one line of the session temp file.
#ifndef KAVRINT_INTAKE_LOG_SCANNER_H_
#define KAVRINT_INTAKE_LOG_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_count.h"
#include "console/console.h"
#include "intake/file_exists.h"
#include "intake/line_reader.h"
#include "intake/log_resume.h"
#include "intake/run_options.h"
#include "intake/session_groups.h"
#include "intake/session_line.h"

namespace kavrint {

struct ScanSettings {
  // The logs are read in blocks of this many bytes (tests cross block ends).
  size_t block_size = LogReader::kDefaultBlockSize;
  // The session lines go to the tally in ScanResult::sessions, grouped as they were
  // found, and when every line fits the groups "KVRT.$$$" is left empty (the tally writes
  // them there, sorted). When false, or when a line does not fit, they are written into
  // "KVRT.$$$" as text, in the order found, and ScanResult::sessions is left empty.
  bool hand_groups_to_tally = true;
  // A thread that has read its stretches of a large log takes the back half of the
  // unread bytes of the slowest other one, where at least this many are unread.
  uint64_t least_to_split = uint64_t{4} << 20;
  // With a tracker, each log is read where it plans (with "-NEW", from where the last
  // run stopped) and what was read is recorded in it; without, every log is read whole.
  ReadTracker* tracker = nullptr;
};

// What the scan found besides the session lines.
struct ScanResult {
  int64_t SessionCount = 0;  // session lines of this run
  // The time stamps of the first "BINK begin," and the last "BINK end," of the run;
  // where there is no such line, of the run's first or last binkd line.
  std::string LogPeriodStart;
  std::string LogPeriodEnd;
  bool MailerLogPeriod = false;     // a binkd line gave one of them
  ScannedSessions sessions;         // see ScanSettings::hand_groups_to_tally
  std::vector<MissingLog> missing;  // the listed logs skipped as missing, in list order
  // The logs read whole that held no session line of a form the scan reads (a
  // BinkleyTerm summary line, a binkd line), in list order: a log of another mailer.
  std::vector<std::string> without_sessions;
};

// Greets the sysop, creates "KVRT.$$$" empty and reads every log of `logs` (entries 0 to
// LastLogIndex, opened by their typed names), one SessionLine per session: per summary
// line of a BinkleyTerm log, and per binkd session, paired from its start line to its
// done line across stretches and logs in list order (binkd_log.h). A log that
// LogLookupFailure finds missing gets " (Not Found)" appended to its entry, is noted in
// ScanResult::missing with the cause, and is skipped. Sets
// options.BeginSeen (a "BINK begin," was taken) and options.DataFound (a session line was
// written). The screen shows the greeting, a "From Logfile: " line per log read and the
// turning progress mark. Throws FatalError when the temp file cannot be created or
// written, or a log cannot be opened or read.
ScanResult ScanLogs(LogList& logs, RunOptions& options, console::Console& console,
                    const ScanSettings& settings = {});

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

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LOG_SCANNER_H_
