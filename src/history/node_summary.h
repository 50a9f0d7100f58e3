// What the history says per node and per day over a range of days: for -NODES and the
// page's last 30 days.
#ifndef KAVRINT_HISTORY_NODE_SUMMARY_H_
#define KAVRINT_HISTORY_NODE_SUMMARY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/database.h"

namespace kavrint::history {

// The days from `since` to `until` ("YYYY-MM-DD", both included).
struct DayRange {
  std::string since = "0000-01-01";
  std::string until = "9999-12-31";
};

struct NodeSummary {
  std::string node;  // UTF-8
  int64_t sessions = 0;
  int64_t failed_sessions = 0;
  int64_t sessions_in = 0;
  int64_t sessions_out = 0;
  int64_t seconds = 0;
  int64_t bytes_sent = 0;
  int64_t bytes_received = 0;
  int64_t failed_calls = 0;
  std::string first_seen;
  std::string last_seen;
  bool operator==(const NodeSummary&) const = default;
};

// One per node with a session in the range, in node order (by the bytes of its text);
// with `pending`, a run's pending delta counts too.
std::vector<NodeSummary> SummarizeNodes(Database& db, const DayRange& range, bool pending);

struct DaySeconds {
  std::string day;
  int64_t seconds = 0;
};
// The seconds on line of each day of the range that has sessions, in day order.
std::vector<DaySeconds> SecondsPerDay(Database& db, const DayRange& range, bool pending);

// The page's part: each of the `days` days up to `last_day` with its seconds (0 for a day
// without sessions), and the nodes of those days; the run's own delta, pending, with them.
struct RecentHistory {
  std::vector<DaySeconds> days;
  std::vector<NodeSummary> nodes;
};
RecentHistory ReadRecentHistory(Database& db, std::string_view last_day, int days);

// True for "YYYY-MM-DD" naming a real date.
bool IsIsoDate(std::string_view text);
// The date `days` days before the ISO date `day`.
std::string DaysBefore(std::string_view day, int days);

}  // namespace kavrint::history

#endif  // KAVRINT_HISTORY_NODE_SUMMARY_H_
