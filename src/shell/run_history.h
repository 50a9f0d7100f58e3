// KVRTHIST.DB around a processing run (see history/history_store.h for the protocol):
// before it, what a killed run left is settled; with "-HIST" the scan's facts are added
// up per day as each log is read, written in one transaction before the run's files are
// renamed, and the pending copy dropped once they are in place.
#ifndef KAVRINT_SHELL_RUN_HISTORY_H_
#define KAVRINT_SHELL_RUN_HISTORY_H_

#include <functional>
#include <optional>
#include <string>

#include "history/database.h"
#include "history/day_rows.h"
#include "history/node_summary.h"
#include "intake/read_record.h"
#include "intake/session_facts.h"

namespace kavrint {

class RunHistory : public FactsSink {
 public:
  // Settles a killed run's rows where KVRTHIST.DB exists (`stats_now` gives the stamp
  // of KVRTSTAT.DAT as found); with `write`, opens (creating) it for this run's.
  RunHistory(bool write, const std::function<StatsStamp()>& stats_now);

  // The sink for the scan, or none without "-HIST".
  FactsSink* sink() { return db_ ? this : nullptr; }
  void Take(LogFacts&& facts) override;

  // Once the scan is done: this run's rows added in a transaction left open.
  void AddRows();
  // The page's last `days` days up to `today` ("YYYY-MM-DD"), this run's rows with them;
  // none without "-HIST".
  std::optional<history::RecentHistory> Recent(std::string_view today, int days);
  // Before the commit: the transaction committed with the stamps of statistics `before`
  // and `after` and the record of what was read written as `record_after`.
  void Write(const StatsStamp& before, const StatsStamp& after, std::string_view record_after);
  // After the commit.
  void Settle();

 private:
  std::optional<history::Database> db_;
  history::DayRowsBuilder facts_;
  history::DayRows rows_;
  uint64_t record_before_ = 0;
  bool pending_ = false;
};

}  // namespace kavrint

#endif  // KAVRINT_SHELL_RUN_HISTORY_H_
