// The text form in which numbers go into the temp files, the report and the screens:
// a sign position (blank or "-") and then the digits.
#ifndef KAVRINT_TALLY_NUMBER_TEXT_H_
#define KAVRINT_TALLY_NUMBER_TEXT_H_

#include <cstdint>
#include <string>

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

// Appends NumberText(value) to `out` without a temporary string (the hot path of the
// temp files).
void AppendNumberText(int64_t value, std::string* out);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_NUMBER_TEXT_H_
