// The text form in which numbers go into the temp files, the report and the screens:
// a sign position (blank or "-") and then the digits.
#ifndef KAVRINT_TALLY_NUMBER_TEXT_H_
#define KAVRINT_TALLY_NUMBER_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrint {

// " 0", " 95", "-7": sign position, then the digits without leading zeros.
std::string NumberText(int64_t value);
inline std::string NumberText(int32_t value) { return NumberText(static_cast<int64_t>(value)); }
inline std::string NumberText(int16_t value) { return NumberText(static_cast<int64_t>(value)); }

// A single-precision value: sign position, then the magnitude rounded half up to 7
// significant digits (from the exact value of the single), trailing zeros dropped, in
// fixed form (".05", "1.5", "12") or exponent form ("1.666667E-02", "1.234568E+07").
// Zero is " 0". Values that a damaged file can hold: " NaN", " Inf", "-Inf".
std::string NumberText(float value);

// The digits of NumberText(value) for a positive finite magnitude, as a number:
// `*digits` (1,000,000 to 9,999,999, trailing zeros kept) times 10^(`*first_exponent` -
// 6). False where only the exact decimal path gives them (outside the usual magnitudes,
// or on targets without 128-bit integers); nothing is set then.
bool SevenSignificantDigits(float magnitude, uint32_t* digits, int* first_exponent);

// A number text read back exactly: value = digits x 10^exponent.
struct NumberTextValue {
  bool negative = false;
  std::string digits;  // at least one digit, leading zeros as written
  int exponent = 0;
};

// Reads a text of the NumberText form: blanks, an optional sign, digits with at most one
// ".", optionally "E" (or "e"), a sign and exponent digits, blanks. Empty for anything
// else, such as the words " NaN", " Inf" and "-Inf".
std::optional<NumberTextValue> ParseNumberText(std::string_view text);

// Appends NumberText(value) to `out` without a temporary string (the hot path of the
// temp files).
void AppendNumberText(int64_t value, std::string* out);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_NUMBER_TEXT_H_
