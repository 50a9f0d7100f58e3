#include "history/day_rows.h"

#include <algorithm>
#include <tuple>

#include "console/cp437.h"

namespace kavrint::history {

const char* DirectionText(Direction direction) {
  switch (direction) {
    case Direction::kIn:
      return "in";
    case Direction::kOut:
      return "out";
    case Direction::kUnknown:
      break;
  }
  return "";
}

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk:
      return "ok";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kUnknown:
      break;
  }
  return "";
}

std::string NodeText(const binkd::Node& node) { return console::Cp437ToUtf8(node.text()); }

void AddSums(const SessionSums& more, SessionSums* sums) {
  const bool fresh = sums->sessions == 0 && sums->first_seen.empty();
  AddCounts(more, sums);
  if (fresh || more.first_seen < sums->first_seen) sums->first_seen = more.first_seen;
  if (fresh || more.last_seen > sums->last_seen) sums->last_seen = more.last_seen;
}

namespace {

// The order of the rows' texts, as far as it follows from the numbers: the day, then the
// node's bytes, the direction ("" < "in" < "out") and the result ("" < "failed" < "ok").
int OutcomeRank(Outcome outcome) {
  return outcome == Outcome::kUnknown ? 0 : outcome == Outcome::kFailed ? 1 : 2;
}
auto Order(uint16_t year, const DayKey& k) {
  return std::make_tuple(year, k.month, k.day, k.node.text(), k.direction, OutcomeRank(k.outcome));
}

void AddDaySums(const DaySums& more, DaySums* sums) {
  AddCounts(more, sums);
  sums->first_second = std::min(sums->first_second, more.first_second);
  sums->last_second = std::max(sums->last_second, more.last_second);
}

}  // namespace

void DayRowsBuilder::Add(const LogFacts& facts) {
  for (const FactSegment& segment : facts.sessions.segments()) {
    for (const auto& [key, sums] : segment.rows) sessions_.push_back(Flat{segment.year, key, sums});
  }
  char moment[20];
  for (const FailedCall& call : facts.failed_calls) {
    if (!MomentText(call.year, call.at, &moment)) continue;
    ++failed_calls_[CallKey{std::string(moment, 10), NodeText(call.node)}];
  }
}

DayRows DayRowsBuilder::Finish() {
  std::sort(sessions_.begin(), sessions_.end(), [](const Flat& a, const Flat& b) {
    return Order(a.year, a.key) < Order(b.year, b.key);
  });
  DayRows rows;
  char first[20];
  char last[20];
  for (size_t i = 0; i < sessions_.size();) {
    const Flat& row = sessions_[i];
    DaySums sums = row.sums;
    size_t j = i + 1;
    for (; j < sessions_.size() && sessions_[j].year == row.year && sessions_[j].key == row.key;
         ++j) {
      AddDaySums(sessions_[j].sums, &sums);
    }
    i = j;
    const binkd::Stamp day{row.key.month, row.key.day, false, sums.first_second};
    const binkd::Stamp end{row.key.month, row.key.day, false, sums.last_second};
    if (!MomentText(row.year, day, &first) || !MomentText(row.year, end, &last)) continue;
    rows.sessions.emplace_hint(
        rows.sessions.end(),
        SessionKey{std::string(first, 10), NodeText(row.key.node), DirectionText(row.key.direction),
                   OutcomeText(row.key.outcome)},
        SessionSums{sums.sessions, sums.seconds, static_cast<int64_t>(sums.bytes_sent),
                    static_cast<int64_t>(sums.bytes_received),
                    static_cast<int64_t>(sums.files_sent),
                    static_cast<int64_t>(sums.files_received), first, last});
  }
  rows.failed_calls = std::move(failed_calls_);
  sessions_.clear();
  failed_calls_.clear();
  return rows;
}

void AddFacts(const LogFacts& facts, DayRows* rows) {
  DayRowsBuilder builder;
  builder.Add(facts);
  DayRows more = builder.Finish();
  for (auto& [key, sums] : more.sessions) AddSums(sums, &rows->sessions[key]);
  for (const auto& [key, calls] : more.failed_calls) rows->failed_calls[key] += calls;
}

}  // namespace kavrint::history
