/*
 * Totals sessions, failed calls and seconds on line over a range of days, by running grouped SQL
 * and collecting the rows. When a run's pending delta counts too, its rows are first copied into
 * temp tables, and the same queries read a UNION ALL of both. The inner helpers only read, so the
 * entry points must load the delta before calling them. Days travel as "YYYY-MM-DD" text, whose
 * order as text is their order in time.
 */
#include "history/node_summary.h"

#include <cstdio>
#include <ctime>
#include <map>

#include "history/history_store.h"
#include "intake/binkd_clock.h"

namespace kavrint::history {
namespace {

// The rows read: the history's tables, or with a run's pending delta beside them.
constexpr std::string_view kSessions = "sessions_by_day";
// UNION ALL pairs columns by position, so the temp table's columns must stand in the history
// table's order. It also keeps equal rows, which a plain UNION would merge and so lose from the
// sums.
constexpr std::string_view kSessionsAndPending =
    "(SELECT * FROM sessions_by_day UNION ALL SELECT * FROM temp.kavrint_delta_sessions)";
constexpr std::string_view kCalls = "failed_calls_by_day";
constexpr std::string_view kCallsAndPending =
    "(SELECT * FROM failed_calls_by_day UNION ALL SELECT * FROM temp.kavrint_delta_calls)";

// The pending delta's rows of `range` as tables of the connection's own (in memory), to be
// read beside the history's.
constexpr std::string_view kDeltaTables = R"sql(
CREATE TEMP TABLE IF NOT EXISTS kavrint_delta_sessions (
  day, node, direction, result, sessions, seconds, bytes_sent, bytes_received,
  files_sent, files_received, first_seen, last_seen);
CREATE TEMP TABLE IF NOT EXISTS kavrint_delta_calls (day, node, calls);
DELETE FROM temp.kavrint_delta_sessions;
DELETE FROM temp.kavrint_delta_calls;
)sql";

// Must run before a query built with `pending`, which names these tables. Emptying them first lets
// one connection load again without counting a delta twice.
void LoadDelta(Database& db, const DayRange& range) {
  db.Exec(kDeltaTables);
  Statement session = db.Prepare(
      "INSERT INTO temp.kavrint_delta_sessions VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  ForEachPendingSession(db, [&](const SessionKey& k, const SessionSums& s) {
    if (k.day < range.since || k.day > range.until) return;
    session.Bind(1, k.day).Bind(2, k.node).Bind(3, k.direction).Bind(4, k.result);
    session.Bind(5, s.sessions).Bind(6, s.seconds).Bind(7, s.bytes_sent);
    session.Bind(8, s.bytes_received).Bind(9, s.files_sent).Bind(10, s.files_received);
    session.Bind(11, s.first_seen).Bind(12, s.last_seen).Run();
  });
  Statement call = db.Prepare("INSERT INTO temp.kavrint_delta_calls VALUES (?1, ?2, ?3)");
  ForEachPendingCall(db, [&](const CallKey& k, int64_t calls) {
    if (k.day < range.since || k.day > range.until) return;
    call.Bind(1, k.day).Bind(2, k.node).Bind(3, calls).Run();
  });
}

// A row already holds a count of sessions, so the CASE sums add that count, not 1: a failed row of
// 3 sessions adds 3 to the total and 3 to the failed ones.
std::string NodesSql(bool pending) {
  return std::string(
             "SELECT node, SUM(sessions), "
             "SUM(CASE WHEN result = 'failed' THEN sessions ELSE 0 END), "
             "SUM(CASE WHEN direction = 'in' THEN sessions ELSE 0 END), "
             "SUM(CASE WHEN direction = 'out' THEN sessions ELSE 0 END), "
             "SUM(seconds), SUM(bytes_sent), SUM(bytes_received), MIN(first_seen), "
             "MAX(last_seen) FROM ") +
         std::string(pending ? kSessionsAndPending : kSessions) +
         " WHERE day >= ?1 AND day <= ?2 GROUP BY node ORDER BY node";
}
std::string CallsSql(bool pending) {
  return "SELECT node, SUM(calls) FROM " + std::string(pending ? kCallsAndPending : kCalls) +
         " WHERE day >= ?1 AND day <= ?2 GROUP BY node";
}
std::string DaysSql(bool pending) {
  return "SELECT day, SUM(seconds) FROM " + std::string(pending ? kSessionsAndPending : kSessions) +
         " WHERE day >= ?1 AND day <= ?2 GROUP BY day ORDER BY day";
}

bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Expects the ISO shape, as the fields are cut out by position: "2024-03-05" gives tm_year 124,
// tm_mon 2 and tm_mday 5.
std::tm AtNoon(std::string_view day) {
  std::tm tm{};
  tm.tm_year = Number(day.substr(0, 4)) - 1900;
  tm.tm_mon = Number(day.substr(5, 2)) - 1;
  tm.tm_mday = Number(day.substr(8, 2));
  tm.tm_hour = 12;
  return tm;
}

// Failed calls are read apart and matched by node: joined to the session rows in SQL, they would
// be added once per session row. A node with failed calls but no session gets no entry.
std::vector<NodeSummary> Summarize(Database& db, const DayRange& range, bool pending) {
  std::map<std::string, int64_t> calls;
  Statement call_rows = db.Prepare(CallsSql(pending));
  call_rows.Bind(1, range.since).Bind(2, range.until);
  while (call_rows.Step()) calls[call_rows.Text(0)] = call_rows.Int(1);
  std::vector<NodeSummary> nodes;
  Statement rows = db.Prepare(NodesSql(pending));
  rows.Bind(1, range.since).Bind(2, range.until);
  while (rows.Step()) {
    // Filled by position, so NodesSql's columns and NodeSummary's fields must keep the same order.
    // The 0 holds the place of failed_calls.
    NodeSummary n{rows.Text(0), rows.Int(1), rows.Int(2), rows.Int(3),  rows.Int(4), rows.Int(5),
                  rows.Int(6),  rows.Int(7), 0,           rows.Text(8), rows.Text(9)};
    if (auto it = calls.find(n.node); it != calls.end()) n.failed_calls = it->second;
    nodes.push_back(std::move(n));
  }
  return nodes;
}

std::vector<DaySeconds> Seconds(Database& db, const DayRange& range, bool pending) {
  std::vector<DaySeconds> days;
  Statement rows = db.Prepare(DaysSql(pending));
  rows.Bind(1, range.since).Bind(2, range.until);
  while (rows.Step()) days.push_back({rows.Text(0), rows.Int(1)});
  return days;
}

}  // namespace

std::vector<NodeSummary> SummarizeNodes(Database& db, const DayRange& range, bool pending) {
  if (pending) LoadDelta(db, range);
  return Summarize(db, range, pending);
}

std::vector<DaySeconds> SecondsPerDay(Database& db, const DayRange& range, bool pending) {
  if (pending) LoadDelta(db, range);
  return Seconds(db, range, pending);
}

RecentHistory ReadRecentHistory(Database& db, std::string_view last_day, int days) {
  // Both ends are included, hence days - 1: 30 days up to 2024-03-30 begin at 2024-03-01.
  const DayRange range{DaysBefore(last_day, days - 1), std::string(last_day)};
  RecentHistory recent;
  LoadDelta(db, range);
  recent.nodes = Summarize(db, range, true);
  std::map<std::string, int64_t> seconds;
  for (const DaySeconds& d : Seconds(db, range, true)) seconds[d.day] = d.seconds;
  // Oldest day first. Each day is looked up by name because the query gives no row for a day
  // without sessions.
  for (int k = days - 1; k >= 0; --k) {
    std::string day = DaysBefore(last_day, k);
    const auto it = seconds.find(day);
    recent.days.push_back({std::move(day), it == seconds.end() ? 0 : it->second});
  }
  return recent;
}

bool IsIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !IsDigits(text.substr(0, 4)) ||
      !IsDigits(text.substr(5, 2)) || !IsDigits(text.substr(8, 2))) {
    return false;
  }
  const std::tm tm = AtNoon(text);
  const int year = tm.tm_year + 1900;
  return year >= 1 && binkd::IsRealDate(year, tm.tm_mon + 1, tm.tm_mday);
}

std::string DaysBefore(std::string_view day, int days) {
  std::tm tm = AtNoon(day);
  // The day may fall to 0 or below; timegm then carries it into the month before, rewriting `tm`
  // in place. 2024-03-01 less 1 has day 0 and becomes 2024-02-29.
  tm.tm_mday -= days;
  timegm(&tm);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (tm.tm_year + 1900) % 10000,
                (tm.tm_mon + 1) % 100, tm.tm_mday % 100);
  return text;
}

}  // namespace kavrint::history
