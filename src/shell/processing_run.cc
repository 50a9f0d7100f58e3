#include "shell/processing_run.h"

#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/file_commit.h"
#include "base/fixed_file.h"
#include "base/kept_file.h"
#include "base/parallel.h"
#include "intake/log_resume.h"
#include "intake/log_scanner.h"
#include "intake/read_record.h"
#include "intake/run_start.h"
#include "report/html_report.h"
#include "report/run_end.h"
#include "shell/help.h"
#include "shell/run_history.h"
#include "shell/run_lock.h"
#include "shell/run_memory.h"
#include "shell/run_record.h"
#include "shell/screen_progress.h"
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

// One line per log that was not read, for cron and logrotate to see.
void NoteMissingLogs(const std::vector<MissingLog>& missing, std::vector<std::string>& problems) {
  for (const MissingLog& log : missing) {
    problems.push_back("cannot read log " + log.name + ": " + log.cause);
  }
}

// The old statistics, read and decoded on a thread of their own while the logs are
// scanned, and their report order: a run that adds no node to them keeps it. Only up to
// kManyNodes records (see there).
struct OldStats {
  StatsFile file;
  ReportOrder order;
  bool ordered;
};

OldStats ReadOldStats() {
  OldStats old{ReadRunStats(kShareOfRoom), {}, false};
  if (old.file.records.size() <= kManyNodes) {
    old.order = BuildReportOrder(old.file.records);
    old.ordered = true;
  }
  return old;
}

// The files a run replaces, staged in one commit in the order they are renamed: the
// record of what was read first, then the report (and the page); the statistics, staged
// last, go last.
struct RunFiles {
  explicit RunFiles(bool html_page)
      : record(commit.Stage(kReadRecordFileName, kReadRecordFileName)),
        report(StageReport(commit)),
        page(html_page ? &StageHtmlReport(commit) : nullptr) {}
  FileCommit commit;
  StagedFile& record;
  StagedFile& report;
  StagedFile* page;  // with -HTM
};

// What the report is made of besides the statistics.
struct ReportInput {
  ReportFacts facts;
  bool plain_box_chars;  // -NHA
};

ReportInput ReportInputOf(const AppState& state, const RunOptions& options, ScanResult& scan,
                          const history::RecentHistory* recent) {
  return {{std::move(scan.logs), state.SystemName, state.SystemDate, options.ShowLogPeriod,
           scan.LogPeriodStart, scan.LogPeriodEnd, scan.MailerLogPeriod, recent},
          options.PlainBoxChars};
}

// The page shows the history's last 30 days.
constexpr int kRecentDays = 30;
// "mm-dd-yyyy" as "yyyy-mm-dd".
std::string IsoDate(const std::string& system_date) {
  if (system_date.size() != 10) return system_date;
  return system_date.substr(6, 4) + "-" + system_date.substr(0, 2) + "-" + system_date.substr(3, 2);
}

// The merge's result: the new statistics, and the old report order where it still holds
// (the merge changes no record's Node: without new records the old order stands).
struct Merged {
  StatsFile stats;
  const ReportOrder* known_order;
};

// The new statistics written (staged last, so renamed last) and stamped on threads of
// their own while the report is ordered (unless `merged.known_order` is its order). The
// statistics take their room on the disk first, as when they were written first, so that
// a full disk fails the same file: held ahead where the file system can, and the report
// (and the page) then written beside them; elsewhere written once they are. Gives the
// stamp of the new statistics. When both fail, the statistics' failure is the one shown.
StatsStamp WriteReportAndStats(const ReportInput& input, const Merged& merged, RunFiles& files) {
  const StatsFile& stats = merged.stats;
  StagedFile& stats_file = files.commit.Stage(kStatsFileName, kStatsFileName);
  const bool room_held = stats_file.HoldRoom(StatsByteCount(stats));
  BackgroundTask<bool> written([&] {
    WriteStatsBytes(stats, stats_file);
    return true;
  }, StatsByteCount(stats));
  BackgroundTask<StatsStamp> stamp([&] { return StampOfStatsBytes(stats); }, StatsByteCount(stats));
  try {
    ReportOrder built;
    if (merged.known_order == nullptr) built = BuildReportOrder(stats.records);
    const ReportData data{stats.records, merged.known_order ? *merged.known_order : built};
    if (!room_held) written.Get();
    WriteRunReport(input.facts, input.plain_box_chars, &data, files.report);
    if (files.page != nullptr) files.page->Write(ComposeHtmlReport(input.facts, &data));
    written.Get();
  } catch (...) {
    written.Get();
    throw;
  }
  return stamp.Get();
}

// A processing run once its log list and switches are taken and the directory is its
// own: the stages of the data path in docs/architecture.md, one after the other.
class ProcessingRun {
 public:
  ProcessingRun(const RunOptions& options, console::Console& console)
      : options_(options),
        console_(console),
        progress_(console),
        record_(options.CountOnlyNew),
        history_(options.WriteHistory, [this] { return record_.stats_before(); }),
        old_stats_(ReadOldStats, record_.stats_bytes()) {}

  int Run(const AppState& state, const LogList& logs, std::vector<std::string>& problems) {
    ScanResult scan =
        ScanLogs(logs, progress_, {.tracker = &record_.tracker(), .facts = history_.sink()});
    history_.AddRows();
    NoteMissingLogs(scan.missing, problems);
    for (const std::string& log : scan.without_sessions) {
      problems.push_back("log " + log + " holds no session line Kavrint reads");
    }
    if (options_.CountOnlyNew && !scan.DataFound()) {
      const std::string flush_failure = FinishQuietRun();
      if (!flush_failure.empty()) problems.push_back(flush_failure);
      return scan.missing.empty() && flush_failure.empty() ? 0 : 1;
    }
    // The new report and statistics are written whole to temporary files first and
    // renamed into place together, so a run that cannot write its report leaves the old
    // statistics and running it again counts nothing twice.
    const std::optional<history::RecentHistory> recent =
        options_.WriteHtmlPage ? history_.Recent(IsoDate(state.SystemDate), kRecentDays)
                               : std::nullopt;
    const ReportInput input = ReportInputOf(state, options_, scan, recent ? &*recent : nullptr);
    RunFiles files(options_.WriteHtmlPage);
    const StatsStamp stats_after =
        scan.DataFound() ? ReportData(scan, input, files) : ReportNoData(input, files);
    history_.Write(record_.stats_before(), stats_after, record_.Write(files.record, stats_after));
    // A directory that could not be flushed leaves the renames in doubt: said, and ends
    // with 1.
    const std::string flush_failure = Commit(files, scan.DataFound());
    if (!flush_failure.empty()) problems.push_back(flush_failure);
    LeaveForExit(std::move(scan.sessions));
    return scan.missing.empty() && flush_failure.empty() ? 0 : 1;
  }

 private:
  // A "-NEW" run that found nothing new (an hourly run in a quiet hour) leaves the report,
  // the page and the statistics as they are: only its record of what was read changes
  // (and the history, by the calls that failed). Gives FileCommit::Commit's line about a
  // directory that could not be flushed, or "".
  std::string FinishQuietRun() {
    FileCommit commit;
    StagedFile& record_file = commit.Stage(kReadRecordFileName, kReadRecordFileName);
    const StatsStamp& stats = record_.stats_before();
    history_.Write(stats, stats, record_.Write(record_file, stats));
    std::string flush_failure = commit.Commit();
    RemoveWorkFiles(options_);
    record_.Settle();
    history_.Settle();
    ShowRunEnd(false, console_);
    return flush_failure;
  }

  // The tally: the lines sorted into KVRT.$$$, the tally lines into KVRT.$$O.
  std::vector<TallyNode> Tally(ScanResult& scan) {
    RunMemory::DropFoundOrder(scan.sessions);
    std::vector<TallyNode> tally = TallySessions(scan.SessionCount, progress_, scan.sessions);
    memory_.TallyDone(scan.sessions);
    return tally;
  }

  // The merge of the tally into the old statistics, read meanwhile.
  Merged Merge(std::vector<TallyNode> tally) {
    OldStats& old = old_stats_.Get();
    const size_t old_records = old.file.records.size();
    StatsFile stats = MergeRunStats(progress_, tally, std::move(old.file));
    memory_.MergeDone(std::move(tally));
    const bool order_holds = old.ordered && stats.records.size() == old_records;
    return {std::move(stats), order_holds ? &old.order : nullptr};
  }

  // A run that found sessions: tally, merge, report order, report and statistics.
  StatsStamp ReportData(ScanResult& scan, const ReportInput& input, RunFiles& files) {
    Merged merged = Merge(Tally(scan));
    const StatsStamp stamp = WriteReportAndStats(input, merged, files);
    memory_.ReportDone(std::move(merged.stats));
    return stamp;
  }

  // A run without sessions: the no-data report; the statistics stay as they were.
  StatsStamp ReportNoData(const ReportInput& input, RunFiles& files) {
    WriteRunReport(input.facts, input.plain_box_chars, nullptr, files.report);
    if (files.page != nullptr) files.page->Write(ComposeHtmlReport(input.facts, nullptr));
    return record_.stats_before();
  }

  // The renames; then the temp files (kept where the commit fails) are deleted while the
  // record is settled and the memory given back: their pages took milliseconds to give
  // back. A failure to delete one still shows after the closing messages. Gives
  // FileCommit::Commit's line about a directory that could not be flushed, or "".
  std::string Commit(RunFiles& files, bool data_found) {
    memory_.StartGiveBack();
    std::string flush_failure = files.commit.Commit();
    BackgroundTask<bool> removed([&] {
      RemoveWorkFiles(options_);
      return true;
    }, WorkFileBytes(options_));
    memory_.GiveBackDone();
    record_.Settle();
    history_.Settle();
    ShowRunEnd(data_found, console_);
    removed.Get();
    return flush_failure;
  }

  const RunOptions& options_;
  console::Console& console_;
  ScreenProgress progress_;
  RunMemory memory_;
  RunRecord record_;
  // What a killed run left in the history is settled first; with "-HIST" the scan's
  // facts go to it.
  RunHistory history_;
  // The old statistics are read, decoded and ordered on a thread of their own while the
  // logs are scanned and the sessions tallied (a small file at once).
  BackgroundTask<OldStats> old_stats_;
};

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
  RunLock lock(ShowWaitingForLock(console), console.mode() == console::Console::Mode::kPlain);
  if (lock.waited()) console.screen().Clear();
  RequireRegularRunFiles(start.options);
  RemoveLeftoversOfKilledRuns();
  return ProcessingRun(start.options, console).Run(state, start.logs, problems);
}

}  // namespace kavrint
