// The record of what was read (KVRTSEEN.TXT) around the runs that change KVRTSTAT.DAT, so
// that the two always agree, whenever a run is killed.
//
// A processing run takes the state that belongs with the statistics it finds. When it
// changes the statistics, the record it stages names both the old statistics (with the
// old state) and the new ones (with the new state); the commit renames the record, then
// the report and the statistics into place; then the record is written again with the new
// state alone. Killed before the statistics are renamed, the next run finds the old
// statistics and takes the old state; killed after, it finds the new ones and the new
// state. A run that leaves the statistics as they were stages the new state alone.
#ifndef KAVRINT_SHELL_RUN_RECORD_H_
#define KAVRINT_SHELL_RUN_RECORD_H_

#include <optional>
#include <string>

#include "base/file_commit.h"
#include "base/parallel.h"
#include "base/unique_fd.h"
#include "intake/log_resume.h"
#include "intake/read_record.h"

namespace kavrint {

// KVRTSTAT.DAT in the current directory opened for reading, or no descriptor when there
// is none. Throws FatalError when something other than a regular file stands there
// ("cannot open file KVRTSTAT.DAT: not a regular file"), or it cannot be opened.
UniqueFd OpenStatsIfThere();
// The bytes of KVRTSTAT.DAT in the current directory, or none when there is none.
// Throws FatalError as OpenStatsIfThere does, or when it cannot be read.
std::optional<std::string> ReadStatsIfThere();
// The stamp of KVRTSTAT.DAT in the current directory as it is.
StatsStamp StampOfStatsHere();

class RunRecord {
 public:
  // Loads the record of the current directory, and starts taking the stamp of its
  // KVRTSTAT.DAT as it is before the run, on a thread of its own while the run goes on
  // (hashing a large file takes long; a small one is hashed at once). It is waited for at once only where the choice of
  // the state depends on it. Throws FatalError when either cannot be read, or the record
  // is damaged.
  explicit RunRecord(bool only_new);

  ReadTracker& tracker() { return tracker_; }
  // The size of KVRTSTAT.DAT as found (0 when there was none).
  uint64_t stats_bytes() const { return stats_bytes_; }
  // Waits for the stamp. Throws FatalError when the statistics could not be read.
  const StatsStamp& stats_before() { return before_.Get(); }

  // Writes the record into `out` (staged before the run's other files, so it is renamed
  // first) for statistics of `after` once the commit is made: the new state alone when
  // `after` is the statistics as they were, else the old state and the new one. Gives
  // the bytes written.
  std::string Write(StagedFile& out, const StatsStamp& after);

  // After the commit: the record with the new state alone, where two were written.
  void Settle();

 private:
  UniqueFd stats_;  // KVRTSTAT.DAT as found, read by before_'s thread
  uint64_t stats_bytes_;
  BackgroundTask<StatsStamp> before_;
  ReadTracker tracker_;
  ReadState old_state_;                   // as chosen, before the run read anything
  std::optional<std::string> unsettled_;  // the new state's lines, while the old is kept too
};

// Around the deletion screen, which changes KVRTSTAT.DAT by hand: before it, the record is
// left with the state that belongs with the statistics alone; after it, that state is
// stamped with the statistics as the screen left them. Nothing is done without a record.
void SettleReadRecordBeforeEditing();
void RestampReadRecordAfterEditing();

}  // namespace kavrint

#endif  // KAVRINT_SHELL_RUN_RECORD_H_
