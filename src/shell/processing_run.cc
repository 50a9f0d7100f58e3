#include "shell/processing_run.h"

#include "intake/log_scanner.h"
#include "intake/run_start.h"
#include "report/run_end.h"
#include "shell/run_lock.h"
#include "tally/session_tally.h"

namespace kavrint {

int RunProcessing(AppState& state, console::Console& console) {
  if (!StartRun(state, console)) return 0;
  // From here on the run works on the fixed file names of this directory.
  RunLock lock(ShowWaitingForLock(console));
  if (lock.waited()) console.screen().Clear();
  // The tally takes the session lines from the scan as it grouped them; it reads them
  // back from "KVRT.$$$" only when that file changed in between.
  ScannedSessions scanned;
  ScanLogs(state, console, &scanned);
  if (state.options.DataFound) TallySessions(state, console, scanned);
  FinishRun(state, console);
  return state.exit_code;
}

}  // namespace kavrint
