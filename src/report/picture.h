// Numbers in fixed-width report fields.
#ifndef KAVRINT_REPORT_PICTURE_H_
#define KAVRINT_REPORT_PICTURE_H_

#include <string>
#include <string_view>

namespace kavrint {

// Formats the number whose NumberText is `number_text` (a sign position " " or "-",
// digits with at most one ".", optionally "E", a sign and two exponent digits) into
// `picture`: one or more "#", optionally "." and more "#". The result is exactly as wide
// as the picture: the magnitude rounded half up to the picture's decimals (decided by
// the first dropped digit of the text, so 1.05 gives 1.1), integer digits without leading
// zeros ("0" when none), "." and the decimals; "-" in front of a negative value, also
// when it rounds to 0; right-aligned. A body wider than the field gives "%" followed by
// its rightmost width - 1 characters.
// Texts that are not numbers (" NaN", " Inf", "-Inf" from a damaged statistics file)
// are shown as their words, "-" kept, right-aligned, under the same overflow rule.
std::string FormatPicture(std::string_view number_text, std::string_view picture);

// The pictures of the report table: a row's minutes and periods, the totals row's
// minutes and periods.
inline constexpr char kMinutesPicture[] = "####.#";
inline constexpr char kPeriodsPicture[] = "####";
inline constexpr char kTotalPicture[] = "########.#";
inline constexpr char kPeriodsTotalPicture[] = "######";

}  // namespace kavrint

#endif  // KAVRINT_REPORT_PICTURE_H_
