#ifndef KAVRINT_MAINTENANCE_DELETE_SCREEN_H_
#define KAVRINT_MAINTENANCE_DELETE_SCREEN_H_

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// The record deletion screen, ending in the packing of the statistics file.
// Returns the exit code.
int RunDeletionScreen(AppState& state, console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_DELETE_SCREEN_H_
