#ifndef KAVRINT_INTAKE_LOG_SCANNER_H_
#define KAVRINT_INTAKE_LOG_SCANNER_H_

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// Reads every log of state.logs into the session temp file "KVRT.$$$".
void ScanLogs(AppState& state, console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LOG_SCANNER_H_
