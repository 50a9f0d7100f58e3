/*
 * Checks two text helpers, one reading a number from the start of a text and one searching
 * backwards for a pattern. Both have fixed answers for input without a result: 0 for no number and
 * position 0 for no match.
 */
#include "intake/text_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrint {
namespace {

TEST(TextToIntegerTest, ReadsTheLeadingInteger) {
  struct Row {
    std::string text;
    int32_t value;
  };
  // Blanks are skipped even between digits, so "12 34" gives 1234, and reading stops at the first
  // other character. Values wrap at 32 bits: 4294967301 is 4294967296 + 5 and gives 5.
  const Row rows[] = {
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"+", 0},
      {"  -", 0},
      {"0", 0},
      {"9", 9},
      {"10", 10},
      {"95", 95},
      {"  42", 42},
      {"1 2 3", 123},
      {"12 34", 1234},
      {"-5", -5},
      {"+7", 7},
      {"- 5", -5},
      {"42abc", 42},
      {"5  Tariff: 0  Fee: 0", 5},
      {"abc", 0},
      {"x 5", 0},
      {"\t5", 0},  // only code 32 is a blank
      {"--5", 0},
      {"40000", 40000},
      {"32768", 32768},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MIN},  // 32 bits, wrapping
      {"4294967296", 0},
      {"4294967301", 5},
      {std::string("7\0" "8", 3), 7},
  };
  for (const Row& r : rows) EXPECT_EQ(TextToInteger(r.text), r.value) << '"' << r.text << '"';
}

TEST(LastPositionOfTest, FindsTheLastOccurrence) {
  struct Row {
    int64_t start;
    std::string text;
    std::string pattern;
    int64_t position;
  };
  // Positions count from 1. A start of -1 searches from the end; otherwise a match may begin no
  // later than start, so 3 finds "abc" at 1 in "abcabc" and 4 finds it at 4. A "?" in the pattern
  // matches any one character.
  const Row rows[] = {
      {-1, "a b c", " ", 4},
      {-1, "abc", " ", 0},
      {-1, "abc ", " ", 4},
      {-1, " abc", " ", 1},
      {-1, "", " ", 0},
      {-1, "ab", "abc", 0},  // pattern longer than the text
      {-1, "abc", "", 0},
      {-1, "abcabc", "abc", 4},
      {-1, "abcabc", "ABC", 0},  // letter case counts
      {-1, "abcabc", "b?a", 2},
      {-1, "abcabc", "?", 6},
      {-1, "a?c", "?", 3},
      {3, "abcabc", "abc", 1},
      {4, "abcabc", "abc", 4},
      {9, "abcabc", "abc", 4},
      {0, "abcabc", "a", 0},
      {3, "a b c", " ", 2},
      {1, "a b c", " ", 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(LastPositionOf(r.start, r.text, r.pattern), r.position)
        << r.start << " \"" << r.text << "\" \"" << r.pattern << '"';
  }
}

}  // namespace
}  // namespace kavrint
