#include "tally/rest_sort.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavrint {
namespace {

// A rest's rank is the place of its digits in the order where a text comes before its
// longer ones ("1" < "10" < "100" < "11"): for each digit, 1 + the digit times the count
// of texts that can follow a digit in its place.
struct RestRanks {
  static constexpr uint32_t kNotRanked = uint32_t{1} << 16;
  // Per digit place (the rest's bytes 1 to 4): a digit's share of the rank; 0 for a
  // blank or a zero byte, kNotRanked for any other byte.
  uint32_t share[4][256];
  // Per digit count: the bit 0x10 of bytes 1 to 5 that only the digits have (of the
  // bytes allowed), and the bytes after the digits with the sign's place, which hold
  // blanks at the two ends and zeros between.
  uint64_t digit_bits[5];
  uint64_t frame_mask[5];
  uint64_t frame_value[5];
};

constexpr uint64_t kDigitBitsOfBytes1To5 = uint64_t{0x0010101010100000};

constexpr RestRanks MakeRestRanks() {
  RestRanks ranks{};
  uint32_t follow = 1111;  // the texts that can follow the first digit: 1 + 10 + 100 + 1000
  for (int place = 0; place < 4; ++place, follow /= 10) {
    for (int b = 0; b < 256; ++b) ranks.share[place][b] = RestRanks::kNotRanked;
    ranks.share[place][0] = 0;
    ranks.share[place][static_cast<unsigned char>(' ')] = 0;
    for (uint32_t d = 0; d < 10; ++d) ranks.share[place]['0' + d] = 1 + d * follow;
  }
  for (int count = 1; count <= 4; ++count) {
    uint64_t mask = uint64_t{0xFF} << 56;
    for (int i = 1; i <= count; ++i) ranks.digit_bits[count] |= uint64_t{0x10} << (56 - 8 * i);
    for (int i = count + 1; i < 8; ++i) mask |= uint64_t{0xFF} << (56 - 8 * i);
    ranks.frame_mask[count] = mask;
    ranks.frame_value[count] = uint64_t{' '} << 56 | uint64_t{' '} << (56 - 8 * (count + 1));
  }
  // Count 0 stands for every rest of another form: no rest matches its frame.
  ranks.frame_mask[0] = ~uint64_t{0};
  ranks.frame_value[0] = 0;
  return ranks;
}

constexpr RestRanks kRestRanks = MakeRestRanks();

}  // namespace

void SortRests(uint64_t* begin, uint64_t* end, std::vector<uint64_t>* scratch) {
  const size_t n = static_cast<size_t>(end - begin);
  if (n < 64) {
    std::sort(begin, end);
    return;
  }
  uint64_t differ = 0;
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
  if (from != begin) std::copy(from, from + n, begin);
}

bool RankRests(const uint64_t* rests, size_t n, uint64_t* out, RankCounts* counts) {
  const RestRanks& r = kRestRanks;
  uint64_t unranked = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t rest = rests[i];
    const uint32_t rank = r.share[0][rest >> 48 & 0xFF] + r.share[1][rest >> 40 & 0xFF] +
                          r.share[2][rest >> 32 & 0xFF] + r.share[3][rest >> 24 & 0xFF];
    // The digits end at the last byte before the zeros, a blank.
    const unsigned counted =
        6 - (static_cast<unsigned>(__builtin_ctzll(rest | uint64_t{1} << 56)) >> 3);
    const unsigned digits = counted - 1 < 4 ? counted : 0;
    unranked |= (rank & RestRanks::kNotRanked) |
                ((rest & kDigitBitsOfBytes1To5) ^ r.digit_bits[digits]) |
                ((rest & r.frame_mask[digits]) ^ r.frame_value[digits]);
    ++counts->low[rank & 0x7F];
    ++counts->high[rank >> 7 & 0x7F];
    out[i] = uint64_t{rank} << 40 | (rest >> 16 & 0xFFFFFFFFFF);
  }
  return unranked == 0;
}

void SortRankedRests(uint64_t* ranked, size_t n, uint64_t* scratch, RankCounts* counts) {
  uint32_t low_sum = 0;
  uint32_t high_sum = 0;
  for (size_t b = 0; b < 128; ++b) {
    const uint32_t l = counts->low[b];
    const uint32_t h = counts->high[b];
    counts->low[b] = low_sum;
    counts->high[b] = high_sum;
    low_sum += l;
    high_sum += h;
  }
  for (size_t i = 0; i < n; ++i) scratch[counts->low[ranked[i] >> 40 & 0x7F]++] = ranked[i];
  for (size_t i = 0; i < n; ++i) {
    ranked[counts->high[scratch[i] >> 47 & 0x7F]++] =
        uint64_t{' '} << 56 | (scratch[i] & 0xFFFFFFFFFF) << 16;
  }
}

}  // namespace kavrint
