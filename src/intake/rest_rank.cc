/*
 * Builds, at compile time, the tables that turn a packed rest into its rank and back. The inverse
 * table is filled by adding up the same digit shares that RestRank adds, so the two directions
 * agree.
 */
#include "intake/rest_rank.h"

namespace kavrint {
namespace {

constexpr RestRankTables MakeRestRankTables() {
  RestRankTables ranks{};
  uint32_t follow = 1111;  // the texts that can follow the first digit: 1 + 10 + 100 + 1000
  for (int place = 0; place < 4; ++place, follow /= 10) {
    for (int b = 0; b < 256; ++b) ranks.share[place][b] = RestRankTables::kNotRanked;
    ranks.share[place][0] = 0;
    ranks.share[place][static_cast<unsigned char>(' ')] = 0;
    // For "11" the two places give 1 + 1111 and 1 + 111, rank 1224, which is after "100" at 1114.
    for (uint32_t d = 0; d < 10; ++d) ranks.share[place]['0' + d] = 1 + d * follow;
  }
  for (int count = 1; count <= 4; ++count) {
    uint64_t mask = uint64_t{0xFF} << 56;
    for (int i = 1; i <= count; ++i) ranks.digit_bits[count] |= uint64_t{0x10} << (56 - 8 * i);
    for (int i = count + 1; i < 8; ++i) mask |= uint64_t{0xFF} << (56 - 8 * i);
    ranks.frame_mask[count] = mask;
    ranks.frame_value[count] = uint64_t{' '} << 56 | uint64_t{' '} << (56 - 8 * (count + 1));
  }
  // Only an all-zero rest passes this frame, and its shares add up to 0, the answer for an
  // unranked rest.
  ranks.frame_mask[0] = ~uint64_t{0};
  ranks.frame_value[0] = 0;
  return ranks;
}

// Every rest of one to four digits at the rank that `ranks` give it.
constexpr RankedRests MakeRankedRests(const RestRankTables& ranks) {
  RankedRests table{};
  for (uint32_t count = 1, values = 10; count <= 4; ++count, values *= 10) {
    // Leading zeros count as digits: value 7 with count 3 is "007", rank 1 + 1 + 78 = 80.
    for (uint32_t value = 0; value < values; ++value) {
      uint64_t rest = uint64_t{' '} << 56 | uint64_t{' '} << (56 - 8 * (count + 1));
      uint32_t rank = 0;
      for (uint32_t place = 0, divisor = values / 10; place < count; ++place, divisor /= 10) {
        const uint32_t digit = '0' + value / divisor % 10;
        rest |= uint64_t{digit} << (48 - 8 * place);
        rank += ranks.share[place][digit];
      }
      table.rest[rank] = rest;
    }
  }
  return table;
}

}  // namespace

constexpr RestRankTables kRestRankTables = MakeRestRankTables();
constexpr RankedRests kRankedRests = MakeRankedRests(kRestRankTables);

}  // namespace kavrint
