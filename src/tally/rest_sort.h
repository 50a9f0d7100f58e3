// The sorts of one key's rests. A rest is the short text after a session line's key,
// packed big-endian in a number with zeros after its end (see session_line.h), so rests
// compare as numbers as their texts do; most rests have a rank (see rest_rank.h), and
// ranks compare as their rests do.
#ifndef KAVRINT_TALLY_REST_SORT_H_
#define KAVRINT_TALLY_REST_SORT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "intake/rest_rank.h"

namespace kavrint {

// Sorts [begin, end), through `scratch`: a least-significant-digit radix sort over the
// bytes in which the rests differ (a few digits); few rests go to a comparison sort.
void SortRests(uint64_t* begin, uint64_t* end, std::vector<uint64_t>* scratch);

// The counts of the ranks to be sorted, by their low and high seven bits.
struct RankCounts {
  uint32_t low[128] = {};
  uint32_t high[128] = {};
  void Count(uint32_t rank) {
    ++low[rank & 0x7F];
    ++high[rank >> 7 & 0x7F];
  }
};
static_assert(kRestRankBits <= 14, "a rank sorts in two passes of seven bits");

// Sorts the `n` ranks at `ranks`, through `scratch` (room for n), with the counts of them
// all; they end at `ranks`.
void SortRanks(uint16_t* ranks, size_t n, uint16_t* scratch, RankCounts* counts);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_REST_SORT_H_
