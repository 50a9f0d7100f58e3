// The sorts of one key's rests. A rest is the short text after a session line's key,
// packed big-endian in a number with zeros after its end (see session_line.h), so rests
// compare as numbers as their texts do.
#ifndef KAVRINT_TALLY_REST_SORT_H_
#define KAVRINT_TALLY_REST_SORT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrint {

// Sorts [begin, end), through `scratch`: a least-significant-digit radix sort over the
// bytes in which the rests differ (a few digits); few rests go to a comparison sort.
void SortRests(uint64_t* begin, uint64_t* end, std::vector<uint64_t>* scratch);

// Most rests are a blank, one to four digits and a blank (a session of under three
// hours). Each such rest has a rank below 2^14 that orders them as their text does, so
// such rests sort in two passes of seven bits, where their own bytes take four or five
// passes of eight. A ranked rest travels as its rank over its bytes 1 to 5, from which
// it is made again.
struct RankCounts {
  uint32_t low[128] = {};  // of the ranks' low seven bits
  uint32_t high[128] = {};
};
// Writes rests[0..n) in their ranked form to out[0..n) and counts their ranks; false when
// one of them has no rank (the sort by rank is then not for them).
bool RankRests(const uint64_t* rests, size_t n, uint64_t* out, RankCounts* counts);
// Sorts the `n` ranked rests at `ranked` by rank, through `scratch` (room for n), with
// the counts of them all, and makes them rests again; they end at `ranked`.
void SortRankedRests(uint64_t* ranked, size_t n, uint64_t* scratch, RankCounts* counts);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_REST_SORT_H_
