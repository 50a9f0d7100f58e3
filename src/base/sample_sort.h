// The plan of a sample sort on threads: the items are cut into ranges of keys of about
// equal size by splitters chosen from a sample of the keys; the ranges, in order, are
// then filled and sorted each on its own. Both sorts of a run (the session lines by key,
// the records by Node) are planned so.
#ifndef KAVRINT_BASE_SAMPLE_SORT_H_
#define KAVRINT_BASE_SAMPLE_SORT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kavrint {

// Ranges per thread, so that a thread that starts late or runs on a busy processor takes
// fewer; and samples per range, so that the ranges come out about even.
constexpr size_t kRangesPerThread = 4;
constexpr size_t kSamplesPerRange = 16;

// The ranges for `threads` threads over `items` items, with at most about
// `most_per_range` items a range (so that what a thread holds of its range stays small).
inline size_t SampleRanges(unsigned threads, uint64_t items = 0,
                           uint64_t most_per_range = std::numeric_limits<uint64_t>::max()) {
  return std::max<size_t>(size_t{threads} * kRangesPerThread,
                          static_cast<size_t>(items / most_per_range));
}

// The step between samples that gives about kSamplesPerRange samples a range.
inline uint64_t SampleStep(uint64_t items, size_t ranges) {
  return std::max<uint64_t>(1, items / (ranges * kSamplesPerRange));
}

// Up to `ranges` - 1 ascending splitters, each the key at an even step through the
// sorted `samples` as `settle` places it: settle(key) is a key no greater than `key`,
// for keys that must never stand apart from a smaller one (the splitter moves down to
// the smaller). A splitter equal to the one before is dropped. Range r holds the keys k
// with splitters[r - 1] <= k < splitters[r] (RangeOf).
template <class Key, class Settle>
std::vector<Key> ChooseSplitters(std::vector<Key> samples, size_t ranges, Settle settle) {
  std::sort(samples.begin(), samples.end());
  std::vector<Key> splitters;
  for (size_t r = 1; r < ranges && !samples.empty(); ++r) {
    const Key key = settle(samples[samples.size() * r / ranges]);
    if (splitters.empty() || splitters.back() < key) splitters.push_back(key);
  }
  return splitters;
}
template <class Key>
std::vector<Key> ChooseSplitters(std::vector<Key> samples, size_t ranges) {
  return ChooseSplitters(std::move(samples), ranges, [](const Key& key) { return key; });
}

// The range of `key` among `splitters`.
template <class Key>
size_t RangeOf(const std::vector<Key>& splitters, const Key& key) {
  return static_cast<size_t>(std::upper_bound(splitters.begin(), splitters.end(), key) -
                             splitters.begin());
}

// Where the items of blocks go by their ranges: ranges in order, and within a range the
// blocks in order.
struct RangePlacement {
  std::vector<size_t> range_begin;              // per range, and its end last
  std::vector<std::vector<size_t>> block_next;  // [block][range]: its first item's place
};
// From counts[block][range], the items of each block in each range.
inline RangePlacement PlaceRanges(const std::vector<std::vector<size_t>>& counts, size_t ranges) {
  RangePlacement place;
  place.range_begin.assign(ranges + 1, 0);
  place.block_next.assign(counts.size(), std::vector<size_t>(ranges, 0));
  size_t at = 0;
  for (size_t r = 0; r < ranges; ++r) {
    place.range_begin[r] = at;
    for (size_t b = 0; b < counts.size(); ++b) {
      place.block_next[b][r] = at;
      at += counts[b][r];
    }
  }
  place.range_begin[ranges] = at;
  return place;
}

}  // namespace kavrint

#endif  // KAVRINT_BASE_SAMPLE_SORT_H_
