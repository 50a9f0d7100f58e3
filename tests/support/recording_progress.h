// A RunProgress that writes down what it is told, for tests of the stages that report
// through it.
#ifndef KAVRINT_TESTS_SUPPORT_RECORDING_PROGRESS_H_
#define KAVRINT_TESTS_SUPPORT_RECORDING_PROGRESS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "intake/run_progress.h"

namespace kavrint::testing {

class RecordingProgress final : public RunProgress {
 public:
  void StageReached(RunStage stage) override { events.push_back(StageName(stage)); }
  void LogStarted(int index, std::string_view entry) override {
    events.push_back("log " + std::to_string(index) + " " + std::string(entry));
  }
  void LinesRead(int index, uint64_t lines) override {
    if (lines > 0) lines_of[index] += lines;
  }

  static std::string StageName(RunStage stage) {
    switch (stage) {
      case RunStage::kScan:
        return "scan";
      case RunStage::kTally:
        return "tally";
      case RunStage::kTallyWrite:
        return "tally write";
      case RunStage::kStatsCreated:
        return "stats created";
      case RunStage::kStatsUpdated:
        return "stats updated";
    }
    return "?";
  }

  std::vector<std::string> events;   // stages and logs started, in order
  std::map<int, uint64_t> lines_of;  // the lines read of each log, summed
};

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_RECORDING_PROGRESS_H_
