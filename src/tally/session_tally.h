#ifndef KAVRINT_TALLY_SESSION_TALLY_H_
#define KAVRINT_TALLY_SESSION_TALLY_H_

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// Sorts "KVRT.$$$", adds its end marker line and sums each node into "KVRT.$$O".
void TallySessions(AppState& state, console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_SESSION_TALLY_H_
