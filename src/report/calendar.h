// Calendar arithmetic for the report's date line.
#ifndef KAVRINT_REPORT_CALENDAR_H_
#define KAVRINT_REPORT_CALENDAR_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrint {

constexpr int16_t kNoDayNumber = -32768;

// The day number of a date text mm-dd-yyyy or mm-dd-yy (before each digit one "/" or
// "-" and then one "." may stand): 1 for 1 January 1980, 0 for 31 December 1979, earlier
// dates negative. Two-digit years are 19yy. kNoDayNumber for an empty or short text, a
// month outside 1-12, a day outside 1-31 (the month's length is not checked) or a year
// outside 1900-2065. The rule counts 1900 as a leap year.
int16_t DateToDayNumber(std::string_view date);

// The weekday of a day number, 1 = Sunday ... 7 = Saturday. The day number minus 1 is
// taken in 16 bits, so kNoDayNumber gives 3.
int DayNumberToWeekday(int16_t day_number);

// DayNumberToWeekday(DateToDayNumber(date)).
int WeekdayOfDate(std::string_view date);

// The weekday of a real calendar date (proleptic Gregorian), 1 = Sunday ... 7 = Saturday.
int TrueWeekday(int year, int month, int day);

// "Sun" ... "Sat" for 1 to 7, "Jan" ... "Dec" for 1 to 12; the low 8 bits of the number
// count (257 is 1); any other value gives the empty text.
std::string WeekdayAbbrev(int weekday);
std::string MonthAbbrev(int month);

// "st", "nd", "rd" or "th" for a day of the month.
std::string OrdinalSuffix(int day);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_CALENDAR_H_
