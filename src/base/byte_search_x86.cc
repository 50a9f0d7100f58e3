// The block searches for x86-64 processors with AVX2 and with AVX-512: the wide bodies
// compiled for AVX2, and passes of their own where the wider masks pay.
#include "base/byte_search_wide.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace kavrint::bytes {
namespace {

#define KAVRINT_AVX2 __attribute__((target("avx2,popcnt,bmi")))
#define KAVRINT_AVX512 __attribute__((target("avx512f,avx512bw,popcnt,bmi")))

// Whether the processor runs what KAVRINT_AVX2 and KAVRINT_AVX512 compile for.
bool HasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}
bool HasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

KAVRINT_AVX2 uint64_t CountLineEndsAvx2(const char* p, size_t n) {
  return wide::CountLineEnds(p, n);
}
KAVRINT_AVX2 const char* FindZeroOr26Avx2(const char* p, size_t n) {
  return wide::FindZeroOr26(p, n);
}
KAVRINT_AVX2 size_t NextTagCandidateAvx2(const char* p, size_t n, size_t from) {
  return wide::NextTagCandidate(p, n, from);
}
KAVRINT_AVX2 size_t NextBinkdSessionCandidateAvx2(const char* p, size_t n, size_t from) {
  return wide::NextBinkdSessionCandidate(p, n, from);
}
KAVRINT_AVX2 void FindBinkdSessionCandidatesAvx2(const char* p, size_t n, size_t from,
                                                 std::vector<size_t>* out) {
  wide::FindBinkdSessionCandidates(p, n, from, out);
}

KAVRINT_AVX2 inline __m256i LoadAt(const char* p, size_t at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
}
KAVRINT_AVX2 inline uint32_t MaskOf(__m256i m) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

// The survey for processors with AVX2: the masks taken once a step, the line ends counted
// from them (a CR that ends a step pairs with an LF that begins the next).
KAVRINT_AVX2 void SurveyAvx2(const char* p, size_t n, ByteSurvey* s) {
  s->special = n;
  s->line_ends = 0;
  s->bracket = false;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i eof = _mm256_set1_epi8(26);
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i open = _mm256_set1_epi8('[');
  uint64_t ends = 0;
  uint32_t cr_before = 0;  // the last step ended with a CR
  __m256i brackets = zero;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = LoadAt(p, i);
    if (uint32_t m =
            MaskOf(_mm256_or_si256(_mm256_cmpeq_epi8(v, zero), _mm256_cmpeq_epi8(v, eof)))) {
      s->special = i + static_cast<size_t>(__builtin_ctz(m));
      return;
    }
    const uint32_t crs = MaskOf(_mm256_cmpeq_epi8(v, cr));
    const uint32_t lfs = MaskOf(_mm256_cmpeq_epi8(v, lf));
    ends += static_cast<uint64_t>(__builtin_popcount(crs) + __builtin_popcount(lfs) -
                                  __builtin_popcount(crs & (lfs >> 1)) -
                                  static_cast<int>(cr_before & lfs & 1u));
    cr_before = crs >> 31;
    brackets = _mm256_or_si256(brackets, _mm256_cmpeq_epi8(v, open));
  }
  s->line_ends = ends;
  s->bracket = MaskOf(brackets) != 0;
  // An LF after a CR that ended the steps is that CR's line end, counted already.
  if (cr_before != 0 && i < n && p[i] == '\n') ++i;
  wide::SurveyTail(p, n, i, s);
}

// Zero bytes and 26 among the 64 bytes of `v`: the lanes where the smaller of v and v ^ 26
// is zero.
KAVRINT_AVX512 inline __m512i ZeroOr26Lanes(__m512i v) {
  return _mm512_min_epu8(v, _mm512_xor_si512(v, _mm512_set1_epi8(26)));
}
KAVRINT_AVX512 inline uint64_t ZeroLanes(__m512i v) { return _mm512_testn_epi8_mask(v, v); }

// The line ends and brackets of the steps of 64 bytes so far: every CR, and every LF that
// does not follow a CR.
struct Ends64 {
  uint64_t ends = 0;
  uint64_t cr_before = 0;  // the last step ended with a CR
  uint64_t brackets = 0;

  KAVRINT_AVX512 void Step(__m512i v) {
    const uint64_t crs = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
    const uint64_t lfs = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    ends += static_cast<uint64_t>(__builtin_popcountll(crs) +
                                  __builtin_popcountll(lfs & ~(crs << 1 | cr_before)));
    cr_before = crs >> 63;
    brackets |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('['));
  }
};

// The survey for processors with AVX-512: two steps of 64 bytes a round, the compares
// made into masks directly.
KAVRINT_AVX512 void SurveyAvx512(const char* p, size_t n, ByteSurvey* s) {
  s->special = n;
  s->line_ends = 0;
  s->bracket = false;
  Ends64 e;
  size_t i = 0;
  for (; i + 128 <= n; i += 128) {
    const __m512i v = _mm512_loadu_si512(p + i);
    const __m512i w = _mm512_loadu_si512(p + i + 64);
    const __m512i special_v = ZeroOr26Lanes(v);
    const __m512i special_w = ZeroOr26Lanes(w);
    if (ZeroLanes(_mm512_min_epu8(special_v, special_w)) != 0) {
      const uint64_t in_v = ZeroLanes(special_v);
      s->special = in_v != 0 ? i + static_cast<size_t>(__builtin_ctzll(in_v))
                             : i + 64 + static_cast<size_t>(__builtin_ctzll(ZeroLanes(special_w)));
      return;
    }
    e.Step(v);
    e.Step(w);
  }
  if (i + 64 <= n) {
    const __m512i v = _mm512_loadu_si512(p + i);
    if (const uint64_t in_v = ZeroLanes(ZeroOr26Lanes(v)); in_v != 0) {
      s->special = i + static_cast<size_t>(__builtin_ctzll(in_v));
      return;
    }
    e.Step(v);
    i += 64;
  }
  s->line_ends = e.ends;
  s->bracket = e.brackets != 0;
  // An LF after a CR that ended the steps is that CR's line end, counted already.
  if (e.cr_before != 0 && i < n && p[i] == '\n') ++i;
  wide::SurveyTail(p, n, i, s);
}

// The tag candidates among the 64 places from `q`, as bits. REQUIRES: 64 + 10 bytes at q.
KAVRINT_AVX512 inline uint64_t TagCandidates64(const char* q) {
  const __m512i v = _mm512_loadu_si512(q);
  const __m512i comma = _mm512_set1_epi8(',');
  const uint64_t s = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('S'));
  const uint64_t b = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('B'));
  const uint64_t colon = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(q + 7), _mm512_set1_epi8(':'));
  const uint64_t comma8 = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(q + 8), comma);
  const uint64_t comma10 = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(q + 10), comma);
  return (s & colon) | (b & (comma8 | comma10));
}

// The tag search for processors with AVX-512: 128 places a round, the rest as above.
KAVRINT_AVX512 size_t NextTagCandidateAvx512(const char* p, size_t n, size_t from) {
  size_t i = from;
  for (; i + 128 + 10 <= n; i += 128) {
    const uint64_t first = TagCandidates64(p + i);
    const uint64_t second = TagCandidates64(p + i + 64);
    if ((first | second) != 0) {
      return first != 0 ? i + static_cast<size_t>(__builtin_ctzll(first))
                        : i + 64 + static_cast<size_t>(__builtin_ctzll(second));
    }
  }
  return NextTagCandidateAvx2(p, n, i);
}

constexpr ByteSearches kAvx2 = {"avx2",
                                CountLineEndsAvx2,
                                FindZeroOr26Avx2,
                                SurveyAvx2,
                                NextTagCandidateAvx2,
                                NextBinkdSessionCandidateAvx2,
                                FindBinkdSessionCandidatesAvx2};

// AVX-512 where it was found to pay (the survey and the tag search); AVX2 elsewhere.
constexpr ByteSearches kAvx512 = {"avx512",
                                  CountLineEndsAvx2,
                                  FindZeroOr26Avx2,
                                  SurveyAvx512,
                                  NextTagCandidateAvx512,
                                  NextBinkdSessionCandidateAvx2,
                                  FindBinkdSessionCandidatesAvx2};

}  // namespace

const ByteSearches* Avx2ByteSearches() { return HasAvx2() ? &kAvx2 : nullptr; }
const ByteSearches* Avx512ByteSearches() { return HasAvx2() && HasAvx512() ? &kAvx512 : nullptr; }

}  // namespace kavrint::bytes

#else

namespace kavrint::bytes {
const ByteSearches* Avx2ByteSearches() { return nullptr; }
const ByteSearches* Avx512ByteSearches() { return nullptr; }
}  // namespace kavrint::bytes

#endif
