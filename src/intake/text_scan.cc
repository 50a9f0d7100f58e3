/*
 * Reads an integer in one forward pass, and finds the last match of a pattern by trying beginnings
 * from the latest allowed one backwards.
 */
#include "intake/text_scan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kavrint {

int32_t TextToInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic gives the 32-bit wrap without undefined behaviour.
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // A blank does not end the number: "27  Tariff: 0" is read on to the "T" and gives 27.
    if (c == ' ') continue;
    if (c < '0' || c > '9') break;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

int64_t LastPositionOf(int64_t start, std::string_view text, std::string_view pattern) {
  if (pattern.empty() || pattern.size() > text.size()) return 0;
  size_t last = text.size() - pattern.size();  // 0-based latest possible beginning
  if (start >= 0) {
    if (start == 0) return 0;
    // `start` counts from 1, so 5 allows index 4 at the latest; the 0 answered above would wrap
    // here.
    last = std::min(last, static_cast<size_t>(start - 1));
  }
  // memrchr would look for "?" as itself, so that pattern is left to the loop below.
  if (pattern.size() == 1 && pattern[0] != '?') {
    // The scanner's case (the last blank of every summary line): one backward memrchr.
    const void* hit = memrchr(text.data(), pattern[0], last + 1);
    return hit == nullptr ? 0 : static_cast<const char*>(hit) - text.data() + 1;
  }
  // The test comes before the decrement, so index 0 is still tried and the unsigned count stops
  // there.
  for (size_t pos = last + 1; pos-- > 0;) {
    bool match = true;
    for (size_t k = 0; k < pattern.size(); ++k) {
      if (pattern[k] != '?' && pattern[k] != text[pos + k]) {
        match = false;
        break;
      }
    }
    if (match) return static_cast<int64_t>(pos + 1);
  }
  return 0;
}

}  // namespace kavrint
