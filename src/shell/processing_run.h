#ifndef KAVRINT_SHELL_PROCESSING_RUN_H_
#define KAVRINT_SHELL_PROCESSING_RUN_H_

#include <string>
#include <vector>

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// A processing run: log list and switches, scan, tally, merge, report order, report,
// clean-up. Returns the exit code: 0, or 1 when the run did not do all it was asked (a
// listed log missing or not to be looked up, no "LOG=" list). Each log not read adds
// "cannot read log <name>: <cause>" to `problems`, for standard error once the screen is
// done with. Failures throw FatalError to the error trap.
int RunProcessing(const AppState& state, console::Console& console,
                  std::vector<std::string>& problems);

}  // namespace kavrint

#endif  // KAVRINT_SHELL_PROCESSING_RUN_H_
