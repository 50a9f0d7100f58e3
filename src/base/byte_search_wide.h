// The bodies of the block searches in vectors of 32 bytes, for base/byte_search.cc and
// base/byte_search_x86.cc only: each is inlined into a function compiled for the
// baseline and into one compiled for AVX2, so that one text gives both.
#ifndef KAVRINT_BASE_BYTE_SEARCH_WIDE_H_
#define KAVRINT_BASE_BYTE_SEARCH_WIDE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byte_search.h"

namespace kavrint::bytes::wide {

// Thirty-two bytes; passed by reference only, so that no function signature depends on
// whether AVX is on.
using V32 = signed char __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void Load32(V32* v, const char* p) { std::memcpy(v, p, sizeof *v); }

[[gnu::always_inline]] inline uint32_t Mask32(const V32& m) {
  V16 halves[2];
  std::memcpy(halves, &m, sizeof halves);
  return Mask(halves[0]) | Mask(halves[1]) << 16;
}

// The line ends of p[i..n) byte by byte, from `breaks` so far (CR + LF - CR LF).
[[gnu::always_inline]] inline uint64_t CountLineEndsTail(const char* p, size_t n, size_t i,
                                                         uint64_t breaks) {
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

[[gnu::always_inline]] inline uint64_t CountLineEnds(const char* p, size_t n) {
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
  return CountLineEndsTail(p, n, i, breaks);
}

[[gnu::always_inline]] inline const char* FindZeroOr26(const char* p, size_t n) {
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

[[gnu::always_inline]] inline size_t NextTagCandidate(const char* p, size_t n, size_t from) {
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
// stand: a "]" with "d" two bytes on and "(" seven on, with "s" eleven on and "w"
// nineteen on, or (binkd 0.9's "] session with ") with "s" two on, "o" seven on and "w"
// ten on, as bits. The bytes at 0, 7, 10 and 19 are compared for all 32 places, the
// others only at the few places found ("o" seven on alone is common: "] LOC Some Town",
// "] session closed"). REQUIRES: 32 + 19 bytes at p + i.
[[gnu::always_inline]] inline uint32_t BinkdCandidates32(const char* p, size_t i) {
  V32 v, paren, w10, w;
  Load32(&v, p + i);
  Load32(&paren, p + i + 7);
  Load32(&w10, p + i + 10);
  Load32(&w, p + i + 19);
  V32 hit = (v == ']') & ((paren == '(') | ((paren == 'o') & (w10 == 'w')) | (w == 'w'));
  uint32_t found = 0;
  for (uint32_t m = Mask32(hit); m != 0; m &= m - 1) {
    const unsigned bit = static_cast<unsigned>(__builtin_ctz(m));
    const char* c = p + i + bit;
    if ((c[2] == 'd' && c[7] == '(') || (c[11] == 's' && c[19] == 'w') ||
        (c[2] == 's' && c[7] == 'o' && c[10] == 'w')) {
      found |= 1u << bit;
    }
  }
  return found;
}

[[gnu::always_inline]] inline size_t NextBinkdTail(const char* p, size_t n, size_t i) {
  for (; i < n; ++i) {
    if (p[i] != ']') continue;
    if (i + 7 < n && p[i + 2] == 'd' && p[i + 7] == '(') return i;
    if (i + 19 < n && p[i + 11] == 's' && p[i + 19] == 'w') return i;
    if (i + 10 < n && p[i + 2] == 's' && p[i + 7] == 'o' && p[i + 10] == 'w') return i;
  }
  return n;
}

[[gnu::always_inline]] inline size_t NextBinkdSessionCandidate(const char* p, size_t n,
                                                               size_t from) {
  size_t i = from;
  for (; i + 32 + 19 <= n; i += 32) {
    if (const uint32_t found = BinkdCandidates32(p, i); found != 0) {
      return i + static_cast<size_t>(__builtin_ctz(found));
    }
  }
  return NextBinkdTail(p, n, i);
}

[[gnu::always_inline]] inline void FindBinkdSessionCandidates(const char* p, size_t n, size_t from,
                                                              std::vector<size_t>* out) {
  size_t i = from;
  for (; i + 32 + 19 <= n; i += 32) {
    for (uint32_t m = BinkdCandidates32(p, i); m != 0; m &= m - 1) {
      out->push_back(i + static_cast<size_t>(__builtin_ctz(m)));
    }
  }
  for (i = NextBinkdTail(p, n, i); i < n; i = NextBinkdTail(p, n, i + 1)) out->push_back(i);
}

// The bytes of a survey after its last whole step: the scalar rules of CountLineEnds.
[[gnu::always_inline]] inline void SurveyTail(const char* p, size_t n, size_t i, ByteSurvey* s) {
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

[[gnu::always_inline]] inline void SurveyBytes(const char* p, size_t n, ByteSurvey* s) {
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

}  // namespace kavrint::bytes::wide

namespace kavrint::bytes {
// The variants of base/byte_search_x86.cc, or null where the processor lacks what they
// are compiled for (or they are not built).
const ByteSearches* Avx2ByteSearches();
const ByteSearches* Avx512ByteSearches();
}  // namespace kavrint::bytes

#endif  // KAVRINT_BASE_BYTE_SEARCH_WIDE_H_
