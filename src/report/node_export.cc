/*
 * Exports the history per node. ExportNodes takes the format and the day range from the command
 * tail, opens the database if there is one, has the nodes summarized, and writes the text that
 * ComposeNodeExport builds from a head, one AppendRow per node and a foot. Dates are checked
 * before anything is opened or written, and a missing database still produces an empty table
 * before the error line.
 */
#include "report/node_export.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/error.h"
#include "history/history_store.h"

namespace kavrint {
namespace {

// The order is shared with AppendRow, which relies on it by index: 0 is the node, 1 to 8 the
// numbers, 9 and 10 the dates. A new column must be placed in both.
constexpr std::string_view kNames[] = {
    "node",       "sessions",       "failed_sessions", "sessions_in", "sessions_out", "minutes",
    "bytes_sent", "bytes_received", "average_cps",     "first_seen",  "last_seen"};

// The value of `name` ("-SINCE=") in the tail up to the next blank; false when absent.
bool SwitchValue(std::string_view tail, std::string_view name, std::string* value) {
  // The first occurrence counts. A switch followed directly by a blank gives an empty value and
  // still returns true.
  const size_t at = tail.find(name);
  if (at == std::string_view::npos) return false;
  const std::string_view rest = tail.substr(at + name.size());
  *value = std::string(rest.substr(0, rest.find(' ')));
  return true;
}

void AppendRow(const history::NodeSummary& n, ExportFormat format, size_t index, std::string* out) {
  const int64_t bytes = n.bytes_sent + n.bytes_received;
  // In the order of kNames from index 1. 90 seconds become 1.5 minutes; 1000 bytes in 3 seconds
  // give a rate of 333, and no time on line gives 0 instead of a division by zero.
  const std::string numbers[] = {
      std::to_string(n.sessions),
      std::to_string(n.failed_sessions),
      std::to_string(n.sessions_in),
      std::to_string(n.sessions_out),
      ExportFigure(static_cast<float>(static_cast<double>(n.seconds) / 60.0), format),
      std::to_string(n.bytes_sent),
      std::to_string(n.bytes_received),
      std::to_string(n.seconds > 0 ? bytes / n.seconds : 0)};
  const bool csv = format == ExportFormat::kCsv;
  auto text = [&](std::string_view t) { csv ? AppendCsvField(t, out) : AppendJsonString(t, out); };
  auto name = [&](size_t i) {
    if (csv) return;
    if (i > 0) out->append(", ");
    AppendJsonString(kNames[i], out);
    out->append(": ");
  };
  // The comma goes in front of each object after the first, so none trails the last one.
  out->append(csv ? "" : index == 0 ? "\n  {" : ",\n  {");
  name(0);
  text(n.node);
  for (size_t i = 0; i < std::size(numbers); ++i) {
    if (csv) out->push_back(',');
    name(i + 1);
    out->append(numbers[i]);
  }
  for (size_t i : {size_t{9}, size_t{10}}) {
    if (csv) out->push_back(',');
    name(i);
    text(i == 9 ? n.first_seen : n.last_seen);
  }
  // A JSON row leaves its line open, because the next row begins with the comma and line break.
  out->append(csv ? "\r\n" : "}");
}

}  // namespace

// A switch that is absent leaves its end of the range untouched. Checking stops at the first bad
// date, so with two bad ones only -SINCE= is reported.
bool ReadDayRange(std::string_view tail, history::DayRange* range, std::string* bad) {
  for (std::string_view name : {std::string_view("-SINCE="), std::string_view("-UNTIL=")}) {
    std::string value;
    if (!SwitchValue(tail, name, &value)) continue;
    if (!history::IsIsoDate(value)) {
      *bad = std::string(name) + value;
      return false;
    }
    (name == "-SINCE=" ? range->since : range->until) = value;
  }
  return true;
}

std::string ComposeNodeExport(const std::vector<history::NodeSummary>& nodes, ExportFormat format) {
  std::string text = ExportHead(format, kNames);
  for (size_t i = 0; i < nodes.size(); ++i) AppendRow(nodes[i], format, i, &text);
  return text + ExportFoot(format, nodes.size());
}

int ExportNodes(std::string_view tail, int out_fd, std::FILE* errors,
                const std::function<StatsStamp()>& stats_now) {
  const ExportFormat format =
      tail.find("-JSON") != std::string_view::npos ? ExportFormat::kJson : ExportFormat::kCsv;
  history::DayRange range;
  std::string bad;
  if (!ReadDayRange(tail, &range, &bad)) {
    std::fprintf(errors, "kavrint: not a date of the form YYYY-MM-DD: %s\n%.*s\n", bad.c_str(),
                 static_cast<int>(kNodesUsage.size()), kNodesUsage.data());
    std::fflush(errors);
    return 1;
  }
  struct stat st;
  std::optional<history::Database> db;
  // lstat examines the name itself without following a symbolic link; whether the resolved file
  // exists is decided by place.exists.
  if (lstat(history::kHistoryFileName, &st) == 0) {
    const history::HistoryPlace place = history::ResolveHistoryFile();
    if (place.exists) {
      std::optional<history::Database> opened = history::Database::OpenReadOnly(place.path);
      if (opened) db.emplace(std::move(*opened));
    }
  }
  std::vector<history::NodeSummary> nodes;
  if (db) {
    // A pending delta is counted only on kHappened; any other fate leaves it out of the sums.
    const bool pending = history::PendingFateHere(*db, stats_now) == history::Fate::kHappened;
    nodes = history::SummarizeNodes(*db, range, pending);
  }
  std::string text = ComposeNodeExport(nodes, format);
  // The result is ignored because a reader that has gone is no error: the exit code depends only
  // on whether a database was opened.
  WriteExportOut(out_fd, &text);
  if (db) return 0;
  // Uses a fixed ENOENT because errno may have changed in the calls since the lookup.
  std::fprintf(errors, "kavrint: cannot open file %s: %s\n", history::kHistoryFileName,
               ErrorText(ENOENT).c_str());
  std::fflush(errors);
  return 1;
}

}  // namespace kavrint
