#include "history/day_rows.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/error.h"
#include "base/parallel.h"
#include "base/sample_sort.h"
#include "base/unset_allocator.h"
#include "console/cp437.h"
#include "intake/binkd_clock.h"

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

void FormTexts(const SessionRow& row, SessionKey* key, SessionSums* sums) {
  char first[20];
  char last[20];
  MomentText(row.year, binkd::Stamp{row.month, row.day, false, row.sums.first_second}, &first);
  MomentText(row.year, binkd::Stamp{row.month, row.day, false, row.sums.last_second}, &last);
  key->day.assign(first, 10);
  key->node.clear();
  for (char c : row.node.text()) console::AppendCp437AsUtf8(static_cast<uint8_t>(c), &key->node);
  key->direction = DirectionText(row.direction);
  key->result = OutcomeText(row.outcome);
  sums->sessions = row.sums.sessions;
  sums->seconds = row.sums.seconds;
  sums->bytes_sent = static_cast<int64_t>(row.sums.bytes_sent);
  sums->bytes_received = static_cast<int64_t>(row.sums.bytes_received);
  sums->files_sent = static_cast<int64_t>(row.sums.files_sent);
  sums->files_received = static_cast<int64_t>(row.sums.files_received);
  sums->first_seen.assign(first, 19);
  sums->last_seen.assign(last, 19);
}

namespace {

// Below this many facts a run's rows are sorted and added up on the calling thread.
constexpr uint64_t kFactsPerThread = 65536;

// Each byte of a node by the place of its character's code point, so that nodes compare
// as their UTF-8 texts do; 0 stays 0, for the zeros after a node's text.
const std::array<uint8_t, 256>& NodeByteRanks() {
  static const std::array<uint8_t, 256> ranks = [] {
    std::array<uint8_t, 255> bytes;
    for (int b = 1; b < 256; ++b) bytes[static_cast<size_t>(b - 1)] = static_cast<uint8_t>(b);
    std::sort(bytes.begin(), bytes.end(), [](uint8_t a, uint8_t b) {
      return console::Cp437ToUnicode(a) < console::Cp437ToUnicode(b);
    });
    std::array<uint8_t, 256> r{};
    uint8_t rank = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i == 0 || console::Cp437ToUnicode(bytes[i]) != console::Cp437ToUnicode(bytes[i - 1])) {
        ++rank;
      }
      r[bytes[i]] = rank;
    }
    return r;
  }();
  return ranks;
}

// The order of the results' texts: "" < "failed" < "ok".
uint64_t OutcomeRank(Outcome outcome) {
  return outcome == Outcome::kUnknown ? 0 : outcome == Outcome::kFailed ? 1 : 2;
}

// A fact's place in the rows' order: the date, the node's characters in the order of
// their UTF-8 forms, the direction and the result; and in its low 32 bits, which fact.
struct Order {
  uint64_t date_and_node;
  uint64_t node;
  uint64_t node_and_kind;
  friend bool operator<(const Order& a, const Order& b) {
    if (a.date_and_node != b.date_and_node) return a.date_and_node < b.date_and_node;
    if (a.node != b.node) return a.node < b.node;
    return a.node_and_kind < b.node_and_kind;
  }
  bool SameRow(const Order& o) const {
    return date_and_node == o.date_and_node && node == o.node &&
           node_and_kind >> 32 == o.node_and_kind >> 32;
  }
  uint32_t fact() const { return static_cast<uint32_t>(node_and_kind); }
  uint16_t year() const { return static_cast<uint16_t>(date_and_node >> 48); }
  // The first place of its row: a splitter here keeps a row's facts in one range.
  Order RowStart() const { return {date_and_node, node, node_and_kind >> 32 << 32}; }
};
using Orders = std::vector<Order, Unset<Order>>;

Order OrderOf(uint16_t year, const DayFact& fact, uint32_t index) {
  const std::array<uint8_t, 256>& ranks = NodeByteRanks();
  // Past its length a node counts as zeros, whatever its bytes there (the logs' lines
  // hold no zero byte: the reader drops them).
  uint64_t r[15];
  for (size_t i = 0; i < 15; ++i) {
    r[i] = i < fact.node.length ? ranks[static_cast<uint8_t>(fact.node.bytes[i])] : 0;
  }
  Order order;
  order.date_and_node = uint64_t{year} << 48 | uint64_t{fact.month} << 40 |
                        uint64_t{fact.day} << 32 | r[0] << 24 | r[1] << 16 | r[2] << 8 | r[3];
  order.node = 0;
  for (size_t i = 4; i < 12; ++i) order.node = order.node << 8 | r[i];
  order.node_and_kind = r[12] << 56 | r[13] << 48 | r[14] << 40 |
                        uint64_t{static_cast<uint8_t>(fact.done.direction)} << 36 |
                        OutcomeRank(fact.done.outcome) << 32 | index;
  return order;
}

// A real day and times of it: the rows of any other are left out.
bool RealDay(const SessionRow& row) {
  return row.year >= 1 && binkd::IsRealDate(row.year, row.month, row.day) &&
         row.sums.first_second >= 0 && row.sums.last_second < 86400;
}

void AddFact(const DayFact& fact, DaySums* sums) {
  const bool fresh = sums->sessions == 0;
  const DoneFacts& done = fact.done;
  AddCounts(DaySums{1, fact.seconds, done.bytes_sent, done.bytes_received, done.files_sent,
                    done.files_received, 0, 0},
            sums);
  if (fresh || fact.second_of_day < sums->first_second) sums->first_second = fact.second_of_day;
  if (fresh || fact.second_of_day > sums->last_second) sums->last_second = fact.second_of_day;
}

// The facts of all segments by one index: segment k holds [start[k], start[k + 1]).
class FactIndex {
 public:
  explicit FactIndex(const std::vector<FactSegment>& segments) : segments_(segments) {
    start_.push_back(0);
    for (const FactSegment& segment : segments) {
      start_.push_back(start_.back() + segment.facts.size());
    }
    if (start_.back() > std::numeric_limits<uint32_t>::max()) {
      throw FatalError("too many sessions in one run for the history");
    }
  }
  size_t size() const { return start_.back(); }
  // The segment that holds fact `i`.
  size_t SegmentOf(size_t i) const {
    return static_cast<size_t>(std::upper_bound(start_.begin(), start_.end(), i) -
                               start_.begin()) -
           1;
  }
  const DayFact& operator[](size_t i) const {
    const size_t k = SegmentOf(i);
    return segments_[k].facts[i - start_[k]];
  }
  // The orders of facts [begin, end).
  void Fill(size_t begin, size_t end, Order* out) const {
    for (size_t k = SegmentOf(begin), i = begin; i < end; ++k) {
      const FactSegment& segment = segments_[k];
      for (; i < end && i < start_[k + 1]; ++i) {
        *out++ = OrderOf(segment.year, segment.facts[i - start_[k]], static_cast<uint32_t>(i));
      }
    }
  }

 private:
  const std::vector<FactSegment>& segments_;
  std::vector<size_t> start_;
};

// The rows of the sorted orders [begin, end), which hold whole rows, appended to `rows`.
void AddUp(const Order* begin, const Order* end, const FactIndex& facts,
           std::vector<SessionRow>* rows) {
  for (const Order* o = begin; o != end;) {
    const DayFact& first = facts[o->fact()];
    SessionRow row{o->year(), first.month, first.day, first.done.direction, first.done.outcome,
                   first.node, {}};
    const Order* row_start = o;
    for (; o != end && o->SameRow(*row_start); ++o) AddFact(facts[o->fact()], &row.sums);
    if (RealDay(row)) rows->push_back(row);
  }
}

// The orders cut into ranges of whole rows by a sample, each range's orders sorted on a
// thread. Gives each range's [begin, end) within `sorted`.
std::vector<size_t> SortInRanges(const FactIndex& facts, unsigned threads, Orders* sorted) {
  const size_t n = facts.size();
  const size_t blocks = threads;
  auto block_begin = [n, blocks](size_t b) { return n * b / blocks; };
  Orders orders(n);
  ForEachOnThreads(blocks, threads, [&](size_t b) {
    facts.Fill(block_begin(b), block_begin(b + 1), orders.data() + block_begin(b));
  });
  std::vector<Order> samples;
  const size_t step = SampleStep(n, SampleRanges(threads));
  for (size_t i = step / 2; i < n; i += step) samples.push_back(orders[i]);
  const std::vector<Order> splitters = ChooseSplitters(
      std::move(samples), SampleRanges(threads), [](const Order& o) { return o.RowStart(); });
  const size_t ranges = splitters.size() + 1;
  std::vector<std::vector<size_t>> counts(blocks, std::vector<size_t>(ranges, 0));
  ForEachOnThreads(blocks, threads, [&](size_t b) {
    for (size_t i = block_begin(b); i < block_begin(b + 1); ++i) {
      ++counts[b][RangeOf(splitters, orders[i])];
    }
  });
  RangePlacement place = PlaceRanges(counts, ranges);
  sorted->resize(n);
  ForEachOnThreads(blocks, threads, [&](size_t b) {
    for (size_t i = block_begin(b); i < block_begin(b + 1); ++i) {
      (*sorted)[place.block_next[b][RangeOf(splitters, orders[i])]++] = orders[i];
    }
  });
  ForEachOnThreads(ranges, threads, [&](size_t r) {
    std::sort(sorted->begin() + static_cast<ptrdiff_t>(place.range_begin[r]),
              sorted->begin() + static_cast<ptrdiff_t>(place.range_begin[r + 1]));
  });
  return place.range_begin;
}

}  // namespace

void DayRowsBuilder::Add(LogFacts&& facts) {
  for (FactSegment& segment : facts.sessions.segments()) {
    if (!segment.facts.empty()) segments_.push_back(std::move(segment));
  }
  char moment[20];
  for (const FailedCall& call : facts.failed_calls) {
    if (!MomentText(call.year, call.at, &moment)) continue;
    ++failed_calls_[CallKey{std::string(moment, 10), NodeText(call.node)}];
  }
}

DayRows DayRowsBuilder::Finish() {
  DayRows rows;
  const FactIndex facts(segments_);
  const unsigned threads = ThreadsFor(facts.size(), kFactsPerThread);
  Orders sorted;
  std::vector<size_t> range_begin;
  if (threads <= 1) {
    sorted.resize(facts.size());
    facts.Fill(0, facts.size(), sorted.data());
    std::sort(sorted.begin(), sorted.end());
    range_begin = {0, sorted.size()};
  } else {
    range_begin = SortInRanges(facts, threads, &sorted);
  }
  const size_t ranges = range_begin.size() - 1;
  std::vector<std::vector<SessionRow>> parts(ranges);
  ForEachOnThreads(ranges, threads, [&](size_t r) {
    AddUp(sorted.data() + range_begin[r], sorted.data() + range_begin[r + 1], facts, &parts[r]);
  });
  size_t total = 0;
  for (const std::vector<SessionRow>& part : parts) total += part.size();
  rows.sessions.reserve(total);
  for (std::vector<SessionRow>& part : parts) {
    rows.sessions.insert(rows.sessions.end(), part.begin(), part.end());
    part = {};
  }
  rows.failed_calls = std::move(failed_calls_);
  segments_.clear();
  failed_calls_.clear();
  return rows;
}

}  // namespace kavrint::history
