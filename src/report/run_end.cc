/*
 * Stages the text and HTML reports in a commit, composes the text report, shows the closing lines
 * and handles the two work files. WriteRunReport takes the staged file that StageReport returns;
 * nothing here renames it into place, which is left to the commit. The work file functions use
 * names relative to the current directory.
 */
#include "report/run_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "intake/file_exists.h"
#include "intake/log_scanner.h"
#include "report/frame_lines.h"
#include "report/html_report.h"
#include "report/report_table.h"
#include "report/report_writer.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

void RemoveIfExists(const char* name) {
  if (!FileExists(name)) return;
  if (unlink(name) != 0) ThrowFileError("cannot delete", name);
}

}  // namespace

void RemoveWorkFiles(const RunOptions& options) {
  if (options.KeepWorkFiles) return;
  RemoveIfExists(kSessionFileName);
  RemoveIfExists(kTallyFileName);
}

// Must cover the same names and the same option as RemoveWorkFiles, or the sum no longer matches
// what is deleted.
uint64_t WorkFileBytes(const RunOptions& options) {
  if (options.KeepWorkFiles) return 0;
  uint64_t bytes = 0;
  for (const char* name : {kSessionFileName, kTallyFileName}) {
    struct stat st;
    // lstat, because unlink removes a symbolic link itself and not its target; a name that is
    // missing adds 0.
    if (lstat(name, &st) == 0) bytes += static_cast<uint64_t>(st.st_size);
  }
  return bytes;
}

StagedFile& StageReport(FileCommit& commit) {
  // Checked first because a rename does not look at the permission bits of the file it replaces.
  RequireWritableIfExists(kReportFileName, kReportFileName);
  return commit.Stage(kReportFileName, kReportFileName);
}

StagedFile& StageHtmlReport(FileCommit& commit) {
  RequireWritableIfExists(kHtmlReportFileName, kHtmlReportFileName);
  return commit.Stage(kHtmlReportFileName, kHtmlReportFileName);
}

void WriteRunReport(const ReportFacts& facts, bool plain_box_chars, const ReportData* data,
                    StagedFile& out) {
  const FrameLines frame = MakeFrameLines(plain_box_chars);
  StagedSink file(out);
  ReportWriter writer(file);
  WriteReportHeader(facts, writer);
  WriteTableHead(frame, writer);
  if (data == nullptr) {
    WriteNoDataBody(frame, writer);
  } else {
    WriteTableBody(data->records, data->order, frame, facts.logs, writer);
  }
  // StagedSink has no destructor that flushes, so without this call the buffered end of the report
  // would be lost.
  file.Flush();
}

void ShowRunEnd(bool data_found, console::Console& console) {
  console::Screen& screen = console.screen();
  screen.WriteLine();
  if (!data_found) {
    screen.WriteLine("          No data to report. See KVRTRPT.TXT");
    return;
  }
  screen.WriteLine("          That's it - I'm finished!");
  screen.WriteLine();
  screen.WriteLine("          Look for output - KVRTRPT.TXT");
}

}  // namespace kavrint
