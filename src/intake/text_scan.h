// Small text routines of the log scan: reading a number out of a text and finding the
// last occurrence of a pattern.
#ifndef KAVRINT_INTAKE_TEXT_SCAN_H_
#define KAVRINT_INTAKE_TEXT_SCAN_H_

#include <cstdint>
#include <string_view>

namespace kavrint {

// The leading integer of `text`. Leading blanks (code 32 only) are skipped, then one "-"
// or "+" may follow; after that every digit adds to the value and every blank is
// skipped (so "1 2 3" reads 123), and any other character ends the number. No digit, an
// empty text, a blank-only text and a lone sign all give 0. The value is built in 32 bits
// and wraps on overflow (2147483648 reads as -2147483648), as does the negation.
int32_t TextToInteger(std::string_view text);

// The 1-based position of the last occurrence of `pattern` in `text` that begins at or
// before position `start` (any negative start, normally -1: anywhere in the text). "?"
// in the pattern matches any one character; every other character only itself, letter
// case significant. 0 when there is none, when the pattern is empty or when it is longer
// than the text.
int64_t LastPositionOf(int64_t start, std::string_view text, std::string_view pattern);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_TEXT_SCAN_H_
