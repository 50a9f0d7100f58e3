/*
 * Holds a run's rows in pending tables until its files are in place, then merges them into the day
 * tables or drops them. BeginRunRows opens a transaction that stays open on the database until
 * CommitRunRows adds the stamps and commits. After that either ApplyPending merges the rows, or a
 * later SettlePending compares the stamps with the files and decides. Merging and dropping share
 * one transaction, so a delta cannot be added twice.
 */
#include "history/history_store.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>

#include "base/durable_file.h"
#include "history/delta_blob.h"

namespace kavrint::history {
namespace {

constexpr std::string_view kPendRows =
    "INSERT INTO kavrint_pending_rows (kind, rows) VALUES (?1, ?2)";
constexpr std::string_view kPendRun =
    "INSERT INTO kavrint_pending_run VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// The order of keys across blobs rests on `part`, which the insert above leaves to the table.
constexpr std::string_view kReadRows =
    "SELECT rows FROM kavrint_pending_rows WHERE kind = ?1 ORDER BY part";
constexpr int64_t kSessionRows = 0;
constexpr int64_t kCallRows = 1;

// A pending row added to the history: counts added, first seen the earlier, last seen
// the later.
constexpr std::string_view kApplySession = R"sql(
INSERT INTO sessions_by_day VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)
  ON CONFLICT (day, node, direction, result) DO UPDATE SET
    sessions = sessions + excluded.sessions, seconds = seconds + excluded.seconds,
    bytes_sent = bytes_sent + excluded.bytes_sent,
    bytes_received = bytes_received + excluded.bytes_received,
    files_sent = files_sent + excluded.files_sent,
    files_received = files_received + excluded.files_received,
    first_seen = min(first_seen, excluded.first_seen),
    last_seen = max(last_seen, excluded.last_seen)
)sql";
// The same into a table still empty: no row of a delta meets another.
constexpr std::string_view kInsertSession =
    "INSERT INTO sessions_by_day VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view kApplyCall =
    "INSERT INTO failed_calls_by_day VALUES (?1, ?2, ?3) "
    "ON CONFLICT (day, node) DO UPDATE SET calls = calls + excluded.calls";
constexpr std::string_view kDropPending =
    "DELETE FROM kavrint_pending_run; DELETE FROM kavrint_pending_rows;";

// The same 64 bits either way: a hash with its top bit set is stored as a negative number and
// comes back unchanged.
int64_t Signed(uint64_t value) { return std::bit_cast<int64_t>(value); }
uint64_t Unsigned(int64_t value) { return std::bit_cast<uint64_t>(value); }

void BindStats(Statement& st, int first, const StatsStamp& stats) {
  st.Bind(first, stats.exists ? 1 : 0)
      .Bind(first + 1, Signed(stats.length))
      .Bind(first + 2, Signed(stats.hash));
}

// Columns count from 0 but parameters from 1, so the stamps bound at 1, 4, 7 and 8 are read at 0,
// 3, 6 and 7.
StatsStamp StatsAt(const Statement& st, int first) {
  return StatsStamp{st.Int(first) != 0, Unsigned(st.Int(first + 1)), Unsigned(st.Int(first + 2))};
}

// The texts are bound in place: `key` and `sums` stay until the statement is run.
void BindRow(Statement& st, const SessionKey& key, const SessionSums& sums) {
  st.BindView(1, key.day).BindView(2, key.node).BindView(3, key.direction).BindView(4, key.result);
  st.Bind(5, sums.sessions)
      .Bind(6, sums.seconds)
      .Bind(7, sums.bytes_sent)
      .Bind(8, sums.bytes_received)
      .Bind(9, sums.files_sent)
      .Bind(10, sums.files_received)
      .BindView(11, sums.first_seen)
      .BindView(12, sums.last_seen);
}

void WritePendingRows(Database& db, const DayRows& rows) {
  Statement pend = db.Prepare(kPendRows);
  for (const std::string& blob : EncodeSessions(rows)) {
    pend.Bind(1, kSessionRows).BindBlob(2, blob).Run();
  }
  for (const std::string& blob : EncodeCalls(rows)) pend.Bind(1, kCallRows).BindBlob(2, blob).Run();
}

// Calls `each` with every blob of `kind`, in order.
template <typename F>
void ForEachBlob(Database& db, int64_t kind, F each) {
  Statement blobs = db.Prepare(kReadRows);
  blobs.Bind(1, kind);
  while (blobs.Step()) each(blobs.Blob(0));
}

// The pending rows added to the tables, in their keys' order.
void ApplyRows(Database& db) {
  // Asked once, before the first row goes in. If the table holds rows, a pending one may have the
  // key of one of them, and the plain insert would fail there.
  const bool empty = !db.Prepare("SELECT 1 FROM sessions_by_day LIMIT 1").Step();
  Statement session = db.Prepare(empty ? kInsertSession : kApplySession);
  ForEachPendingSession(db, [&](const SessionKey& key, const SessionSums& sums) {
    BindRow(session, key, sums);
    // Run before the visitor returns: the bound texts belong to the blob's reader, which
    // overwrites them for the next row.
    session.RunAgain();
  });
  Statement call = db.Prepare(kApplyCall);
  ForEachPendingCall(db, [&](const CallKey& key, int64_t calls) {
    call.BindView(1, key.day).BindView(2, key.node).Bind(3, calls).RunAgain();
  });
}

// Runs `body` in a transaction of its own, rolled back when it throws.
template <typename F>
void InTransaction(Database& db, F body) {
  // IMMEDIATE takes the write lock at once, so no other writer can change what `body` reads before
  // it writes.
  db.Exec("BEGIN IMMEDIATE");
  try {
    body();
  } catch (...) {
    // A failed rollback is swallowed so that the caller gets the first error.
    try {
      db.Exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
  db.Exec("COMMIT");
}

}  // namespace

uint64_t RecordStamp(std::optional<std::string_view> record_bytes) {
  if (!record_bytes) return kNoRecord;
  const uint64_t hash = HashBytes(*record_bytes);
  // A record whose hash happens to equal kNoRecord is stamped 1, so that it does not pass for a
  // missing one.
  return hash == kNoRecord ? 1 : hash;
}

// With statistics A before and B after, finding A means the run never happened; finding B, or some
// other C, means it did.
Fate FateOf(const RunStamps& pending, const StatsStamp& stats_now, uint64_t record_now) {
  if (pending.stats_before != pending.stats_after) {
    // The statistics are renamed last: in place, the run happened.
    return stats_now == pending.stats_before ? Fate::kNeverHappened : Fate::kHappened;
  }
  // A run that left the statistics as they were is done once its record is in place.
  if (stats_now == pending.stats_before && record_now == pending.record_before &&
      pending.record_before != pending.record_after) {
    return Fate::kNeverHappened;
  }
  // A run that changed neither stamp also ends here: the files cannot tell whether it finished,
  // and its rows are added.
  return Fate::kHappened;
}

std::optional<RunStamps> PendingRun(Database& db) {
  Statement st = db.Prepare("SELECT * FROM kavrint_pending_run");
  if (!st.Step()) return std::nullopt;
  return RunStamps{StatsAt(st, 0), StatsAt(st, 3), Unsigned(st.Int(6)), Unsigned(st.Int(7))};
}

std::optional<Fate> SettlePending(Database& db, const StatsStamp& stats_now, uint64_t record_now) {
  std::optional<Fate> fate;
  InTransaction(db, [&] {
    // Read inside the transaction, so that the stamps judged belong to the rows then added or
    // dropped.
    const std::optional<RunStamps> pending = PendingRun(db);
    // Rows without their stamps are what a run left before it committed them: none.
    if (pending) fate = FateOf(*pending, stats_now, record_now);
    if (fate == Fate::kHappened) ApplyRows(db);
    db.Exec(kDropPending);
  });
  return fate;
}

// A delta still pending is dropped here without being added, so settle it first. On success the
// transaction is left open for CommitRunRows; on failure it is rolled back.
void BeginRunRows(Database& db, const DayRows& rows) {
  db.Exec("BEGIN IMMEDIATE");
  try {
    db.Exec(kDropPending);
    WritePendingRows(db, rows);
  } catch (...) {
    try {
      db.Exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

// Works only inside the transaction BeginRunRows opened, so the blobs and their stamps are
// committed together.
void CommitRunRows(Database& db, const RunStamps& stamps) {
  Statement run = db.Prepare(kPendRun);
  BindStats(run, 1, stamps.stats_before);
  BindStats(run, 4, stamps.stats_after);
  run.Bind(7, Signed(stamps.record_before)).Bind(8, Signed(stamps.record_after)).Run();
  db.Exec("COMMIT");
}

void WriteRunRows(Database& db, const DayRows& rows, const RunStamps& stamps) {
  // An earlier pending delta stays as it is in this case, since the drop is in BeginRunRows.
  if (rows.empty()) return;
  BeginRunRows(db, rows);
  CommitRunRows(db, stamps);
}

// Does not look at the stamps: the caller must know that the files are in place.
void ApplyPending(Database& db) {
  InTransaction(db, [&] {
    ApplyRows(db);
    db.Exec(kDropPending);
  });
}

// `each` gets references to the reader's own members, which the next row overwrites; a visitor
// that keeps a row must copy it.
void ForEachPendingSession(Database& db, const SessionVisitor& each) {
  ForEachBlob(db, kSessionRows, [&](std::string_view blob) {
    SessionBlobReader rows(blob);
    while (rows.Next()) each(rows.key, rows.sums);
  });
}

void ForEachPendingCall(Database& db, const CallVisitor& each) {
  ForEachBlob(db, kCallRows, [&](std::string_view blob) {
    CallBlobReader rows(blob);
    while (rows.Next()) each(rows.key, rows.calls);
  });
}

uint64_t RecordStampHere() {
  struct stat st;
  // Only a missing name means no record. lstat does not follow links, so a link whose target is
  // gone is not taken for one.
  if (lstat(kReadRecordFileName, &st) != 0 && errno == ENOENT) return kNoRecord;
  return RecordStamp(ReadWholeFile(kReadRecordFileName));
}

void SettleHistoryOfKilledRun(const std::function<StatsStamp()>& stats_now) {
  struct stat st;
  if (lstat(kHistoryFileName, &st) != 0 && errno == ENOENT) return;
  const HistoryPlace place = ResolveHistoryFile();
  if (!place.exists) return;
  Database db = Database::OpenForWriting(place.path);
  // A cheap way out before the statistics are stamped; SettlePending reads the stamps again under
  // its lock.
  if (!PendingRun(db)) return;
  SettlePending(db, stats_now(), RecordStampHere());
}

// Only reports the decision: the delta stays pending and the tables are not changed.
std::optional<Fate> PendingFateHere(Database& db, const std::function<StatsStamp()>& stats_now) {
  const std::optional<RunStamps> pending = PendingRun(db);
  if (!pending) return std::nullopt;
  return FateOf(*pending, stats_now(), RecordStampHere());
}

}  // namespace kavrint::history
