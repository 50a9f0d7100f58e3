// The rank of a session line's rest. Most rests are a blank, one to four digits and a
// blank (a session of under three hours); each such rest has a rank from 1 to
// kMostRestRank that orders them as their texts do ("1" < "10" < "100" < "11"). A rank
// takes 14 bits where the rest's text takes 64, and ranks sort in two passes of seven
// bits, where the texts' own bytes take four or five passes of eight.
#ifndef KAVRINT_INTAKE_REST_RANK_H_
#define KAVRINT_INTAKE_REST_RANK_H_

#include <cstdint>

namespace kavrint {

inline constexpr uint32_t kRestRankBits = 14;
inline constexpr uint32_t kMostRestRank = 11110;  // of "9999"
static_assert(kMostRestRank < (uint32_t{1} << kRestRankBits));

// The tables of RestRank. A rank is the place of its digits in the order where a text
// comes before its longer ones: for each digit, 1 + the digit times the count of texts
// that can follow a digit in its place.
struct RestRankTables {
  static constexpr uint32_t kNotRanked = uint32_t{1} << 16;
  // Per digit place (the rest's bytes 1 to 4): a digit's share of the rank; 0 for a
  // blank or a zero byte, kNotRanked for any other byte.
  uint32_t share[4][256];
  // Per digit count: the bit 0x10 of bytes 1 to 5 that only the digits have (of the
  // bytes allowed), and the bytes after the digits with the sign's place, which hold
  // blanks at the two ends and zeros between. Count 0 stands for a rest of any other
  // form, which matches no frame.
  uint64_t digit_bits[5];
  uint64_t frame_mask[5];
  uint64_t frame_value[5];
};
extern const RestRankTables kRestRankTables;

// The rank of a rest packed as session_line.h packs it, or 0 when it is not a blank, one
// to four digits and a blank.
inline uint32_t RestRank(uint64_t rest) {
  constexpr uint64_t kDigitBitsOfBytes1To5 = uint64_t{0x0010101010100000};
  const RestRankTables& r = kRestRankTables;
  const uint32_t rank = r.share[0][rest >> 48 & 0xFF] + r.share[1][rest >> 40 & 0xFF] +
                        r.share[2][rest >> 32 & 0xFF] + r.share[3][rest >> 24 & 0xFF];
  // The digits end at the last byte before the zeros, a blank.
  const unsigned counted =
      6 - (static_cast<unsigned>(__builtin_ctzll(rest | uint64_t{1} << 56)) >> 3);
  const unsigned digits = counted - 1 < 4 ? counted : 0;
  // Bits from kNotRanked up: two or four such bytes carry past its own bit.
  const uint64_t odd = (rank & ~(RestRankTables::kNotRanked - 1)) |
                       ((rest & kDigitBitsOfBytes1To5) ^ r.digit_bits[digits]) |
                       ((rest & r.frame_mask[digits]) ^ r.frame_value[digits]);
  return odd == 0 ? rank : 0;
}

// Every rest of one to four digits at its rank.
struct RankedRests {
  uint64_t rest[kMostRestRank + 1];
};
extern const RankedRests kRankedRests;

// The packed rest of a rank. REQUIRES: 1 <= rank <= kMostRestRank.
inline uint64_t RankedRest(uint32_t rank) { return kRankedRests.rest[rank]; }

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_REST_RANK_H_
