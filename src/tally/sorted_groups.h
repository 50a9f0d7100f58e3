// The sorted session lines and the tally written from the scan's grouped lines, on
// threads: the run's keys are cut into ranges of about equal lines by a sample of them;
// each range's groups are gathered from every part and sorted by key, and each key's
// rests sorted, its lines written into the range's place of the session temp file and
// its tally line formed.
#ifndef KAVRINT_TALLY_SORTED_GROUPS_H_
#define KAVRINT_TALLY_SORTED_GROUPS_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/range_writer.h"
#include "intake/session_groups.h"
#include "tally/tally_line.h"

namespace kavrint {

// What the sorted write of grouped lines gives besides the lines.
struct GroupedTally {
  uint64_t sorted_bytes = 0;     // of the sorted lines at the start of the file
  std::vector<TallyNode> nodes;  // one per tally line, in order
  int tally_error = 0;           // the errno of the first write of the tally lines that failed
};

// Writes the sorted session lines of `parts` at the start of `fd`, and forms one tally
// line per key (the key's node, its seconds), written in order from the start of
// `tally_fd` as the ranges of keys are done (when `tally_fd` is below 0 they are formed
// and dropped). Throws FatalError when a write of the session lines fails; a failed
// write of the tally lines is only given back, so that the caller reports it after the
// session file's own failures. REQUIRES: every part ok and finished.
GroupedTally WriteSortedGroups(std::span<const SessionGroups> parts, int fd, int tally_fd);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_SORTED_GROUPS_H_
