#ifndef KAVRINT_REPORT_RUN_END_H_
#define KAVRINT_REPORT_RUN_END_H_

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// The end of a processing run after the scan (and the tally, when there was data):
// merge into the statistics file, report order, report header and table, closing
// messages, removal of the temp files.
void FinishRun(AppState& state, console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_RUN_END_H_
