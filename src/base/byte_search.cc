/*
 * Holds the byte-by-byte block searches, the baseline build of the vector ones, and the choice of
 * variant that the public functions run. Each variant is a table of function pointers with the
 * same six searches. A public function asks for the fastest table on its first call, keeps the one
 * pointer it needs in a static, and passes later calls straight to it. The scalar table stays out
 * of that choice and is reached only through its own accessor.
 */
#include "base/byte_search.h"

#include "base/byte_search_wide.h"

namespace kavrint::bytes {
namespace {

// The reference: each rule byte by byte.
namespace scalar {

uint64_t CountLineEnds(const char* p, size_t n) {
  uint64_t ends = 0;
  for (size_t i = 0; i < n; ++i) {
    // An LF counts only when no CR stands before it, since the CR is counted on its own: "a\r\n\n"
    // gives one for the CR, none for the first LF and one for the second, so 2.
    if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) ++ends;
    if (p[i] == '\r') ++ends;
  }
  return ends;
}

const char* FindZeroOr26(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == 0 || p[i] == 26) return p + i;
  }
  return p + n;
}

void SurveyBytes(const char* p, size_t n, ByteSurvey* s) {
  *s = ByteSurvey{};
  s->special = static_cast<size_t>(FindZeroOr26(p, n) - p);
  // With a special byte found, the count and the flag keep their defaults here, but the vector
  // variants may leave partial values in them, so only `special` can be compared between variants.
  if (s->special < n) return;
  s->line_ends = CountLineEnds(p, n);
  for (size_t i = 0; i < n; ++i) s->bracket = s->bracket || p[i] == '[';
}

// Whether p[at] is `c`, with at inside p[0..n).
bool At(const char* p, size_t n, size_t at, char c) { return at < n && p[at] == c; }

size_t NextTagCandidate(const char* p, size_t n, size_t from) {
  for (size_t i = from; i < n; ++i) {
    if (p[i] == 'S' && At(p, n, i + 7, ':')) return i;
    // The bounds are checked per offset, so a "B" nine bytes before the end can still match by its
    // comma at 8 while the test at 10 fails.
    if (p[i] == 'B' && (At(p, n, i + 8, ',') || At(p, n, i + 10, ','))) return i;
  }
  return n;
}

size_t NextBinkdSessionCandidate(const char* p, size_t n, size_t from) {
  for (size_t i = from; i < n; ++i) {
    if (p[i] != ']') continue;
    if (At(p, n, i + 2, 'd') && At(p, n, i + 7, '(')) return i;
    if (At(p, n, i + 11, 's') && At(p, n, i + 19, 'w')) return i;
    if (At(p, n, i + 2, 's') && At(p, n, i + 7, 'o') && At(p, n, i + 10, 'w')) return i;
  }
  return n;
}

void FindBinkdSessionCandidates(const char* p, size_t n, size_t from, std::vector<size_t>* out) {
  // Restarting at i + 1 steps past the hit just stored; a result of n ends the loop. Earlier
  // contents of `out` are kept.
  for (size_t i = NextBinkdSessionCandidate(p, n, from); i < n;
       i = NextBinkdSessionCandidate(p, n, i + 1)) {
    out->push_back(i);
  }
}

}  // namespace scalar

// The wide bodies compiled for the baseline target.
namespace baseline {

// The wide bodies are always inlined, so these wrappers give the table functions it can point to.
uint64_t CountLineEnds(const char* p, size_t n) { return wide::CountLineEnds(p, n); }
const char* FindZeroOr26(const char* p, size_t n) { return wide::FindZeroOr26(p, n); }
void SurveyBytes(const char* p, size_t n, ByteSurvey* s) { wide::SurveyBytes(p, n, s); }
size_t NextTagCandidate(const char* p, size_t n, size_t from) {
  return wide::NextTagCandidate(p, n, from);
}
size_t NextBinkdSessionCandidate(const char* p, size_t n, size_t from) {
  return wide::NextBinkdSessionCandidate(p, n, from);
}
void FindBinkdSessionCandidates(const char* p, size_t n, size_t from, std::vector<size_t>* out) {
  wide::FindBinkdSessionCandidates(p, n, from, out);
}

}  // namespace baseline

// The entries follow the field order of ByteSearches. The two candidate searches that return a
// position share a signature, so swapping them would still compile.
constexpr ByteSearches kScalar = {"scalar",
                                  scalar::CountLineEnds,
                                  scalar::FindZeroOr26,
                                  scalar::SurveyBytes,
                                  scalar::NextTagCandidate,
                                  scalar::NextBinkdSessionCandidate,
                                  scalar::FindBinkdSessionCandidates};

constexpr ByteSearches kBaseline = {"baseline",
                                    baseline::CountLineEnds,
                                    baseline::FindZeroOr26,
                                    baseline::SurveyBytes,
                                    baseline::NextTagCandidate,
                                    baseline::NextBinkdSessionCandidate,
                                    baseline::FindBinkdSessionCandidates};

}  // namespace

const ByteSearches& ScalarByteSearches() { return kScalar; }

std::vector<const ByteSearches*> ByteSearchVariants() {
  // Baseline is always present, so the list is never empty, and the order matters:
  // FastestByteSearches takes the last entry.
  std::vector<const ByteSearches*> variants = {&kBaseline};
  if (const ByteSearches* avx2 = Avx2ByteSearches()) variants.push_back(avx2);
  if (const ByteSearches* avx512 = Avx512ByteSearches()) variants.push_back(avx512);
  return variants;
}

const ByteSearches& FastestByteSearches() {
  // The vector is a temporary, but its pointers refer to constant tables that outlive it.
  static const ByteSearches* const fastest = ByteSearchVariants().back();
  return *fastest;
}

uint64_t CountLineEnds(const char* p, size_t n) {
  static const auto f = FastestByteSearches().count_line_ends;
  return f(p, n);
}

const char* FindZeroOr26(const char* p, size_t n) {
  static const auto f = FastestByteSearches().find_zero_or_26;
  return f(p, n);
}

void SurveyBytes(const char* p, size_t n, ByteSurvey* survey) {
  static const auto f = FastestByteSearches().survey;
  f(p, n, survey);
}

size_t NextTagCandidate(const char* p, size_t n, size_t from) {
  static const auto f = FastestByteSearches().next_tag_candidate;
  return f(p, n, from);
}

size_t NextBinkdSessionCandidate(const char* p, size_t n, size_t from) {
  static const auto f = FastestByteSearches().next_binkd_candidate;
  return f(p, n, from);
}

void FindBinkdSessionCandidates(const char* p, size_t n, size_t from, std::vector<size_t>* out) {
  static const auto f = FastestByteSearches().find_binkd_candidates;
  f(p, n, from, out);
}

}  // namespace kavrint::bytes
