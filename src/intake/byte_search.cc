#include "intake/byte_search.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kavrint::bytes {
namespace {

// Thirty-two bytes, for the long scans over whole blocks; passed by reference only, so
// that no function signature depends on whether AVX is on.
using V32 = signed char __attribute__((vector_size(32)));

inline void Load32(V32* v, const char* p) { std::memcpy(v, p, sizeof *v); }

inline uint32_t Mask32(const V32& m) {
  V16 halves[2];
  std::memcpy(halves, &m, sizeof halves);
  return Mask(halves[0]) | Mask(halves[1]) << 16;
}

}  // namespace

// Each function is compiled for AVX2 and for the baseline; the loader picks one. Not
// under ThreadSanitizer: the loader runs the picking code before the sanitizer's runtime
// is up, and instrumented, it crashes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KAVRINT_WIDE_SIMD __attribute__((target_clones("avx2", "default")))
#else
#define KAVRINT_WIDE_SIMD
#endif

KAVRINT_WIDE_SIMD
uint64_t CountLineEnds(const char* p, size_t n) {
  uint64_t breaks = 0;  // CR + LF - CR LF
  size_t i = 0;
  // Lane counters of at most 127 steps each (so they never overflow), then folded.
  while (i + 33 <= n) {
    V32 cr{}, lf{}, crlf{};
    for (int step = 0; step < 127 && i + 33 <= n; ++step, i += 32) {
      V32 v, next;
      Load32(&v, p + i);
      Load32(&next, p + i + 1);
      V32 is_cr = v == '\r';
      cr -= is_cr;
      lf -= v == '\n';
      crlf -= is_cr & (next == '\n');
    }
    V32 total = cr + lf - crlf;  // at most 2 * 127 per lane: read the lanes as unsigned
    for (int lane = 0; lane < 32; ++lane) breaks += static_cast<unsigned char>(total[lane]);
  }
  for (; i < n; ++i) {
    if (p[i] == '\n') {
      ++breaks;
    } else if (p[i] == '\r') {
      if (i + 1 < n && p[i + 1] == '\n') ++i;
      ++breaks;
    }
  }
  return breaks;
}

namespace {

// The bytes of SurveyBytes after the last whole step of 32: the scalar rules of
// CountLineEnds.
void SurveyTail(const char* p, size_t n, size_t i, ByteSurvey* s) {
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == 0 || c == 26) {
      s->special = i;
      return;
    }
    if (c == '\n') {
      ++s->line_ends;
    } else if (c == '\r') {
      ++s->line_ends;
      if (i + 1 < n && p[i + 1] == '\n') {
        ++i;
        continue;
      }
    } else if (c == '[') {
      s->bracket = true;
    }
  }
}

}  // namespace

// The survey for any processor, sixteen bytes at a time as the compiler makes it of the
// vectors.
void SurveyBytesPortable(const char* p, size_t n, ByteSurvey* s) {
  s->special = n;
  s->line_ends = 0;
  s->bracket = false;
  size_t i = 0;
  V32 bracket{};
  // Lane counters of at most 127 steps each (so they never overflow), then folded.
  while (i + 33 <= n) {
    V32 cr{}, lf{}, crlf{};
    for (int step = 0; step < 127 && i + 33 <= n; ++step, i += 32) {
      V32 v, next;
      Load32(&v, p + i);
      if (uint32_t m = Mask32((v == 0) | (v == 26))) {
        s->special = i + static_cast<size_t>(__builtin_ctz(m));
        return;
      }
      Load32(&next, p + i + 1);
      V32 is_cr = v == '\r';
      cr -= is_cr;
      lf -= v == '\n';
      crlf -= is_cr & (next == '\n');
      bracket |= v == '[';
    }
    V32 total = cr + lf - crlf;  // at most 2 * 127 per lane: read the lanes as unsigned
    for (int lane = 0; lane < 32; ++lane) s->line_ends += static_cast<unsigned char>(total[lane]);
  }
  // A CR that ends the wide steps with its LF after them counted as none (CR + LF - CR
  // LF), so the tail counts that LF: the pair is one line end, as CountLineEnds has it.
  s->bracket = Mask32(bracket) != 0;
  SurveyTail(p, n, i, s);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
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
  SurveyTail(p, n, i, s);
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
// made into masks directly; twice as fast as AVX2 here.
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
  SurveyTail(p, n, i, s);
}
#endif

}  // namespace

std::vector<SurveyFunction> SurveyVariants() {
  std::vector<SurveyFunction> variants = {SurveyBytesPortable};
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx2()) variants.push_back(SurveyAvx2);
  if (HasAvx512()) variants.push_back(SurveyAvx512);
#endif
  return variants;
}

void SurveyBytes(const char* p, size_t n, ByteSurvey* survey) {
  static const SurveyFunction fastest = SurveyVariants().back();
  fastest(p, n, survey);
}

KAVRINT_WIDE_SIMD
const char* FindZeroOr26(const char* p, size_t n) {
  const char* end = p + n;
  for (; end - p >= 32; p += 32) {
    V32 v;
    Load32(&v, p);
    V32 hit = (v == 0) | (v == 26);
    if (uint32_t m = Mask32(hit)) return p + __builtin_ctz(m);
  }
  while (p < end && *p != 0 && *p != 26) ++p;
  return p;
}

KAVRINT_WIDE_SIMD
size_t NextTagCandidatePortable(const char* p, size_t n, size_t from) {
  size_t i = from;
  for (; i + 32 + 10 <= n; i += 32) {
    V32 v, colon, comma8, comma10;
    Load32(&v, p + i);
    Load32(&colon, p + i + 7);
    Load32(&comma8, p + i + 8);
    Load32(&comma10, p + i + 10);
    V32 hit = ((v == 'S') & (colon == ':')) | ((v == 'B') & ((comma8 == ',') | (comma10 == ',')));
    if (uint32_t m = Mask32(hit)) return i + static_cast<size_t>(__builtin_ctz(m));
  }
  for (; i < n; ++i) {
    if (p[i] == 'S' && i + 7 < n && p[i + 7] == ':') return i;
    if (p[i] == 'B' && ((i + 8 < n && p[i + 8] == ',') || (i + 10 < n && p[i + 10] == ',')))
      return i;
  }
  return n;
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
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
  return NextTagCandidatePortable(p, n, i);
}
#endif

}  // namespace

std::vector<TagSearch> TagSearchVariants() {
  std::vector<TagSearch> variants = {NextTagCandidatePortable};
#if defined(__x86_64__) && defined(__GNUC__)
  if (HasAvx512()) variants.push_back(NextTagCandidateAvx512);
#endif
  return variants;
}

size_t NextTagCandidate(const char* p, size_t n, size_t from) {
  static const TagSearch fastest = TagSearchVariants().back();
  return fastest(p, n, from);
}

// The places among the 32 bytes at p + i where a binkd start or done line's "]" may
// stand: a "]" with "d" two bytes on and "(" seven on, or with "s" eleven on and "w"
// nineteen on, as bits. Three of the five bytes are compared for all 32 places, the
// others only at the few places found. REQUIRES: 32 + 19 bytes at p + i.
[[gnu::always_inline]] inline uint32_t BinkdCandidates32(const char* p, size_t i) {
  V32 v, paren, w;
  Load32(&v, p + i);
  Load32(&paren, p + i + 7);
  Load32(&w, p + i + 19);
  V32 hit = (v == ']') & ((paren == '(') | (w == 'w'));
  uint32_t found = 0;
  for (uint32_t m = Mask32(hit); m != 0; m &= m - 1) {
    const unsigned bit = static_cast<unsigned>(__builtin_ctz(m));
    const char* c = p + i + bit;
    if ((c[2] == 'd' && c[7] == '(') || (c[11] == 's' && c[19] == 'w')) found |= 1u << bit;
  }
  return found;
}

KAVRINT_WIDE_SIMD
size_t NextBinkdSessionCandidate(const char* p, size_t n, size_t from) {
  size_t i = from;
  for (; i + 32 + 19 <= n; i += 32) {
    if (const uint32_t found = BinkdCandidates32(p, i); found != 0) {
      return i + static_cast<size_t>(__builtin_ctz(found));
    }
  }
  for (; i < n; ++i) {
    if (p[i] != ']') continue;
    if (i + 7 < n && p[i + 2] == 'd' && p[i + 7] == '(') return i;
    if (i + 19 < n && p[i + 11] == 's' && p[i + 19] == 'w') return i;
  }
  return n;
}

KAVRINT_WIDE_SIMD
void FindBinkdSessionCandidates(const char* p, size_t n, size_t from, std::vector<size_t>* out) {
  size_t i = from;
  for (; i + 32 + 19 <= n; i += 32) {
    for (uint32_t m = BinkdCandidates32(p, i); m != 0; m &= m - 1) {
      out->push_back(i + static_cast<size_t>(__builtin_ctz(m)));
    }
  }
  for (i = NextBinkdSessionCandidate(p, n, i); i < n; i = NextBinkdSessionCandidate(p, n, i + 1)) {
    out->push_back(i);
  }
}

}  // namespace kavrint::bytes
