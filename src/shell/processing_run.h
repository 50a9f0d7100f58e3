#ifndef KAVRINT_SHELL_PROCESSING_RUN_H_
#define KAVRINT_SHELL_PROCESSING_RUN_H_

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// A processing run: log list and switches, scan, tally, merge, report order, report,
// clean-up. Returns the exit code; failures throw FatalError to the error trap.
int RunProcessing(const AppState& state, console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_SHELL_PROCESSING_RUN_H_
