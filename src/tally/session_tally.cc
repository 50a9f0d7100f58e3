#include "tally/session_tally.h"

#include "shell/fatal.h"

namespace kavrint {

void TallySessions(AppState&, console::Console&) { throw NotBuiltYet("the session tally"); }

}  // namespace kavrint
