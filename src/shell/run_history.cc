/*
 * Carries a run's rows into the history in steps that must keep their order: take facts, add rows,
 * commit with the stamps, settle. Without a database or rows, the later steps do nothing, so the
 * caller can call them unconditionally.
 */
#include "shell/run_history.h"

#include "base/fixed_file.h"
#include "history/history_store.h"

namespace kavrint {

RunHistory::RunHistory(bool write, const std::function<StatsStamp()>& stats_now) {
  // Resolved under the kept files' link rules before anything is read or written.
  const history::HistoryPlace place =
      write ? history::ResolveHistoryFile() : history::HistoryPlace{};
  // Comes before the early return, so a run without "-HIST" settles too.
  history::SettleHistoryOfKilledRun(stats_now);
  if (!write) return;
  db_.emplace(history::Database::OpenForWriting(place.path));
  // Taken now, before this run replaces its record; Write pairs it with the new one.
  record_before_ = history::RecordStampHere();
}

void RunHistory::Take(LogFacts&& facts) { facts_.Add(std::move(facts)); }

void RunHistory::AddRows() {
  if (!db_) return;
  rows_ = facts_.Finish();
  if (rows_.empty()) return;
  history::BeginRunRows(*db_, rows_);
  pending_ = true;
}

std::optional<history::RecentHistory> RunHistory::Recent(std::string_view today, int days) {
  if (!db_) return std::nullopt;
  return history::ReadRecentHistory(*db_, today, days);
}

void RunHistory::Write(const StatsStamp& before, const StatsStamp& after,
                       std::string_view record_after) {
  if (!pending_) return;
  history::CommitRunRows(*db_, {before, after, record_before_, history::RecordStamp(record_after)});
}

void RunHistory::Settle() {
  if (!pending_) return;
  history::ApplyPending(*db_);
  pending_ = false;
}

}  // namespace kavrint
