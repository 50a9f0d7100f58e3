// `kavrint -NODES`: the history (KVRTHIST.DB) per node on standard output, as CSV (RFC
// 4180, as -CSV writes it) or with "-JSON" as a JSON array of objects with the same keys,
// in node order. "-SINCE=YYYY-MM-DD" and "-UNTIL=YYYY-MM-DD" limit it to those days.
//
// Columns and keys: node, sessions, failed_sessions, sessions_in, sessions_out, minutes
// (as -CSV writes minutes), bytes_sent, bytes_received, average_cps (bytes sent and
// received per second on line, whole), first_seen, last_seen.
#ifndef KAVRINT_REPORT_NODE_EXPORT_H_
#define KAVRINT_REPORT_NODE_EXPORT_H_

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/node_summary.h"
#include "intake/read_record.h"
#include "report/export.h"

namespace kavrint {

// The usage line of -NODES, as the usage text (kavrint --help) has it and a bad date
// shows it.
inline constexpr std::string_view kNodesUsage =
    "Usage: kavrint -NODES [-JSON] [-SINCE=YYYY-MM-DD] [-UNTIL=YYYY-MM-DD]";

// The range of days that the upper-cased tail asks for; false (and `*bad` the switch as
// typed) when a date is not "YYYY-MM-DD" of a real day.
bool ReadDayRange(std::string_view tail, history::DayRange* range, std::string* bad);

// The export text of `nodes`.
std::string ComposeNodeExport(const std::vector<history::NodeSummary>& nodes, ExportFormat format);

// The road, in the current directory: KVRTHIST.DB opened read only, its export written to
// `out_fd`. Returns 0; 1 with the empty table and a line on `errors` when there is no
// database; 1 with the usage line on `errors` (nothing on `out_fd`) for a bad date.
// Throws FatalError when the database cannot be read or `out_fd` cannot be written.
// A run's delta still pending counts when the files say that run happened (`stats_now`
// gives the stamp of KVRTSTAT.DAT).
int ExportNodes(std::string_view tail, int out_fd, std::FILE* errors,
                const std::function<StatsStamp()>& stats_now);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_NODE_EXPORT_H_
