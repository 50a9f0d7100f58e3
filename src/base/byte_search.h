// Searches over bytes, for the hot loops of the log scan and the tally. The long searches
// over whole blocks come in variants for kinds of processor (ByteSearches), one of which
// is taken once, when first asked for; the short searches of one line are inline, sixteen
// bytes at a time.
#ifndef KAVRINT_BASE_BYTE_SEARCH_H_
#define KAVRINT_BASE_BYTE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrint::bytes {

// Sixteen bytes as one vector; the compilers turn operations on it into SIMD instructions
// where the target has them. Lanes are signed, so comparisons (-1 or 0 per lane) give the
// same type back.
using V16 = signed char __attribute__((vector_size(16)));

inline V16 Load(const char* p) {
  V16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bit i set when lane i of the comparison result `m` is set.
inline uint32_t Mask(V16 m) {
#if defined(__SSE2__)
  __m128i x;
  std::memcpy(&x, &m, sizeof x);
  return static_cast<uint32_t>(_mm_movemask_epi8(x));
#else
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) mask |= (m[i] != 0 ? 1u : 0u) << i;
  return mask;
#endif
}

// What one pass over log bytes finds (SurveyBytes).
struct ByteSurvey {
  size_t special = 0;          // where the first zero byte or byte 26 is, or the length
  uint64_t line_ends = 0;      // CR, LF and CR LF one each
  bool bracket = false;        // a "[" stands among the bytes
};

// Line ends in [p, p + n): CR, LF and CR LF one each (a CR at the very end counts as one).
uint64_t CountLineEnds(const char* p, size_t n);

// The first zero byte or byte 26 in [p, p + n), or p + n.
const char* FindZeroOr26(const char* p, size_t n);

// One pass over p[0..n) for the reader: the first zero byte or byte 26, and, when there
// is none, the line ends (as CountLineEnds counts them) and whether a "[" stands among
// the bytes. When there is one, only `special` is set. (The tag candidates stay a search
// of their own: taken into this pass they made it slower than the two apart.)
void SurveyBytes(const char* p, size_t n, ByteSurvey* survey);

// The first position at or after `from` in p[0..n) where a tag of a log line may begin:
// an "S" with a ":" seven bytes on (as in "Seconds:"), or a "B" with a comma eight or ten
// bytes on (as in "BINK end," and "BINK begin,"); n when there is none. Every line with a
// tag holds such a position and most other lines none.
size_t NextTagCandidate(const char* p, size_t n, size_t from);

// The first position at or after `from` in p[0..n) where a binkd line's process number
// may close before a session's start or done text: a "]" with "d" two bytes on and "("
// seven on (as in "] done ("), with "s" eleven bytes on and "w" nineteen on (as in
// "] outgoing session with "), or with "s" two on, "o" seven on and "w" ten on (binkd
// 0.9's "] session with "); n when there is none.
size_t NextBinkdSessionCandidate(const char* p, size_t n, size_t from);
// Every such position at or after `from`, appended to `out` in order (one call for a
// whole chunk: a log of binkd lines holds two in every few lines).
void FindBinkdSessionCandidates(const char* p, size_t n, size_t from, std::vector<size_t>* out);

// The block searches above for one kind of processor; the functions above call those of
// FastestByteSearches().
struct ByteSearches {
  const char* name;
  uint64_t (*count_line_ends)(const char* p, size_t n);
  const char* (*find_zero_or_26)(const char* p, size_t n);
  void (*survey)(const char* p, size_t n, ByteSurvey* survey);
  size_t (*next_tag_candidate)(const char* p, size_t n, size_t from);
  size_t (*next_binkd_candidate)(const char* p, size_t n, size_t from);
  void (*find_binkd_candidates)(const char* p, size_t n, size_t from, std::vector<size_t>* out);
};
// Byte by byte, as plain as the rules: the reference the others are tested against.
const ByteSearches& ScalarByteSearches();
// Every variant this processor runs: the baseline one (vectors of the target's own
// width, as the compiler makes them), then AVX2 and AVX-512 where the processor has them.
std::vector<const ByteSearches*> ByteSearchVariants();
// The last of ByteSearchVariants(), chosen on the first call.
const ByteSearches& FastestByteSearches();

inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first CR or LF in [p, p + n), or p + n.
inline const char* FindLineEnd(const char* p, size_t n) {
  const char* end = p + n;
  for (; end - p >= 16; p += 16) {
    V16 v = Load(p);
    if (uint32_t m = Mask((v == '\r') | (v == '\n'))) return p + __builtin_ctz(m);
  }
  while (p < end && !IsLineEnd(*p)) ++p;
  return p;
}

// The position just after the last CR or LF in [begin, end), or begin.
inline const char* FindAfterLastLineEnd(const char* begin, const char* end) {
  for (; end - begin >= 16; end -= 16) {
    V16 v = Load(end - 16);
    if (uint32_t m = Mask((v == '\r') | (v == '\n'))) return end - 16 + (32 - __builtin_clz(m));
  }
  while (end > begin && !IsLineEnd(end[-1])) --end;
  return end;
}

// The position just after the last byte `c` in [begin, end), or begin.
inline const char* FindAfterLastByte(const char* begin, const char* end, char c) {
  for (; end - begin >= 16; end -= 16) {
    if (uint32_t m = Mask(Load(end - 16) == c)) return end - 16 + (32 - __builtin_clz(m));
  }
  while (end > begin && end[-1] != c) --end;
  return end;
}

// The first byte `c` in [p, p + n), or p + n. Inline, for the short texts of one line,
// where a library call costs more than the search.
inline const char* FindByte(const char* p, size_t n, char c) {
  const char* end = p + n;
  for (; end - p >= 16; p += 16) {
    if (uint32_t m = Mask(Load(p) == c)) return p + __builtin_ctz(m);
  }
  while (p < end && *p != c) ++p;
  return p;
}

}  // namespace kavrint::bytes

#endif  // KAVRINT_BASE_BYTE_SEARCH_H_
