// The history's rows of one run, added up per day before they reach the database: one
// per day, node, direction and result for the sessions, one per day and node for the
// failed calls.
#ifndef KAVRINT_HISTORY_DAY_ROWS_H_
#define KAVRINT_HISTORY_DAY_ROWS_H_

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "intake/session_facts.h"

namespace kavrint::history {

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

struct CallKey {
  std::string day;
  std::string node;
  auto operator<=>(const CallKey&) const = default;
};

struct DayRows {
  std::map<SessionKey, SessionSums> sessions;
  std::map<CallKey, int64_t> failed_calls;
  bool empty() const { return sessions.empty() && failed_calls.empty(); }
};

// The texts of the columns.
const char* DirectionText(Direction direction);
const char* OutcomeText(Outcome outcome);
// A node text of the logs (code page 437 bytes) as UTF-8.
std::string NodeText(const binkd::Node& node);

// Gathers the facts of a run's logs (their years assigned) and adds them up into its
// rows at the end: sorted once rather than looked up row by row, as a long log gives a
// row for nearly every session. A fact whose stamp is no real date and time gives no row.
class DayRowsBuilder {
 public:
  void Add(const LogFacts& facts);
  DayRows Finish();

 private:
  // A row before its texts are formed: sorted and added up first.
  struct Flat {
    uint16_t year;
    DayKey key;
    DaySums sums;
  };
  std::vector<Flat> sessions_;
  std::map<CallKey, int64_t> failed_calls_;
};

// Adds the facts of one log into `rows`.
void AddFacts(const LogFacts& facts, DayRows* rows);

// Adds `more` into `*sums`: the counts added, the first seen the earlier, the last the
// later.
void AddSums(const SessionSums& more, SessionSums* sums);

}  // namespace kavrint::history

#endif  // KAVRINT_HISTORY_DAY_ROWS_H_
