#include "shell/processing_run.h"

#include <malloc.h>

#include <optional>

#include "base/file_commit.h"
#include "base/error.h"
#include "base/fixed_file.h"
#include "base/kept_file.h"
#include "base/free_memory.h"
#include "base/parallel.h"
#include "intake/log_resume.h"
#include "intake/log_scanner.h"
#include "intake/read_record.h"
#include "intake/run_start.h"
#include "report/html_report.h"
#include "report/run_end.h"
#include "shell/help.h"
#include "shell/run_lock.h"
#include "shell/run_record.h"
#include "tally/report_order.h"
#include "tally/session_tally.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

// Something other than a regular file at a fixed name (a directory, a FIFO, a device,
// a link in a temp file's place) is refused before anything is written, so such a run
// changes nothing. Whether each file may be written is checked where it is opened.
void RequireRegularRunFiles(const RunOptions& options) {
  ResolveKeptFile(kStatsFileName);
  ResolveKeptFile(kReportFileName);
  if (options.WriteHtmlPage) ResolveKeptFile(kHtmlReportFileName);
  ResolveKeptFile(kReadRecordFileName);
  RequireRegularFixedFile(kSessionFileName, kSessionFileName, Links::kRefuse);
  RequireRegularFixedFile(kTallyFileName, kTallyFileName, Links::kRefuse);
}

// What an earlier run killed before its renames left of its new files.
void RemoveLeftoversOfKilledRuns() {
  for (const char* name :
       {kStatsFileName, kReportFileName, kHtmlReportFileName, kReadRecordFileName}) {
    RemoveLeftoverTemporaries(name);
  }
}

// One line per log that was not read, for cron and logrotate to see.
void NoteMissingLogs(const std::vector<MissingLog>& missing, std::vector<std::string>& problems) {
  for (const MissingLog& log : missing) {
    problems.push_back("cannot read log " + log.name + ": " + log.cause);
  }
}

// The scan's grouped lines, once in KVRT.$$$: those of many nodes are given back before
// the merge, whose records would add to their memory (their pages on threads: unmapped
// from one thread they took milliseconds and held up the merge's page faults); a usual
// night's few go with the run.
bool HasManyGroups(const ScannedSessions& sessions) {
  constexpr size_t kManyGroups = 1 << 18;
  size_t groups = 0;
  for (const SessionGroups& part : sessions.parts) groups += part.groups().size();
  return groups >= kManyGroups;
}

// The old statistics, read and decoded on a thread of their own while the logs are
// scanned, and their report order: a run that adds no node to them keeps it. Only up to
// kOrderedAhead records: the order of more would hold up the merge, which waits for the
// old statistics (with a million records and a short night it already does).
struct OldStats {
  StatsFile file;
  ReportOrder order;
  bool ordered;
};
constexpr size_t kOrderedAhead = size_t{1} << 18;

// The scan's grouped lines of a usual night, once the run is done, left for the process's
// exit to give back with all its memory at once: freed block by block (some 70 blocks of
// a 300 MB log) they took 4 to 5 ms of a 30 ms run, as every unmapping stops each
// processor the helper threads ran on. The last run's are kept, reachable; a later run in
// the same process frees them as it leaves its own.
void LeaveForExit(ScannedSessions sessions) {
  static ScannedSessions* const kept = new ScannedSessions;
  *kept = std::move(sessions);
}

// The new statistics written (staged last, so renamed last) and stamped on threads of
// their own while the report is ordered (unless `known_order` is its order). The
// statistics take their room on the disk first, as when they were written first, so that
// a full disk fails the same file: held ahead where the file system can, and the report
// (and the page) then written beside them; elsewhere written once they are. Gives the
// stamp of the new statistics. When both fail, the statistics' failure is the one shown.
StatsStamp WriteReportAndStats(const ReportFacts& facts, bool plain_box_chars,
                               const StatsFile& stats, const ReportOrder* known_order,
                               FileCommit& commit, StagedFile& report, StagedFile* page) {
  StagedFile& stats_file = commit.Stage(kStatsFileName, kStatsFileName);
  const bool room_held = stats_file.HoldRoom(StatsByteCount(stats));
  BackgroundTask<bool> written([&] {
    WriteStatsBytes(stats, stats_file);
    return true;
  });
  BackgroundTask<StatsStamp> stamp([&] { return StampOfStatsBytes(stats); });
  try {
    ReportOrder built;
    if (known_order == nullptr) built = BuildReportOrder(stats.records);
    const ReportOrder& order = known_order != nullptr ? *known_order : built;
    if (!room_held) written.Get();
    const ReportData data{stats.records, order};
    WriteRunReport(facts, plain_box_chars, &data, report);
    if (page != nullptr) page->Write(ComposeHtmlReport(facts, &data));
    written.Get();
  } catch (...) {
    written.Get();
    throw;
  }
  return stamp.Get();
}

// A "-NEW" run that found nothing new (an hourly run in a quiet hour) leaves the report,
// the page and the statistics as they are: only its record of what was read changes.
void FinishQuietRun(const RunOptions& options, console::Console& console, RunRecord& record,
                    StagedFile& record_file, FileCommit& commit) {
  record.Write(record_file, record.stats_before());
  commit.Commit();
  RemoveWorkFiles(options);
  record.Settle();
  ShowRunEnd(options.DataFound, console);
}

// Whether a file that the listed log `path` was, as a state of the record names it, lies
// beside it (a look before the run lock is taken; the scan plans again under it).
bool RotatedBeside(const std::string& path) {
  try {
    for (ReadState& state : LoadReadRecord().states) {
      if (!ReadTracker(std::move(state), true).PlanGone(path).empty()) return true;
    }
  } catch (const FatalError&) {
    // A damaged record is reported by the run itself.
  }
  return false;
}

}  // namespace

int RunProcessing(const AppState& state, console::Console& console,
                  std::vector<std::string>& problems) {
  RunStart start = StartRun(state.tail, console, RotatedBeside);
  NoteMissingLogs(start.missing, problems);
  if (start.refusal == RunRefusal::kNoLogList) {
    problems.push_back("no LOG= in the command line");
    ShowHelp(console.screen());
  }
  if (start.refusal != RunRefusal::kNone) return 1;
  // From here on the run works on the fixed file names of this directory.
  RunLock lock(ShowWaitingForLock(console),
               console.mode() == console::Console::Mode::kPlain);
  if (lock.waited()) console.screen().Clear();
  RunOptions& options = start.options;
  RequireRegularRunFiles(options);
  RemoveLeftoversOfKilledRuns();

  RunRecord record(options.CountOnlyNew);
  // The old statistics are read, decoded and ordered on a thread of their own while the
  // logs are scanned and the sessions tallied.
  BackgroundTask<OldStats> old_stats([] {
    OldStats old{ReadRunStats(kShareOfRoom), {}, false};
    if (old.file.records.size() <= kOrderedAhead) {
      old.order = BuildReportOrder(old.file.records);
      old.ordered = true;
    }
    return old;
  });
  ScanSettings settings;
  settings.tracker = &record.tracker();
  ScanResult scan = ScanLogs(start.logs, options, console, settings);
  NoteMissingLogs(scan.missing, problems);
  for (const std::string& log : scan.without_sessions) {
    problems.push_back("log " + log + " holds no session line Kavrint reads");
  }
  ReportFacts facts{
      start.logs,          state.SystemName,  state.SystemDate,    options.ShowLogPeriod,
      scan.LogPeriodStart, scan.LogPeriodEnd, scan.MailerLogPeriod};
  // The new report and statistics are written whole to temporary files first and renamed
  // into place together (the record of what was read first, the statistics last), so a
  // run that cannot write its report leaves the old statistics and running it again
  // counts nothing twice.
  FileCommit commit;
  StagedFile& record_file = commit.Stage(kReadRecordFileName, kReadRecordFileName);
  if (options.CountOnlyNew && !options.DataFound) {
    FinishQuietRun(options, console, record, record_file, commit);
    return scan.missing.empty() ? 0 : 1;
  }
  StagedFile& report = StageReport(commit);
  StatsStamp stats_after;  // of the statistics once the commit is made
  StagedFile* page = options.WriteHtmlPage ? &StageHtmlReport(commit) : nullptr;
  bool many_groups = false;
  // What a run of many nodes no longer needs once its report is written, given back
  // while the commit waits for the disk (see below).
  std::vector<TallyNode> tally_done;
  StatsFile stats_done;
  if (!options.DataFound) {
    WriteRunReport(facts, options.PlainBoxChars, nullptr, report);
    if (page != nullptr) page->Write(ComposeHtmlReport(facts, nullptr));
    stats_after = record.stats_before();
  } else {
    // The tally takes the lines by group: the order they were found in is given back first,
    // on threads (with a 3 GB log 48 MB of pages, 8 ms on one thread).
    std::vector<SessionGroups>& parts = scan.sessions.parts;
    ForEachOnThreads(parts.size(), ScanThreadCount(),
                     [&](size_t p) { parts[p].DropAddedOrder(); });
    std::vector<TallyNode> tally = TallySessions(scan.SessionCount, console, scan.sessions);
    many_groups = HasManyGroups(scan.sessions);
    if (many_groups) {
      ForEachOnThreads(parts.size(), UsableProcessors(), [&](size_t p) { parts[p].Release(); });
      scan.sessions = {};
    }
    OldStats& old = old_stats.Get();
    const size_t old_records = old.file.records.size();
    StatsFile stats = MergeRunStats(console, tally, std::move(old.file));
    if (!many_groups) FreeMemory(tally);
    // The merge changes no record's Node: without new records the old order stands.
    const ReportOrder* known_order =
        old.ordered && stats.records.size() == old_records ? &old.order : nullptr;
    stats_after =
        WriteReportAndStats(facts, options.PlainBoxChars, stats, known_order, commit, report, page);
    if (many_groups) {
      tally_done = std::move(tally);
      stats_done = std::move(stats);
    }
  }
  record.Write(record_file, stats_after);
  // After a run of many nodes its tally and statistics (some 35 MB with a million nodes)
  // took milliseconds to give back, and the allocator kept tens of megabytes that were
  // freed, which the process's exit took milliseconds more to give back: both go while
  // the commit waits for the disk.
  std::optional<BackgroundTask<bool>> given_back;
  if (many_groups) {
    given_back.emplace([&] {
      FreeMemory(tally_done);
      stats_done = {};
      malloc_trim(0);
      return true;
    });
  }
  // A directory that could not be flushed leaves the renames in doubt: said, and ends with 1.
  std::string flush_failure = commit.Commit();
  if (!flush_failure.empty()) problems.push_back(flush_failure);
  // The temp files (kept where the commit fails) are deleted while the record is settled
  // and the tally given back: their pages took milliseconds to give back. A failure to
  // delete one still shows after the closing messages.
  BackgroundTask<bool> removed([&] {
    RemoveWorkFiles(options);
    return true;
  });
  if (given_back) given_back->Get();
  record.Settle();
  ShowRunEnd(options.DataFound, console);
  removed.Get();
  LeaveForExit(std::move(scan.sessions));
  return scan.missing.empty() && flush_failure.empty() ? 0 : 1;
}

}  // namespace kavrint
