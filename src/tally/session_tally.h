// The session tally of a processing run: the session lines of the scan sorted, and one
// line per node with its seconds and minutes of this run.
#ifndef KAVRINT_TALLY_SESSION_TALLY_H_
#define KAVRINT_TALLY_SESSION_TALLY_H_

#include <cstdint>
#include <vector>

#include "intake/run_progress.h"
#include "intake/session_groups.h"
#include "tally/tally_line.h"

namespace kavrint {

// Takes the `session_count` session lines of the run from `scanned` where it holds them,
// else reads the first `session_count` lines of "KVRT.$$$"; sorts them, rewrites that
// file with them and the end marker line, and writes "KVRT.$$O" with one tally line per
// node in that order (see tally_line.h). The seconds of a line are the integer after its
// last comma; sums are 64-bit. The files are the same bytes whichever way the lines came.
// Returns the tally lines' nodes and minutes, in order.
// Reports RunStage::kTally as it begins and RunStage::kTallyWrite before it writes the
// files. REQUIRES:
// session_count >= 1. Throws FatalError when a temp file cannot be read or written, or
// holds fewer lines than session_count.
std::vector<TallyNode> TallySessions(int64_t session_count, RunProgress& progress,
                                     const ScannedSessions& scanned = {});

}  // namespace kavrint

#endif  // KAVRINT_TALLY_SESSION_TALLY_H_
