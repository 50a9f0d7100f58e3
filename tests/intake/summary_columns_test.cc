/*
 * Checks where the seconds value of a session summary line begins. A time with hundredths, such as
 * ".12", is three characters longer and moves the value from index 32 to 35.
 */
#include "intake/summary_columns.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrint {
namespace {

TEST(SummaryColumnsTest, HundredthsMoveTheSecondsToColumn36) {
  struct Case {
    std::string line;
    size_t column;  // 0-based
  };
  // The point must stand at index 17, right behind the time, with two digits after it; anything
  // else, even an empty line, gets 32.
  const Case cases[] = {
      {"* 21 Dec 22:16:53 BINK Seconds: 27  System: 1:234/5", 32},
      {"* 21 Dec 22:16:53.12 BINK Seconds: 27  System: 1:234/5", 35},
      {"* 21 Dec 22:16:53.00 BINK Seconds: 27  System: 1:234/5", 35},
      {"* 21 Dec 22:16:53.1 BINK Seconds: 27  System: 1:234/5", 32},  // one digit
      {"* 21 Dec 22:16:53.x2 BINK Seconds: 27  System: 1:234/5", 32},
      {"* 21 Dec 22:16:53,12 BINK Seconds: 27  System: 1:234/5", 32},
      {"* 21 Dec 22:16:5.12 BINK Seconds: 27  System: 1:234/5", 32},  // "." in column 17
      {"* 21 Dec 22:16:53.12", 35},
      {"* 21 Dec 22:16:53.1", 32},  // too short for two digits
      {"", 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsColumnOf(c.line), c.column) << c.line;
    EXPECT_EQ(HasHundredths(c.line), c.column == kHundredthsSecondsColumn) << c.line;
  }
}

}  // namespace
}  // namespace kavrint
