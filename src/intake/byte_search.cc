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
#endif

}  // namespace

void SurveyBytes(const char* p, size_t n, ByteSurvey* survey) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                           __builtin_cpu_supports("bmi");
  if (avx2) {
    SurveyAvx2(p, n, survey);
    return;
  }
#endif
  SurveyBytesPortable(p, n, survey);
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
size_t NextTagCandidate(const char* p, size_t n, size_t from) {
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
