#ifndef KAVRINT_INTAKE_RUN_START_H_
#define KAVRINT_INTAKE_RUN_START_H_

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// The first step of a processing run: reads the "LOG=" list and the switches and
// prepares the frame lines. Returns false when the run was refused (no "LOG=" in the
// tail, or a first log that does not exist); the refusal's messages are then shown and
// the program ends with exit code 0.
bool StartRun(AppState& state, console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_RUN_START_H_
