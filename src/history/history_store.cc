#include "history/history_store.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>

#include "base/durable_file.h"

namespace kavrint::history {
namespace {

constexpr std::string_view kPendSession =
    "INSERT INTO kavrint_pending_sessions VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view kPendCall =
    "INSERT INTO kavrint_pending_failed_calls VALUES (?1, ?2, ?3)";
constexpr std::string_view kPendRun =
    "INSERT INTO kavrint_pending_run VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The pending rows added to the history: counts added, first seen the earlier, last
// seen the later.
constexpr std::string_view kApply = R"sql(
INSERT INTO sessions_by_day SELECT * FROM kavrint_pending_sessions WHERE true
  ON CONFLICT (day, node, direction, result) DO UPDATE SET
    sessions = sessions + excluded.sessions, seconds = seconds + excluded.seconds,
    bytes_sent = bytes_sent + excluded.bytes_sent,
    bytes_received = bytes_received + excluded.bytes_received,
    files_sent = files_sent + excluded.files_sent,
    files_received = files_received + excluded.files_received,
    first_seen = min(first_seen, excluded.first_seen),
    last_seen = max(last_seen, excluded.last_seen);
INSERT INTO failed_calls_by_day SELECT * FROM kavrint_pending_failed_calls WHERE true
  ON CONFLICT (day, node) DO UPDATE SET calls = calls + excluded.calls;
)sql";
constexpr std::string_view kDropPending =
    "DELETE FROM kavrint_pending_run; DELETE FROM kavrint_pending_sessions; "
    "DELETE FROM kavrint_pending_failed_calls;";

int64_t Signed(uint64_t value) { return std::bit_cast<int64_t>(value); }
uint64_t Unsigned(int64_t value) { return std::bit_cast<uint64_t>(value); }

void BindStats(Statement& st, int first, const StatsStamp& stats) {
  st.Bind(first, stats.exists ? 1 : 0)
      .Bind(first + 1, Signed(stats.length))
      .Bind(first + 2, Signed(stats.hash));
}

StatsStamp StatsAt(const Statement& st, int first) {
  return StatsStamp{st.Int(first) != 0, Unsigned(st.Int(first + 1)), Unsigned(st.Int(first + 2))};
}

void BindSums(Statement& st, int first, const SessionSums& sums) {
  st.Bind(first, sums.sessions)
      .Bind(first + 1, sums.seconds)
      .Bind(first + 2, sums.bytes_sent)
      .Bind(first + 3, sums.bytes_received)
      .Bind(first + 4, sums.files_sent)
      .Bind(first + 5, sums.files_received)
      .Bind(first + 6, sums.first_seen)
      .Bind(first + 7, sums.last_seen);
}

void WritePendingRows(Database& db, const DayRows& rows) {
  Statement session = db.Prepare(kPendSession);
  for (const auto& [key, sums] : rows.sessions) {
    session.Bind(1, key.day).Bind(2, key.node).Bind(3, key.direction).Bind(4, key.result);
    BindSums(session, 5, sums);
    session.Run();
  }
  Statement call = db.Prepare(kPendCall);
  for (const auto& [key, calls] : rows.failed_calls) {
    call.Bind(1, key.day).Bind(2, key.node).Bind(3, calls).Run();
  }
}

// Runs `body` in a transaction of its own, rolled back when it throws.
template <typename F>
void InTransaction(Database& db, F body) {
  db.Exec("BEGIN IMMEDIATE");
  try {
    body();
  } catch (...) {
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
  return hash == kNoRecord ? 1 : hash;
}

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
    const std::optional<RunStamps> pending = PendingRun(db);
    // Rows without their stamps are what a run left before it committed them: none.
    if (pending) fate = FateOf(*pending, stats_now, record_now);
    if (fate == Fate::kHappened) db.Exec(kApply);
    db.Exec(kDropPending);
  });
  return fate;
}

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

void CommitRunRows(Database& db, const RunStamps& stamps) {
  Statement run = db.Prepare(kPendRun);
  BindStats(run, 1, stamps.stats_before);
  BindStats(run, 4, stamps.stats_after);
  run.Bind(7, Signed(stamps.record_before)).Bind(8, Signed(stamps.record_after)).Run();
  db.Exec("COMMIT");
}

void WriteRunRows(Database& db, const DayRows& rows, const RunStamps& stamps) {
  if (rows.empty()) return;
  BeginRunRows(db, rows);
  CommitRunRows(db, stamps);
}

void ApplyPending(Database& db) {
  InTransaction(db, [&] {
    db.Exec(kApply);
    db.Exec(kDropPending);
  });
}

uint64_t RecordStampHere() {
  struct stat st;
  if (lstat(kReadRecordFileName, &st) != 0 && errno == ENOENT) return kNoRecord;
  return RecordStamp(ReadWholeFile(kReadRecordFileName));
}

void SettleHistoryOfKilledRun(const std::function<StatsStamp()>& stats_now) {
  struct stat st;
  if (lstat(kHistoryFileName, &st) != 0 && errno == ENOENT) return;
  const HistoryPlace place = ResolveHistoryFile();
  if (!place.exists) return;
  Database db = Database::OpenForWriting(place.path);
  if (!PendingRun(db)) return;
  SettlePending(db, stats_now(), RecordStampHere());
}

std::optional<Fate> PendingFateHere(Database& db, const std::function<StatsStamp()>& stats_now) {
  const std::optional<RunStamps> pending = PendingRun(db);
  if (!pending) return std::nullopt;
  return FateOf(*pending, stats_now(), RecordStampHere());
}

}  // namespace kavrint::history
