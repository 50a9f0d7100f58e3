#include "report/run_end.h"

#include <unistd.h>

#include "intake/file_exists.h"
#include "report/report_header.h"
#include "report/report_table.h"
#include "report/report_writer.h"
#include "base/error.h"
#include "tally/report_order.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

constexpr char kSessionTempFile[] = "KVRT.$$$";

void RemoveIfExists(const char* name) {
  if (!FileExists(name)) return;
  if (unlink(name) != 0) ThrowFileError("cannot delete", name);
}

}  // namespace

void RemoveWorkFiles(const RunOptions& options) {
  if (options.KeepWorkFiles) return;
  RemoveIfExists(kSessionTempFile);
  RemoveIfExists(kTallyFileName);
}

void FinishRun(AppState& state, console::Console& console) {
  console::Screen& screen = console.screen();
  if (!state.options.DataFound) {
    FileSink file(kReportFileName, kReportFileName);
    ReportWriter writer(file);
    WriteReportHeader(state, writer);
    WriteTableHead(state.frame, writer);
    screen.WriteLine();
    screen.WriteLine("          No data to report. See KVRTRPT.TXT");
    WriteNoDataBody(state.frame, writer);
    file.Close();
    RemoveWorkFiles(state.options);
    return;
  }

  StatsFile stats = MergeRunIntoStatsFile(console);
  ReportOrder order = BuildReportOrder(stats.records);
  FileSink file(kReportFileName, kReportFileName);
  ReportWriter writer(file);
  WriteReportHeader(state, writer);
  WriteTableHead(state.frame, writer);
  WriteTableBody(stats.records, order, state.frame, state.logs, writer);
  file.Close();

  screen.WriteLine();
  screen.WriteLine("          That's it - I'm finished!");
  screen.WriteLine();
  screen.WriteLine("          Look for output - KVRTRPT.TXT");
  RemoveWorkFiles(state.options);
}

}  // namespace kavrint
