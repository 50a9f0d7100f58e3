#include "tally/report_order.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/big_endian.h"
#include "base/parallel.h"
#include "base/sample_sort.h"
#include "base/unset_allocator.h"

namespace kavrint {
namespace {

// memcmp compares as unsigned bytes, so codes above 127 sort after the letters.
bool Greater(const std::array<char, kNodeSize>& a, const std::array<char, kNodeSize>& b) {
  return std::memcmp(a.data(), b.data(), kNodeSize) > 0;
}

// A Node field packed in two numbers that compare as its 15 bytes do, and its record.
struct NodeItem {
  uint64_t high;
  uint64_t low;  // bytes 8 to 14, then a zero
  uint32_t index;
  bool SameNode(const NodeItem& other) const { return high == other.high && low == other.low; }
  friend bool operator<(const NodeItem& a, const NodeItem& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return a.index < b.index;
  }
};
static_assert(kNodeSize == 15, "a Node packs into two numbers with one byte to spare");

NodeItem ItemOf(const StatRecord& record, size_t index) {
  char bytes[16] = {};
  std::memcpy(bytes, record.Node.data(), kNodeSize);
  return {LoadBigEndian(bytes), LoadBigEndian(bytes + 8), static_cast<uint32_t>(index)};
}

using Items = std::vector<NodeItem, Unset<NodeItem>>;


// Byte `p` (0 to 14) of the Node an item packs.
inline unsigned NodeByte(const NodeItem& item, unsigned p) {
  return p < 8 ? static_cast<unsigned>(item.high >> (8 * (7 - p))) & 0xFF
               : static_cast<unsigned>(item.low >> (8 * (15 - p))) & 0xFF;
}

// Sorts items that stand in record order by Node, then record: a stable sort by each
// byte of the Node from the last to the first (bytes that every item has alike, such as
// the blanks at the end, are passed over), which keeps the record order among equal
// Nodes. Short runs are left to std::sort.
void SortItems(Items::iterator begin, Items::iterator end) {
  const size_t n = static_cast<size_t>(end - begin);
  if (n < 256) return std::sort(begin, end);
  std::vector<std::array<uint32_t, 256>> counts(kNodeSize, std::array<uint32_t, 256>{});
  for (auto it = begin; it != end; ++it) {
    for (unsigned p = 0; p < kNodeSize; ++p) ++counts[p][NodeByte(*it, p)];
  }
  Items other(n);
  NodeItem* from = &*begin;
  NodeItem* to = other.data();
  for (unsigned p = kNodeSize; p-- > 0;) {
    std::array<uint32_t, 256>& count = counts[p];
    if (std::find(count.begin(), count.end(), n) != count.end()) continue;  // all alike
    uint32_t at = 0;
    for (uint32_t& c : count) at += std::exchange(c, at);
    for (size_t i = 0; i < n; ++i) to[count[NodeByte(from[i], p)]++] = from[i];
    std::swap(from, to);
  }
  if (from != &*begin) std::copy(from, from + n, begin);
}

// The items of `records` sorted by Node, then record. Many records are cut into ranges by
// a sample of their Nodes; blocks of records are sent to their ranges on threads, and
// the ranges sorted on threads.
Items SortedItems(const std::vector<StatRecord>& records) {
  const size_t n = records.size();
  const unsigned threads = RecordThreads(n);
  if (threads == 1) {
    Items items(n);
    for (size_t i = 0; i < n; ++i) items[i] = ItemOf(records[i], i);
    SortItems(items.begin(), items.end());
    return items;
  }
  std::vector<NodeItem> samples;
  const size_t step = SampleStep(n, SampleRanges(threads));
  for (size_t i = step / 2; i < n; i += step) samples.push_back(ItemOf(records[i], i));
  const std::vector<NodeItem> splitters = ChooseSplitters(samples, SampleRanges(threads));
  const size_t ranges = splitters.size() + 1;
  const size_t blocks = threads;
  auto block_begin = [n, blocks](size_t b) { return n * b / blocks; };
  std::vector<uint32_t, Unset<uint32_t>> range_of(n);
  std::vector<std::vector<size_t>> counts(blocks, std::vector<size_t>(ranges, 0));
  ForEachOnThreads(blocks, threads, [&](size_t b) {
    for (size_t i = block_begin(b); i < block_begin(b + 1); ++i) {
      const NodeItem item = ItemOf(records[i], i);
      range_of[i] = static_cast<uint32_t>(RangeOf(splitters, item));
      ++counts[b][range_of[i]];
    }
  });
  RangePlacement place = PlaceRanges(counts, ranges);
  const std::vector<size_t>& first = place.range_begin;
  std::vector<std::vector<size_t>>& next = place.block_next;
  Items sorted(n);
  ForEachOnThreads(blocks, threads, [&](size_t b) {
    for (size_t i = block_begin(b); i < block_begin(b + 1); ++i) {
      sorted[next[b][range_of[i]]++] = ItemOf(records[i], i);
    }
  });
  // Each range holds its items in record order (blocks in order, records in order in
  // each), as SortItems needs them.
  ForEachOnThreads(ranges, threads, [&](size_t r) {
    SortItems(sorted.begin() + static_cast<ptrdiff_t>(first[r]),
              sorted.begin() + static_cast<ptrdiff_t>(first[r + 1]));
  });
  return sorted;
}

// Beyond this many groups of equal Nodes, following each alone costs more than the
// passes on ranks.
constexpr size_t kMaxFollowedGroups = 32;

// The Shell sort's gaps: n/2, n/4, ... 1.
template <typename Pass>
void ForEachGap(size_t n, const Pass& pass) {
  for (size_t gap = n; gap > 1;) {
    gap /= 2;
    pass(gap);
  }
}

// The passes of SortNodeIndex on ranks (equal Nodes, equal ranks), moving `order`.
void PassesOnRanks(std::vector<uint32_t> rank, std::vector<uint32_t>& order) {
  const size_t n = rank.size();
  ForEachGap(n, [&](size_t gap) {
    for (size_t i = 0; i + gap < n; ++i) {
      for (size_t j = i; rank[j] > rank[j + gap]; j -= gap) {
        std::swap(rank[j], rank[j + gap]);
        std::swap(order[j], order[j + gap]);
        if (j < gap) break;
      }
    }
  });
}

}  // namespace

// How one group of equal Nodes moves through the passes. A pass with gap h sorts each
// chain of positions c, c + h, c + 2h, ... by insertion, exchanging only greater keys:
// a stable sort of the chain. Seen from the group's Node K, every record is below K,
// equal or above; after the pass a chain holds its records below K first, then those
// equal to K in the order they stood in the chain, then those above. So where the
// group's records go depends only on how many records below K each chain holds, and
// those counts follow from the counts of the pass before: no other record need be moved.
class GroupPasses {
 public:
  // The records whose rank is `group` among `rank` (by record), in the order the passes
  // leave them.
  static std::vector<uint32_t> Order(const std::vector<uint32_t>& rank, uint32_t group);

 private:
  // The counts below K of the chains of gap `h`, from those of the gap `wide` (2h or
  // 2h + 1) before: a chain of the wider gap holds its counted records at its first
  // positions, c + wide * j.
  static std::vector<uint32_t> NarrowCounts(const std::vector<uint32_t>& below, size_t h);
  // Moves the group's records (position << 32 | record, ascending) to their places
  // after the pass of gap `h`, given the chains' counts below K.
  static void Place(std::vector<uint64_t>& members, size_t h, const std::vector<uint32_t>& below);
};

std::vector<uint32_t> GroupPasses::NarrowCounts(const std::vector<uint32_t>& below, size_t h) {
  const size_t wide = below.size();
  std::vector<uint32_t> narrow(h, 0);
  if (wide == 2 * h) {
    // c + 2h j lies in chain c mod h for every j.
    for (size_t c = 0; c < wide; ++c) narrow[c % h] += below[c];
    return narrow;
  }
  // wide = 2h + 1: c + (2h + 1) j lies in chain (c + j) mod h, so the j-th counted record
  // of chain c falls into the chains after c mod h in turn.
  std::vector<int64_t> step(h + 1, 0);
  int64_t every = 0;
  for (size_t c = 0; c < wide; ++c) {
    const size_t count = below[c];
    every += static_cast<int64_t>(count / h);
    const size_t rest = count % h;
    const size_t start = c % h;
    const size_t end = start + rest;
    ++step[start];
    if (end <= h) {
      --step[end];
    } else {
      --step[h];
      ++step[0];
      --step[end - h];
    }
  }
  int64_t run = every;
  for (size_t c = 0; c < h; ++c) {
    run += step[c];
    narrow[c] = static_cast<uint32_t>(run);
  }
  return narrow;
}

void GroupPasses::Place(std::vector<uint64_t>& members, size_t h,
                        const std::vector<uint32_t>& below) {
  // Stably by chain: within a chain the group keeps the order of its positions.
  std::stable_sort(members.begin(), members.end(),
                   [h](uint64_t a, uint64_t b) { return (a >> 32) % h < (b >> 32) % h; });
  for (size_t i = 0; i < members.size();) {
    const size_t chain = (members[i] >> 32) % h;
    size_t slot = below[chain];
    for (; i < members.size() && (members[i] >> 32) % h == chain; ++i, ++slot) {
      members[i] = uint64_t{chain + h * slot} << 32 | (members[i] & 0xFFFFFFFFu);
    }
  }
  std::sort(members.begin(), members.end());
}

std::vector<uint32_t> GroupPasses::Order(const std::vector<uint32_t>& rank, uint32_t group) {
  const size_t n = rank.size();
  // Before the first pass every record is a chain of its own, of gap n.
  std::vector<uint32_t> below(n);
  std::vector<uint64_t> members;
  for (size_t p = 0; p < n; ++p) {
    below[p] = rank[p] < group ? 1 : 0;
    if (rank[p] == group) members.push_back(uint64_t{p} << 32 | p);
  }
  ForEachGap(n, [&](size_t gap) {
    below = NarrowCounts(below, gap);
    Place(members, gap, below);
  });
  std::vector<uint32_t> records(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    records[i] = static_cast<uint32_t>(members[i] & 0xFFFFFFFFu);
  }
  return records;
}

void SortNodeIndex(NodeKeys& keys, ReportOrder& order) {
  assert(keys.size() == order.size());
  const size_t n = keys.size();
  size_t gap = n;
  while (gap > 1) {
    gap /= 2;
    // Positions here count from 0; the passes are those of i = 1 .. n - gap from 1.
    for (size_t i = 0; i + gap < n; ++i) {
      size_t j = i;
      for (;;) {
        if (!Greater(keys[j], keys[j + gap])) break;
        std::swap(keys[j], keys[j + gap]);
        std::swap(order[j], order[j + gap]);
        if (j < gap) break;
        j -= gap;
      }
    }
  }
}

namespace {

// Where the runs of equal Nodes of more than one record begin in `items`: at p when
// items p and p + 1 are equal and p - 1 is not; blocks of items looked at on threads.
std::vector<size_t> EqualRuns(const Items& items) {
  const size_t n = items.size();
  const size_t blocks = RecordThreads(n);
  std::vector<std::vector<size_t>> found(blocks);
  ForEachOnThreads(blocks, static_cast<unsigned>(blocks), [&](size_t b) {
    for (size_t p = std::max<size_t>(1, n * b / blocks); p < n * (b + 1) / blocks; ++p) {
      if (items[p].SameNode(items[p - 1]) && (p == 1 || !items[p - 2].SameNode(items[p - 1]))) {
        found[b].push_back(p - 1);
      }
    }
  });
  std::vector<size_t> runs;
  for (const std::vector<size_t>& part : found) runs.insert(runs.end(), part.begin(), part.end());
  return runs;
}

// Each record's rank: the sorted place of the first record of its Node.
std::vector<uint32_t> RanksOf(const Items& items) {
  std::vector<uint32_t> rank(items.size());
  uint32_t current = 0;
  for (size_t p = 0; p < items.size(); ++p) {
    if (p == 0 || !items[p].SameNode(items[p - 1])) current = static_cast<uint32_t>(p);
    rank[items[p].index] = current;
  }
  return rank;
}

}  // namespace

// Whether every record's Node is above the one before (a file whose records were all
// made from one tally, which is in node order): the passes then exchange nothing.
bool StrictlyAscending(const std::vector<StatRecord>& records) {
  return HoldsForEveryPair(records.size(), kRecordsPerThread, [&](size_t a, size_t b) {
    return Greater(records[b].Node, records[a].Node);
  });
}

ReportOrder BuildReportOrder(const std::vector<StatRecord>& records, EqualNodeOrder equal) {
  const bool ascending = StrictlyAscending(records);
  const Items items = ascending ? Items{} : SortedItems(records);
  ReportOrder order;
  order.reserve(records.size());
  PopulateOnThreads(order.data(), records.size() * sizeof(int64_t));
  order.resize(records.size());
  const size_t blocks = RecordThreads(order.size());
  ForEachOnThreads(blocks, static_cast<unsigned>(blocks), [&](size_t b) {
    for (size_t p = order.size() * b / blocks; p < order.size() * (b + 1) / blocks; ++p) {
      order[p] = (ascending ? static_cast<int64_t>(p) : int64_t{items[p].index}) + 1;
    }
  });
  if (ascending) return order;
  const std::vector<size_t> runs = EqualRuns(items);
  if (runs.empty()) return order;
  const std::vector<uint32_t> rank = RanksOf(items);
  if (equal == EqualNodeOrder::kByPasses ||
      (equal == EqualNodeOrder::kAuto && runs.size() > kMaxFollowedGroups)) {
    std::vector<uint32_t> by_passes(records.size());
    for (size_t i = 0; i < by_passes.size(); ++i) by_passes[i] = static_cast<uint32_t>(i);
    PassesOnRanks(rank, by_passes);
    for (size_t p = 0; p < order.size(); ++p) order[p] = int64_t{by_passes[p]} + 1;
    return order;
  }
  ForEachOnThreads(runs.size(), UsableProcessors(), [&](size_t g) {
    const size_t start = runs[g];
    const std::vector<uint32_t> group = GroupPasses::Order(rank, static_cast<uint32_t>(start));
    for (size_t i = 0; i < group.size(); ++i) order[start + i] = int64_t{group[i]} + 1;
  });
  return order;
}

}  // namespace kavrint
