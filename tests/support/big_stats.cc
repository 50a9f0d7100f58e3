/*
 * Builds the bytes of a statistics file in memory, calling `make` for each record in index order
 * and encoding them together.
 */
#include "support/big_stats.h"

#include "tally/stats_file.h"

namespace kavrint::testing {

std::string BigStatsFile(int records, const std::function<StatRecord(int)>& make) {
  StatsFile file;
  file.records.reserve(static_cast<size_t>(records));
  for (int i = 0; i < records; ++i) file.records.push_back(make(i));
  return EncodeStatsFile(file);
}

std::string StatsAroundSampleNode(int records, int sample_at) {
  return BigStatsFile(records, [sample_at](int i) {
    StatRecord r;
    // Record 90 is "1:90/1" and record 91 "2:91/1"; the net keeps nodes distinct when zones
    // repeat.
    r.Node = PadNode(i == sample_at ? "1:234/5"
                                    : std::to_string(i % 90 + 1) + ":" + std::to_string(i) + "/1");
    r.Periods = 3;
    r.CurrentMinutes = 1.5f;
    r.TotalMinutes = 4.5f;
    r.AverageMinutes = 1.5f;
    return r;
  });
}

}  // namespace kavrint::testing
