#include "tally/tally_merge.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"
#include "base/key_table.h"

namespace kavrint {
namespace {

// A Node without its trailing blanks, packed: bytes 0 to 7, then bytes 8 to 14 and the
// length. Any bytes, zeros included, give distinct keys.
struct NodeKey {
  uint64_t high;
  uint64_t low;
  friend bool operator==(const NodeKey& a, const NodeKey& b) = default;
};

// Eight bytes as a little-endian number: byte i in bits 8i to 8i + 7.
uint64_t LoadLittleEndian(const char* p, size_t n = 8) {
  uint64_t word = 0;
  std::memcpy(&word, p, n);
  return std::endian::native == std::endian::little ? word : __builtin_bswap64(word);
}

// The high bit of each byte of `word` that is not a blank.
uint64_t NotBlank(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t x = word ^ 0x2020202020202020ull;
  return (((x & kLow7) + kLow7) | x) & ~kLow7;
}

// The bytes of `word` below byte `n` (0 to 8).
uint64_t FirstBytes(uint64_t word, unsigned n) {
  return n >= 8 ? word : word & ((uint64_t{1} << (8 * n)) - 1);
}

NodeKey KeyOf(const std::array<char, kNodeSize>& node) {
  // Bytes 0 to 7 and 8 to 14 (a blank above them), the length from the last byte that is
  // not a blank: no branch per byte.
  const uint64_t first = LoadLittleEndian(node.data());
  const uint64_t second = LoadLittleEndian(node.data() + 8, 7) | uint64_t{0x20} << 56;
  const uint64_t high_mask = NotBlank(second);
  const uint64_t low_mask = NotBlank(first);
  const unsigned length = high_mask != 0 ? 8 + static_cast<unsigned>(std::bit_width(high_mask)) / 8
                                         : static_cast<unsigned>(std::bit_width(low_mask)) / 8;
  NodeKey key;
  key.high = FirstBytes(first, length);
  key.low = FirstBytes(second, length > 8 ? length - 8 : 0) | uint64_t{length} << 56;
  return key;
}

constexpr uint32_t kNone = KeySlots::kNone;

uint64_t HashOf(const NodeKey& key) { return HashOfKey(key.high, key.low); }

// The tally's distinct node texts, each with its nodes in tally order. Sized once; with
// many nodes each insertion waits for its slot's cache line, so the slots a few nodes
// ahead are asked for meanwhile.
class NodeTable {
 public:
  explicit NodeTable(std::span<const TallyNode> tally) : next_(tally.size(), kNone) {
    slots_.Reserve(tally.size());
    std::vector<NodeKey> keys(tally.size());
    for (size_t i = 0; i < tally.size(); ++i) keys[i] = KeyOf(tally[i].node);
    constexpr size_t kAhead = 16;
    std::vector<uint32_t> last;  // per text: its last node so far
    entries_.reserve(tally.size());
    last.reserve(tally.size());
    for (size_t i = 0; i < tally.size(); ++i) {
      if (i + kAhead < tally.size()) slots_.Prefetch(HashOf(keys[i + kAhead]));
      const uint32_t node = static_cast<uint32_t>(i);
      const size_t before = entries_.size();
      const uint32_t k = slots_.FindOrAdd(
          entries_, HashOf(keys[i]), [&](const Entry& e) { return e.key == keys[i]; },
          [&] { return Entry{keys[i], node}; }, [](const Entry& e) { return HashOf(e.key); });
      if (entries_.size() != before) {
        last.push_back(node);
      } else {
        next_[last[k]] = node;
        last[k] = node;
      }
    }
  }
  // The distinct text of `node`, or kNone.
  uint32_t Find(const std::array<char, kNodeSize>& node) const {
    const NodeKey key = KeyOf(node);
    return slots_.Find(entries_, HashOf(key), [&](const Entry& e) { return e.key == key; });
  }
  size_t size() const { return entries_.size(); }
  uint32_t first_node(uint32_t k) const { return entries_[k].first; }
  uint32_t next_node(uint32_t i) const { return next_[i]; }

 private:
  struct Entry {
    NodeKey key;
    uint32_t first;  // its first node in the tally
  };
  KeySlots slots_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> next_;  // per node: the next node of its text, or kNone
};

// Sets every CurrentMinutes to 0 and finds each distinct text's first record.
std::vector<uint32_t> FirstRecords(std::vector<StatRecord>& records, const NodeTable& table) {
  std::vector<std::atomic<uint32_t>> first(table.size());
  for (std::atomic<uint32_t>& f : first) f.store(kNone, std::memory_order_relaxed);
  const size_t blocks = RecordBlocks(records.size());
  ForEachOnThreads(blocks, UsableProcessors(), [&](size_t b) {
    const size_t end = std::min(records.size(), (b + 1) * kRecordsPerThread);
    for (size_t i = b * kRecordsPerThread; i < end; ++i) {
      records[i].CurrentMinutes = 0;
      const uint32_t k = table.Find(records[i].Node);
      if (k == kNone) continue;
      uint32_t seen = first[k].load(std::memory_order_relaxed);
      while (i < seen && !first[k].compare_exchange_weak(seen, static_cast<uint32_t>(i))) {
      }
    }
  });
  std::vector<uint32_t> result(first.size());
  for (size_t k = 0; k < first.size(); ++k) result[k] = first[k].load();
  return result;
}

// Whether every Node of the tally comes after the one before, byte by byte: then they are
// all distinct, as a tally formed in node order has them unless nodes cut to 15
// characters or padded with blanks coincide.
bool InStrictOrder(std::span<const TallyNode> tally) {
  return HoldsForEveryPair(tally.size(), kRecordsPerThread, [&](size_t a, size_t b) {
    return std::memcmp(tally[a].node.data(), tally[b].node.data(), kNodeSize) < 0;
  });
}

// Into a file without records, tally nodes that are all distinct each become a new
// record, in tally order, as the table's pass makes them; made on threads, into pages
// given on threads (a million records are 28 MB of fresh memory).
void AppendDistinctNodes(StatsFile& file, std::span<const TallyNode> tally) {
  std::vector<StatRecord>& records = file.records;
  records.reserve(tally.size());
  PopulateOnThreads(records.data(), tally.size() * sizeof(StatRecord));
  records.resize(tally.size());
  const size_t blocks = RecordBlocks(tally.size());
  ForEachOnThreads(blocks, UsableProcessors(), [&](size_t b) {
    const size_t end = std::min(tally.size(), (b + 1) * kRecordsPerThread);
    for (size_t i = b * kRecordsPerThread; i < end; ++i) {
      records[i] = NewRecord(tally[i].node_text(), tally[i].minutes);
    }
  });
  if (!tally.empty()) file.tail.clear();
}

}  // namespace

MergeKind MergeTallyNodes(StatsFile& file, std::span<const TallyNode> tally) {
  const MergeKind kind = file.records.empty() ? MergeKind::kCreated : MergeKind::kUpdated;
  if (file.records.size() >= kNone) throw FatalError("too many statistics records");
  if (file.records.empty() && InStrictOrder(tally)) {
    AppendDistinctNodes(file, tally);
    return kind;
  }
  const NodeTable table(tally);
  file.records.reserve(file.records.size() + table.size());
  const std::vector<uint32_t> first = FirstRecords(file.records, table);
  bool appended = false;
  for (uint32_t k = 0; k < table.size(); ++k) {
    uint32_t node = table.first_node(k);
    StatRecord* record = nullptr;
    if (first[k] != kNone) {
      record = &file.records[first[k]];
    } else {
      file.records.push_back(NewRecord(tally[node].node_text(), tally[node].minutes));
      record = &file.records.back();
      appended = true;
      node = table.next_node(node);
    }
    for (; node != kNone; node = table.next_node(node)) {
      UpdateRecord(*record, tally[node].node_text(), tally[node].minutes);
    }
  }
  if (appended) file.tail.clear();
  return kind;
}

}  // namespace kavrint
