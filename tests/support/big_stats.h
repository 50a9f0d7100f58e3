// Statistics files of many records (KVRTSTAT.DAT), made in memory for the run, merge and
// kill tests.
#ifndef KAVRINT_TESTS_SUPPORT_BIG_STATS_H_
#define KAVRINT_TESTS_SUPPORT_BIG_STATS_H_

#include <functional>
#include <string>

#include "tally/stat_record.h"

namespace kavrint::testing {

// The bytes of a statistics file of `records` records, record i as `make(i)` gives it.
std::string BigStatsFile(int records, const std::function<StatRecord(int)>& make);

// `records` records of distinct nodes "Z:N/1" (zone i % 90 + 1, net i), each of 3 periods
// with 1.5 minutes now, 4.5 in all; record `sample_at` is the sample log's 1:234/5.
std::string StatsAroundSampleNode(int records, int sample_at);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_BIG_STATS_H_
