// What the stages of a processing run tell of their progress as they go: the scan, the
// tally and the merge report here, and the shell shows it (on the screen, or as lines).
#ifndef KAVRINT_INTAKE_RUN_PROGRESS_H_
#define KAVRINT_INTAKE_RUN_PROGRESS_H_

#include <cstdint>
#include <string_view>

namespace kavrint {

// The points of a run that are shown as it reaches them.
enum class RunStage {
  kScan,          // the scan begins
  kTally,         // the tally begins
  kTallyWrite,    // the tally writes its sorted lines and its tally lines
  kStatsCreated,  // the merge makes a new statistics file (none held a record)
  kStatsUpdated,  // the merge updates the statistics file
};

class RunProgress {
 public:
  virtual ~RunProgress() = default;
  virtual void StageReached(RunStage stage) = 0;
  // Log `index` of the list, shown as `entry`, is about to be read.
  virtual void LogStarted(int index, std::string_view entry) = 0;
  // `lines` more lines of log `index` were read (by a stretch or a block at a time).
  virtual void LinesRead(int index, uint64_t lines) = 0;
};

// Progress that goes nowhere (for tools and fuzzers).
class NoProgress final : public RunProgress {
 public:
  void StageReached(RunStage) override {}
  void LogStarted(int, std::string_view) override {}
  void LinesRead(int, uint64_t) override {}
};

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_RUN_PROGRESS_H_
