/*
 * Reads the session rows, the failed calls and the count of pending rows from a history database,
 * opened read-only, into lines of text. The fixed ORDER BY keys make two dumps comparable line by
 * line; when OpenReadOnly gives no database, the list is empty.
 */
#include "support/history_dump.h"

#include "history/database.h"

namespace kavrint::testing {

std::vector<std::string> HistoryRows(const std::string& path) {
  std::vector<std::string> rows;
  std::optional<history::Database> db = history::Database::OpenReadOnly(path);
  if (!db) return rows;
  history::Statement sessions = db->Prepare(
      "SELECT day, node, direction, result, sessions, seconds, bytes_sent, bytes_received, "
      "files_sent, files_received, first_seen, last_seen FROM sessions_by_day "
      "ORDER BY day, node, direction, result");
  while (sessions.Step()) {
    std::string row;
    for (int c = 0; c < 12; ++c) row += (c > 0 ? "|" : "") + sessions.Text(c);
    rows.push_back(row);
  }
  history::Statement calls =
      db->Prepare("SELECT day, node, calls FROM failed_calls_by_day ORDER BY day, node");
  while (calls.Step()) {
    rows.push_back("calls|" + calls.Text(0) + "|" + calls.Text(1) + "|" + calls.Text(2));
  }
  history::Statement pending = db->Prepare(
      "SELECT (SELECT count(*) FROM kavrint_pending_run) + (SELECT count(*) FROM "
      "kavrint_pending_rows)");
  // With nothing pending no line is added, so settled histories compare by their rows alone.
  if (pending.Step() && pending.Int(0) > 0) rows.push_back("pending|" + pending.Text(0));
  return rows;
}

}  // namespace kavrint::testing
