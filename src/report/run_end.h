#ifndef KAVRINT_REPORT_RUN_END_H_
#define KAVRINT_REPORT_RUN_END_H_

#include "console/console.h"
#include "intake/run_options.h"
#include "shell/app_state.h"

namespace kavrint {

inline constexpr char kReportFileName[] = "KVRTRPT.TXT";

// The end of a processing run after the scan (and the tally, when there was data), in
// the current directory. With data: the merge into KVRTSTAT.DAT, the report order, the
// report file KVRTRPT.TXT with header and table, and the closing messages. Without data:
// the header and the no-data table; KVRTSTAT.DAT is not touched. Then RemoveWorkFiles.
// Throws FatalError when a file cannot be read, written or deleted.
void FinishRun(AppState& state, console::Console& console);

// Deletes KVRT.$$$ and KVRT.$$O where they exist, unless `options.KeepWorkFiles`.
// Throws FatalError when one cannot be deleted.
void RemoveWorkFiles(const RunOptions& options);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_RUN_END_H_
