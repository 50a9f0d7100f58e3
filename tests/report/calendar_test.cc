/*
 * Checks the date arithmetic behind the report: text dates become day numbers, counted from 1 on
 * January 1, 1980, and day numbers become weekdays from 1 for Sunday to 7 for Saturday. -32768
 * marks a date that can't be used, and the weekday step still gives an answer for it. The
 * remaining tests cover the weekday worked out straight from year, month and day, and the short
 * texts that go into a written date.
 */
#include "report/calendar.h"

#include <gtest/gtest.h>

namespace kavrint {
namespace {

// The day isn't checked against the length of its month: 02-31-1999 runs on to 7002, the number of
// March 3.
TEST(CalendarTest, DateToDayNumber) {
  const struct {
    const char* date;
    int day_number;
  } cases[] = {
      {"01-01-1980", 1},      {"12-31-1979", 0},      {"02-29-1996", 5904},
      {"03-01-2000", 7366},   {"06-15-95", 5645},     {"12-21-2024", 16427},
      {"12-31-2065", 31412},  {"03-01-1900", -29159}, {"01/01/1980", 1},
      {"01.01.1980", 1},      {"0101-1980", 1},       {"02-31-1999", 7002},
      {"13-01-1999", -32768}, {"00-10-1999", -32768}, {"12-32-1999", -32768},
      {"01-01-2066", -32768}, {"12-31-1899", -32768}, {"", -32768},
      {"12", -32768},         {"12-2", -32768},       {"12-21-2", -32768},
      {"12-21-202", -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(DateToDayNumber(c.date), c.day_number) << c.date;
}

// -32768 leaves the seven-day cycle, which would give 1 as it does for -1; the same 3 comes back
// from WeekdayOfDate for the refused 01-01-2066.
TEST(CalendarTest, DayNumberToWeekday) {
  const struct {
    int16_t day_number;
    int weekday;
  } cases[] = {
      {0, 2}, {1, 3}, {-1, 1}, {5904, 5}, {16427, 7}, {7, 2}, {-6, 3}, {-32768, 3}, {32767, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DayNumberToWeekday(c.day_number), c.weekday) << c.day_number;
  EXPECT_EQ(WeekdayOfDate("02-29-1996"), 5);
  EXPECT_EQ(WeekdayOfDate("12-21-2024"), 7);
  EXPECT_EQ(WeekdayOfDate("01-01-2066"), 3);
}

TEST(CalendarTest, TrueWeekdayAgreesInsideTheRangeAndGoesOnAfterIt) {
  EXPECT_EQ(TrueWeekday(2024, 12, 21), 7);
  EXPECT_EQ(TrueWeekday(1980, 1, 1), 3);
  EXPECT_EQ(TrueWeekday(2066, 1, 1), 6);   // a Friday
  EXPECT_EQ(TrueWeekday(2100, 3, 1), 2);   // a Monday; 2100 is no leap year
  EXPECT_EQ(TrueWeekday(2000, 2, 29), 3);  // a Tuesday
  // Day 28 exists in all months, so no date here runs over.
  for (int y = 1980; y <= 2065; y += 7) {
    for (int m = 1; m <= 12; ++m) {
      char text[16];
      std::snprintf(text, sizeof text, "%02d-%02d-%04d", m, 28, y);
      EXPECT_EQ(TrueWeekday(y, m, 28), WeekdayOfDate(text)) << text;
    }
  }
}

TEST(CalendarTest, Abbreviations) {
  EXPECT_EQ(WeekdayAbbrev(1), "Sun");
  EXPECT_EQ(WeekdayAbbrev(7), "Sat");
  EXPECT_EQ(WeekdayAbbrev(0), "");
  EXPECT_EQ(WeekdayAbbrev(8), "");
  // Only the low byte counts: 257 becomes 1, 256 + 5 becomes 5, and -1 becomes 255, which is no
  // month.
  EXPECT_EQ(WeekdayAbbrev(257), "Sun");
  EXPECT_EQ(MonthAbbrev(1), "Jan");
  EXPECT_EQ(MonthAbbrev(12), "Dec");
  EXPECT_EQ(MonthAbbrev(13), "");
  EXPECT_EQ(MonthAbbrev(0), "");
  EXPECT_EQ(MonthAbbrev(256 + 5), "May");
  EXPECT_EQ(MonthAbbrev(-1), "");
}

TEST(CalendarTest, OrdinalSuffix) {
  const struct {
    int day;
    const char* suffix;
  } cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {11, "th"}, {12, "th"},
               {13, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {30, "th"}, {31, "st"}};
  for (const auto& c : cases) EXPECT_EQ(OrdinalSuffix(c.day), c.suffix) << c.day;
}

}  // namespace
}  // namespace kavrint
