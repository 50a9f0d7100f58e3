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
#include "intake/file_exists.h"
#include "intake/line_reader.h"
#include "intake/log_resume.h"
#include "intake/run_options.h"
#include "intake/run_progress.h"
#include "intake/session_facts.h"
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
  // ScanResult::left says which.
  bool hand_groups_to_tally = true;
  // A thread that has read its stretches of a large log takes the back half of the
  // unread bytes of the slowest other one, where at least this many are unread.
  uint64_t least_to_split = uint64_t{4} << 20;
  // With a tracker, each log is read where it plans (with "-NEW", from where the last
  // run stopped) and what was read is recorded in it; without, every log is read whole.
  ReadTracker* tracker = nullptr;
  // With a sink (a run with "-HIST"), each session's facts and each failed call are
  // collected for the history and handed to it log file by log file.
  FactsSink* facts = nullptr;
};

// Where the scan left the run's session lines for the tally.
enum class SessionsLeft {
  kNone,           // none was found: "KVRT.$$$" is empty and there is nothing to tally
  kGrouped,        // in ScanResult::sessions; "KVRT.$$$" is left empty for the tally to fill
  kInSessionFile,  // written into "KVRT.$$$" as text, in the order found
};

// What the scan found.
struct ScanResult {
  int64_t SessionCount = 0;  // session lines of this run
  bool BeginSeen = false;    // a "BINK begin," line was taken
  // The time stamps of the first "BINK begin," and the last "BINK end," of the run;
  // where there is no such line, of the run's first or last binkd line.
  std::string LogPeriodStart;
  std::string LogPeriodEnd;
  bool MailerLogPeriod = false;  // a binkd line gave one of them
  // The log list as the report shows it: " (Not Found)" appended to the entry of each
  // log skipped as missing.
  LogList logs;
  SessionsLeft left = SessionsLeft::kNone;
  ScannedSessions sessions;         // with SessionsLeft::kGrouped (see ScanSettings)
  std::vector<MissingLog> missing;  // the listed logs skipped as missing, in list order
  // The logs read whole that held no session line of a form the scan reads (a
  // BinkleyTerm summary line, a binkd line), in list order: a log of another mailer.
  std::vector<std::string> without_sessions;

  bool DataFound() const { return SessionCount > 0; }  // a session line was found
};

// Creates "KVRT.$$$" empty and reads every log of `logs` (entries 0 to LastLogIndex,
// opened by their typed names), one SessionLine per session: per summary line of a
// BinkleyTerm log, and per binkd session, paired from its start line to its done line
// across stretches and logs in list order (binkd_log.h). A log that LogLookupFailure
// finds missing is noted in ScanResult::missing with the cause, and is skipped.
// Reports to `progress`: RunStage::kScan first, then each log read as it starts and its
// lines as they are read. Throws FatalError when the temp file cannot be created or
// written, or a log cannot be opened or read.
ScanResult ScanLogs(const LogList& logs, RunProgress& progress, const ScanSettings& settings = {});

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LOG_SCANNER_H_
