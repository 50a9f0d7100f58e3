// The history's rows of a run written all or nothing together with the run's other files.
//
// A run commits, in one transaction and before any of its files is renamed into place,
// its rows as a pending delta (blobs in table kavrint_pending_rows) together with the stamps of the statistics and of the
// record of what was read before and after the run (kavrint_pending_run). The history's
// own tables are not touched. Then the files are renamed (KVRTSEEN.TXT, the reports,
// KVRTSTAT.DAT last), then a second transaction adds the delta to the tables and drops it.
// A run that finds a delta settles it first: the earlier run happened when the statistics
// it wrote are in place (or, where it left the statistics as they were, the record it
// wrote), and the delta is added; it never happened when the files are still those it
// found, and the delta is dropped. Files that match neither were changed by hand: the
// newest counts, as the record of what was read takes its newest state, and the delta is
// added. Nothing is ever subtracted, so first and last seen stay exact.
#ifndef KAVRINT_HISTORY_HISTORY_STORE_H_
#define KAVRINT_HISTORY_HISTORY_STORE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "history/database.h"
#include "history/day_rows.h"
#include "intake/read_record.h"

namespace kavrint::history {

// What a run's files were before it and will be once it is done. A record is stamped by
// a hash of its bytes (kNoRecord when there was none).
struct RunStamps {
  StatsStamp stats_before;
  StatsStamp stats_after;
  uint64_t record_before = 0;
  uint64_t record_after = 0;
  bool operator==(const RunStamps&) const = default;
};
inline constexpr uint64_t kNoRecord = 0;
uint64_t RecordStamp(std::optional<std::string_view> record_bytes);
// The stamp of KVRTSEEN.TXT in the current directory as it is.
uint64_t RecordStampHere();

enum class Fate { kHappened, kNeverHappened };
// Whether the run that left `pending` happened, from the files found now.
Fate FateOf(const RunStamps& pending, const StatsStamp& stats_now, uint64_t record_now);

// The pending copy's stamps, when there is one.
std::optional<RunStamps> PendingRun(Database& db);
// Settles a pending delta against the files found now: added, or dropped. Returns what
// was decided, or nothing when there was none.
std::optional<Fate> SettlePending(Database& db, const StatsStamp& stats_now, uint64_t record_now);
// Writes `rows` as the pending delta with `stamps`, in one transaction. Nothing is
// written for no rows.
void WriteRunRows(Database& db, const DayRows& rows, const RunStamps& stamps);
// The same in two steps, so that the run can read its rows back (for the page) before
// it knows the stamps: the transaction begun and the delta written; then the stamps added
// and the transaction committed. Killed or failed between them, nothing is written.
void BeginRunRows(Database& db, const DayRows& rows);
void CommitRunRows(Database& db, const RunStamps& stamps);
// The pending delta's rows (committed or not), in their keys' order.
using SessionVisitor = std::function<void(const SessionKey&, const SessionSums&)>;
using CallVisitor = std::function<void(const CallKey&, int64_t)>;
void ForEachPendingSession(Database& db, const SessionVisitor& each);
void ForEachPendingCall(Database& db, const CallVisitor& each);
// Once the run's files are in place: the delta added to the tables and dropped.
void ApplyPending(Database& db);
// What the files of the current directory say of a pending delta (none without one);
// `stats_now` gives the stamp of KVRTSTAT.DAT.
std::optional<Fate> PendingFateHere(Database& db, const std::function<StatsStamp()>& stats_now);

// In the current directory, where KVRTHIST.DB exists: settles what a killed run left,
// from KVRTSTAT.DAT and KVRTSEEN.TXT as they are. Nothing is opened when there is none.
// `stats_now` gives the stamp of KVRTSTAT.DAT, asked for only when a copy is pending.
void SettleHistoryOfKilledRun(const std::function<StatsStamp()>& stats_now);

}  // namespace kavrint::history

#endif  // KAVRINT_HISTORY_HISTORY_STORE_H_
