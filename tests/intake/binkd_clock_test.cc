/*
 * Log stamps carry a month but no year, so the years are worked out backwards from the last stamp,
 * whose own year comes from the file's modification time.
 */
#include "intake/binkd_clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace kavrint::binkd {
namespace {

TEST(BinkdClockTest, YearsAssignedFromTheLastStampBackwards) {
  struct Case {
    std::vector<uint8_t> months;
    std::vector<int> years;
  };
  // For {10, 12, 1, 2} the last is 2026, and so is January. December is greater than the January
  // after it, so it and October fall in 2025.
  const Case cases[] = {
      {{}, {}},
      {{12}, {2026}},
      {{10, 12, 12}, {2026, 2026, 2026}},
      {{10, 12, 1, 2}, {2025, 2025, 2026, 2026}},
      {{3, 12, 1, 11, 2}, {2024, 2024, 2025, 2025, 2026}},  // two New Years
      {{5, 5, 4}, {2025, 2025, 2026}},  // a month later than the next one's: the year before
  };
  for (const Case& c : cases) EXPECT_EQ(YearsOf(c.months, 2026), c.years);
}

TEST(BinkdClockTest, MonthChainsJoinedCountTheWrapsOfOneChain) {
  const std::vector<uint8_t> months = {10, 11, 12, 1, 1, 3, 2, 12, 1};
  MonthChain whole;
  for (uint8_t m : months) whole.See(m);
  EXPECT_EQ(whole.wraps, 3u);
  for (size_t cut = 0; cut <= months.size(); ++cut) {
    MonthChain first;
    MonthChain second;
    // Cut after the first 12, the parts count 0 and 2 wraps, and Join must add the one across the
    // cut. The outermost cuts join an empty chain.
    for (size_t i = 0; i < months.size(); ++i) (i < cut ? first : second).See(months[i]);
    first.Join(second);
    EXPECT_EQ(first.wraps, whole.wraps) << cut;
    EXPECT_EQ(first.first, whole.first) << cut;
    EXPECT_EQ(first.last, whole.last) << cut;
  }
}

TEST(BinkdClockTest, TheLastStampsYearFromTheModificationTime) {
  // 2 Jan 2027 12:00 UTC: noon in every zone within 12 hours of it, so January 2027.
  const time_t written = 1798891200;
  EXPECT_EQ(LastStampYear(1, written), 2027);
  EXPECT_EQ(LastStampYear(12, written), 2026);
}

}  // namespace
}  // namespace kavrint::binkd
