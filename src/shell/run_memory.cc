/*
 * Frees a run's large buffers in step with its stages: TallyDone sets many_ from the group count,
 * and MergeDone, ReportDone and StartGiveBack act on it, so TallyDone has to come first.
 */
#include "shell/run_memory.h"

#include <malloc.h>

#include <utility>

#include "base/free_memory.h"
#include "base/thread_count.h"

namespace kavrint {
namespace {

bool HasManyGroups(const ScannedSessions& sessions) {
  size_t groups = 0;
  for (const SessionGroups& part : sessions.parts) groups += part.groups().size();
  return groups >= kManyNodes;
}

}  // namespace

void RunMemory::DropFoundOrder(ScannedSessions& sessions) {
  std::vector<SessionGroups>& parts = sessions.parts;
  ForEachOnThreads(parts.size(), ScanThreadCount(), [&](size_t p) { parts[p].DropAddedOrder(); });
}

void RunMemory::TallyDone(ScannedSessions& sessions) {
  many_ = HasManyGroups(sessions);
  if (!many_) return;
  std::vector<SessionGroups>& parts = sessions.parts;
  ForEachOnThreads(parts.size(), UsableProcessors(), [&](size_t p) { parts[p].Release(); });
  sessions = {};
}

void RunMemory::MergeDone(std::vector<TallyNode>&& tally) {
  if (many_) {
    tally_ = std::move(tally);
  } else {
    FreeMemory(tally);
  }
}

void RunMemory::ReportDone(StatsFile&& stats) {
  if (many_) {
    stats_ = std::move(stats);
  } else {
    // Moved into a local, whose destructor frees it at the closing brace; the rvalue reference
    // alone would free nothing.
    StatsFile freed = std::move(stats);
  }
}

void RunMemory::StartGiveBack() {
  if (!many_) return;
  // The task works on tally_ and stats_ through this, so neither may be touched until GiveBackDone
  // returns.
  given_back_.emplace([this] {
    FreeMemory(tally_);
    stats_ = {};
    malloc_trim(0);
    return true;
  });
}

void RunMemory::GiveBackDone() {
  if (given_back_) given_back_->Get();
}

void LeaveForExit(ScannedSessions sessions) {
  // Never deleted, so no static destructor frees the lines at exit.
  static ScannedSessions* const kept = new ScannedSessions;
  *kept = std::move(sessions);
}

}  // namespace kavrint
