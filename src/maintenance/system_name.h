#ifndef KAVRINT_MAINTENANCE_SYSTEM_NAME_H_
#define KAVRINT_MAINTENANCE_SYSTEM_NAME_H_

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// The system-name screen: asks for the BBS's name and stores it in the executable.
// Returns the exit code (1 after "Failed to update ").
int RunSystemNameConfiguration(AppState& state, console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_SYSTEM_NAME_H_
