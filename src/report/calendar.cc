#include "report/calendar.h"

#include <array>

namespace kavrint {
namespace {

constexpr std::array<int, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                  181, 212, 243, 273, 304, 334};

// Reads the digits of a date text one at a time. A character is taken as a digit
// without checking that it is one, as the date has always been read.
class DigitReader {
 public:
  explicit DigitReader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  // False when the text ends before the digit.
  bool Next(int* digit) {
    if (!AtEnd() && (text_[pos_] == '/' || text_[pos_] == '-')) ++pos_;
    if (!AtEnd() && text_[pos_] == '.') ++pos_;
    if (AtEnd()) return false;
    *digit = text_[pos_++] - '0';
    return true;
  }
  bool NextTwo(int* value) {
    int high, low;
    if (!Next(&high) || !Next(&low)) return false;
    *value = high * 10 + low;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

int16_t DateToDayNumber(std::string_view date) {
  DigitReader reader(date);
  int month, day, year_digits;
  if (!reader.NextTwo(&month) || month < 1 || month > 12 || reader.AtEnd()) return kNoDayNumber;
  if (!reader.NextTwo(&day) || day < 1 || day > 31) return kNoDayNumber;
  if (!reader.NextTwo(&year_digits)) return kNoDayNumber;
  int year = 1900 + year_digits;
  if (!reader.AtEnd()) {
    int low;
    if (!reader.NextTwo(&low)) return kNoDayNumber;
    year = 100 * year_digits + low;
  }
  // Also for two digits: characters that are not digits could leave the range.
  if (year < 1900 || year > 2065) return kNoDayNumber;
  const int y = year - 1900;
  int number = (y - 80) * 365;
  number += y >= 80 ? (y - 77) / 4 : (y - 80) / 4;
  number += kDaysBeforeMonth[static_cast<size_t>(month - 1)] + day;
  if (y % 4 == 0 && month >= 3) ++number;
  return static_cast<int16_t>(number);
}

int DayNumberToWeekday(int16_t day_number) {
  const auto before = static_cast<int16_t>(day_number - 1);  // wraps as 16 bits do
  if (before >= 0) return (before + 2) % 7 + 1;
  return (before + 65536) % 7 + 1;
}

int WeekdayOfDate(std::string_view date) { return DayNumberToWeekday(DateToDayNumber(date)); }

int TrueWeekday(int year, int month, int day) {
  // Days from 1 March of year 0 by whole 400-year eras; 1 January 1970 was a Thursday.
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const long long days = static_cast<long long>(era) * 146097 + day_of_era - 719468;
  long long weekday = (days + 4) % 7;  // 0 = Sunday
  if (weekday < 0) weekday += 7;
  return static_cast<int>(weekday) + 1;
}

std::string WeekdayAbbrev(int weekday) {
  static constexpr std::array<const char*, 7> kNames = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
  const int low = weekday & 0xFF;
  if (low < 1 || low > 7) return {};
  return kNames[static_cast<size_t>(low - 1)];
}

std::string MonthAbbrev(int month) {
  static constexpr std::array<const char*, 12> kNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int low = month & 0xFF;
  if (low < 1 || low > 12) return {};
  return kNames[static_cast<size_t>(low - 1)];
}

std::string OrdinalSuffix(int day) {
  switch (day) {
    case 1:
    case 21:
    case 31:
      return "st";
    case 2:
    case 22:
      return "nd";
    case 3:
    case 23:
      return "rd";
    default:
      return "th";
  }
}

}  // namespace kavrint
