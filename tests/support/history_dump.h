// The rows of a KVRTHIST.DB as text, for tests that compare histories.
#ifndef KAVRINT_TESTS_SUPPORT_HISTORY_DUMP_H_
#define KAVRINT_TESTS_SUPPORT_HISTORY_DUMP_H_

#include <string>
#include <vector>

namespace kavrint::testing {

// One line per row, in key order: "day|node|direction|result|sessions|seconds|bytes_sent|
// bytes_received|files_sent|files_received|first_seen|last_seen" for sessions_by_day, then
// "calls|day|node|calls" for failed_calls_by_day, then "pending|N" when a run's delta (N rows
// of its stamps and blobs) waits to be settled. Empty when there is no database at `path`.
std::vector<std::string> HistoryRows(const std::string& path);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_HISTORY_DUMP_H_
