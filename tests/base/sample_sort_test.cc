#include "base/sample_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kavrint {
namespace {

// Splitters from a sample, against the plain rule: each the key at an even step through
// the sorted sample as `settle` places it, ascending, each once; and every key falls in
// the range between the splitters around it.
TEST(SampleSortTest, SplittersAreTheSettledKeysAtEvenStepsInOrder) {
  std::mt19937 random(99);
  // Keys "X" and "X," as texts: a key ending in its comma settles to the key without.
  const auto settle = [](std::string key) {
    if (key.size() > 1 && key.back() == ',') key.pop_back();
    return key;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> samples(random() % 200);
    for (std::string& s : samples) {
      s = std::string(1, static_cast<char>('a' + random() % (round % 3 == 0 ? 2 : 26)));
      if (random() % 2 == 0) s += ',';
    }
    const size_t ranges = 1 + random() % 40;
    const std::vector<std::string> splitters = ChooseSplitters(samples, ranges, settle);
    std::vector<std::string> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> want;
    for (size_t r = 1; r < ranges && !sorted.empty(); ++r) {
      const std::string key = settle(sorted[sorted.size() * r / ranges]);
      if (want.empty() || want.back() < key) want.push_back(key);
    }
    ASSERT_EQ(splitters, want);
    for (const std::string& s : samples) {
      const size_t r = RangeOf(splitters, s);
      // "X" and "X," fall in one range: no splitter ends in a comma.
      EXPECT_EQ(r, RangeOf(splitters, settle(s))) << s;
      if (r > 0) {
        EXPECT_LE(splitters[r - 1], s);
      }
      if (r < splitters.size()) {
        EXPECT_LT(s, splitters[r]);
      }
    }
  }
}

// The places of each block's items of each range: ranges in order, blocks in order within.
TEST(SampleSortTest, PlacesRangesInOrderAndBlocksInOrderWithin) {
  const std::vector<std::vector<size_t>> counts = {{2, 0, 1}, {1, 3, 0}};
  const RangePlacement place = PlaceRanges(counts, 3);
  EXPECT_EQ(place.range_begin, (std::vector<size_t>{0, 3, 6, 7}));
  EXPECT_EQ(place.block_next, (std::vector<std::vector<size_t>>{{0, 3, 6}, {2, 3, 7}}));
  EXPECT_EQ(SampleRanges(3), 3 * kRangesPerThread);
  EXPECT_EQ(SampleRanges(1, 100000, 1000), 100u);
}

}  // namespace
}  // namespace kavrint
