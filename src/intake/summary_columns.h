// Where the seconds of a BinkleyTerm session summary line begin.
//
// The classic layout puts the number at column 33:
//   * 21 Dec 22:16:53 BINK Seconds: 27  Tariff: 0  Fee: 0  RFee: 0  System: 1:234/5
// BinkleyTerm XE writes hundredths after the time stamp by default, which moves every
// field after it three columns to the right, the number to column 36:
//   * 21 Dec 22:16:53.12 BINK Seconds: 27  Tariff: 0  Fee: 0  RFee: 0  System: 1:234/5
#ifndef KAVRINT_INTAKE_SUMMARY_COLUMNS_H_
#define KAVRINT_INTAKE_SUMMARY_COLUMNS_H_

#include <cstddef>
#include <string_view>

namespace kavrint {

// 0-based columns of the seconds in the two layouts.
inline constexpr size_t kSecondsColumn = 32;
inline constexpr size_t kHundredthsSecondsColumn = 35;

// True when `line` has hundredths after its time stamp: a "." in column 18 followed by
// two digits.
inline bool HasHundredths(std::string_view line) {
  return line.size() > 19 && line[17] == '.' && line[18] >= '0' && line[18] <= '9' &&
         line[19] >= '0' && line[19] <= '9';
}

// The 0-based column where TextToInteger reads the seconds of the summary line `line`.
inline size_t SecondsColumnOf(std::string_view line) {
  return HasHundredths(line) ? kHundredthsSecondsColumn : kSecondsColumn;
}

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_SUMMARY_COLUMNS_H_
