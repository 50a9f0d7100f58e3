// How a processing run gives back its memory. A run of many nodes gives back what each
// stage leaves as soon as the next no longer needs it, on threads, and its tally and
// statistics while the commit waits for the disk; a usual night's few go with the process's
// exit, all at once.
#ifndef KAVRINT_SHELL_RUN_MEMORY_H_
#define KAVRINT_SHELL_RUN_MEMORY_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "base/parallel.h"
#include "intake/session_groups.h"
#include "tally/stats_file.h"
#include "tally/tally_line.h"

namespace kavrint {

// A run of this many nodes (session groups) or more is a large one: its memory is given
// back stage by stage. It is also the most records whose report order is built ahead,
// beside the scan (the order of more would hold up the merge, which waits for the old
// statistics; with a million records and a short night it already does).
inline constexpr size_t kManyNodes = size_t{1} << 18;

class RunMemory {
 public:
  RunMemory() = default;
  RunMemory(const RunMemory&) = delete;
  RunMemory& operator=(const RunMemory&) = delete;

  // Before the tally, which takes the lines by group: the order they were found in,
  // given back on threads (a large log's pages take long to give back on one; the
  // figures are in bench/README.md).
  static void DropFoundOrder(ScannedSessions& sessions);
  // Once the tally has written the lines: those of many nodes given back on threads
  // before the merge, whose records would add to their memory (unmapped from one thread
  // they took milliseconds and held up the merge's page faults); a usual night's are left
  // in `sessions` for LeaveForExit.
  void TallyDone(ScannedSessions& sessions);
  // Once merged: the tally of a usual night freed; of many nodes kept for GiveBack.
  void MergeDone(std::vector<TallyNode>&& tally);
  // Once the report and the statistics are written: the statistics of many nodes kept
  // for GiveBack; of a usual night freed.
  void ReportDone(StatsFile&& stats);
  // While the commit waits for the disk: the tally and statistics of many nodes (some
  // 35 MB with a million) given back on a thread of its own, with what the allocator
  // kept of what was freed (tens of megabytes, which the exit took milliseconds more to
  // give back). GiveBackDone waits for it.
  void StartGiveBack();
  void GiveBackDone();

 private:
  bool many_ = false;
  std::vector<TallyNode> tally_;
  StatsFile stats_;
  std::optional<BackgroundTask<bool>> given_back_;  // last: done before the rest goes
};

// The scan's grouped lines of a usual night, once the run is done, left for the process's
// exit to give back with all its memory at once: freed block by block they took a share
// of the run (bench/README.md), as every unmapping stops each processor the helper
// threads ran on. The last run's are kept, reachable; a later run in
// the same process frees them as it leaves its own.
void LeaveForExit(ScannedSessions sessions);

}  // namespace kavrint

#endif  // KAVRINT_SHELL_RUN_MEMORY_H_
