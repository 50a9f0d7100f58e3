#include "intake/log_scanner.h"

#include "shell/fatal.h"

namespace kavrint {

void ScanLogs(AppState&, console::Console&) { throw NotBuiltYet("the log scan"); }

}  // namespace kavrint
