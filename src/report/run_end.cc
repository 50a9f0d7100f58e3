#include "report/run_end.h"

#include "shell/fatal.h"

namespace kavrint {

void FinishRun(AppState&, console::Console&) { throw NotBuiltYet("the report"); }

}  // namespace kavrint
