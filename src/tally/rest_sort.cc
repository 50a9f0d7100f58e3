/*
 * Both sorts turn counts of digits into start positions and then scatter the values from the
 * lowest digit up, each pass keeping the order of the one before among equal digits.
 */
#include "tally/rest_sort.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavrint {

void SortRests(uint64_t* begin, uint64_t* end, std::vector<uint64_t>* scratch) {
  const size_t n = static_cast<size_t>(end - begin);
  if (n < 64) {
    std::sort(begin, end);
    return;
  }
  uint64_t differ = 0;
  // A byte that all values share stays zero here and costs no pass: 0x1205 and 0x1207 give 0x0002,
  // so one pass.
  for (size_t i = 1; i < n; ++i) differ |= begin[i] ^ begin[0];
  unsigned shifts[8];
  unsigned passes = 0;
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if ((differ >> shift & 0xFF) != 0) shifts[passes++] = shift;
  }
  if (passes == 0) return;
  uint32_t counts[8][256];
  std::memset(counts, 0, sizeof counts[0] * passes);
  for (size_t i = 0; i < n; ++i) {
    for (unsigned p = 0; p < passes; ++p) ++counts[p][begin[i] >> shifts[p] & 0xFF];
  }
  if (scratch->size() < n) scratch->resize(n);
  uint64_t* from = begin;
  uint64_t* to = scratch->data();
  for (unsigned p = 0; p < passes; ++p) {
    uint32_t sum = 0;
    for (uint32_t& count : counts[p]) {
      const uint32_t c = count;
      count = sum;
      sum += c;
    }
    const unsigned shift = shifts[p];
    for (size_t i = 0; i < n; ++i) to[counts[p][from[i] >> shift & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // An odd number of passes leaves the sorted values in `scratch`.
  if (from != begin) std::copy(from, from + n, begin);
}

void SortRanks(uint16_t* ranks, size_t n, uint16_t* scratch, RankCounts* counts) {
  uint32_t low_sum = 0;
  uint32_t high_sum = 0;
  // The counts become start positions that the scatters advance, so `counts` must be filled anew
  // before another call.
  for (size_t b = 0; b < 128; ++b) {
    const uint32_t l = counts->low[b];
    const uint32_t h = counts->high[b];
    counts->low[b] = low_sum;
    counts->high[b] = high_sum;
    low_sum += l;
    high_sum += h;
  }
  for (size_t i = 0; i < n; ++i) scratch[counts->low[ranks[i] & 0x7F]++] = ranks[i];
  // Rank 300 was placed by 44 above, and now by 2 (300 = 2 * 128 + 44).
  for (size_t i = 0; i < n; ++i) ranks[counts->high[scratch[i] >> 7 & 0x7F]++] = scratch[i];
}

}  // namespace kavrint
