// The history's rows of one run, added up per day before they reach the database: one
// per day, node, direction and result for the sessions, one per day and node for the
// failed calls.
#ifndef KAVRINT_HISTORY_DAY_ROWS_H_
#define KAVRINT_HISTORY_DAY_ROWS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "intake/session_facts.h"

namespace kavrint::history {

// A row of sessions_by_day as its texts are written.
struct SessionKey {
  std::string day;        // "YYYY-MM-DD"
  std::string node;       // UTF-8
  std::string direction;  // "in", "out" or ""
  std::string result;     // "ok", "failed" or ""
  auto operator<=>(const SessionKey&) const = default;
};

struct SessionSums {
  int64_t sessions = 0;
  int64_t seconds = 0;
  int64_t bytes_sent = 0;
  int64_t bytes_received = 0;
  int64_t files_sent = 0;
  int64_t files_received = 0;
  std::string first_seen;  // "YYYY-MM-DD HH:MM:SS"
  std::string last_seen;
  bool operator==(const SessionSums&) const = default;
};

// What a day's sessions of one node, direction and result add up to.
struct DaySums {
  int64_t sessions = 0;
  int64_t seconds = 0;
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;
  uint64_t files_sent = 0;
  uint64_t files_received = 0;
  int32_t first_second = 0;  // of the day: the earliest and the latest session end
  int32_t last_second = 0;
};

// Adds the counts of `more` (sessions, seconds, bytes and files each way) to `sums`: any
// of the forms a day's sums take.
template <typename Sums>
void AddCounts(const Sums& more, Sums* sums) {
  sums->sessions += more.sessions;
  sums->seconds += more.seconds;
  sums->bytes_sent += more.bytes_sent;
  sums->bytes_received += more.bytes_received;
  sums->files_sent += more.files_sent;
  sums->files_received += more.files_received;
}

// A row of sessions_by_day before its texts are formed: a run's rows are many (a long log
// gives one for nearly every session), and texts are formed only as each is written.
struct SessionRow {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;  // a real day of that month
  Direction direction = Direction::kUnknown;
  Outcome outcome = Outcome::kUnknown;
  binkd::Node node;
  DaySums sums;
};

// The texts of `row` in `*key` and `*sums`, whose strings are reused.
void FormTexts(const SessionRow& row, SessionKey* key, SessionSums* sums);

struct CallKey {
  std::string day;
  std::string node;
  auto operator<=>(const CallKey&) const = default;
};

struct DayRows {
  std::vector<SessionRow> sessions;  // in the order of their texts
  std::map<CallKey, int64_t> failed_calls;
  bool empty() const { return sessions.empty() && failed_calls.empty(); }
};

// The texts of the columns.
const char* DirectionText(Direction direction);
const char* OutcomeText(Outcome outcome);
// A node text of the logs (code page 437 bytes) as UTF-8.
std::string NodeText(const binkd::Node& node);

// Gathers the facts of a run's logs (their years assigned) and adds them up into its
// rows at the end: sorted once, on threads, rather than looked up session by session. A
// fact whose stamp is no real date and time gives no row.
class DayRowsBuilder {
 public:
  void Add(LogFacts&& facts);
  DayRows Finish();

 private:
  std::vector<FactSegment> segments_;
  std::map<CallKey, int64_t> failed_calls_;
};

// Adds `more` into `*sums`: the counts added, the first seen the earlier, the last the
// later.
void AddSums(const SessionSums& more, SessionSums* sums);

}  // namespace kavrint::history

#endif  // KAVRINT_HISTORY_DAY_ROWS_H_
