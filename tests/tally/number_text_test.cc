/*
 * Pins the text that NumberText gives for integers and single-precision values, first with fixed
 * examples and then with seconds sums turned into minutes by Minutes. AppendTallyLine is checked
 * against the same formatting, so a tally line and a number formatted alone have to agree.
 * ParseNumberText is then held to the sign, digits and exponent it must take from such texts, and
 * to the texts it must refuse.
 */
#include "tally/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "tally/tally_line.h"

namespace kavrint {
namespace {

// A number that is not negative starts with a blank where the minus sign would stand. The lowest
// 16-bit and 64-bit values are included because their magnitudes do not fit their own signed
// types, so negating them there would overflow.
TEST(NumberTextTest, Integers) {
  EXPECT_EQ(NumberText(int64_t{0}), " 0");
  EXPECT_EQ(NumberText(int64_t{9}), " 9");
  EXPECT_EQ(NumberText(int64_t{10}), " 10");
  EXPECT_EQ(NumberText(int64_t{95}), " 95");
  EXPECT_EQ(NumberText(int64_t{-7}), "-7");
  EXPECT_EQ(NumberText(int16_t{32767}), " 32767");
  EXPECT_EQ(NumberText(int16_t{-32768}), "-32768");
  EXPECT_EQ(NumberText(int32_t{2147483647}), " 2147483647");
  EXPECT_EQ(NumberText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

// Minutes of a node: its seconds sum divided by the single 60.
float Minutes(int seconds) { return static_cast<float>(seconds) / 60.0f; }

TEST(NumberTextTest, MinutesOfTheTallyFile) {
  struct Row {
    int seconds;
    const char* text;
  };
  // At most seven significant digits are kept, and they are those of the float, not of the exact
  // quotient: 32767 / 60 is 546.11666..., but the nearest float is about 546.11664, which gives
  // 546.1166 and not 546.1167.
  const Row rows[] = {
      {0, " 0"},           {1, " 1.666667E-02"}, {2, " 3.333334E-02"}, {3, " .05"},
      {6, " .1"},          {7, " .1166667"},     {20, " .3333333"},    {30, " .5"},
      {60, " 1"},          {90, " 1.5"},         {100, " 1.666667"},   {120, " 2"},
      {3599, " 59.98333"}, {32767, " 546.1166"},
  };
  for (const Row& r : rows) EXPECT_EQ(NumberText(Minutes(r.seconds)), r.text) << r.seconds;
}

// A fraction stays in plain form while seven decimals can hold its digits. 3 / 60 is .05, but 4 /
// 60 rounds to .06666667, which takes eight decimals and so gets an exponent.
TEST(NumberTextTest, OnlyFourSumsTakeTheExponentForm) {
  std::vector<int> exponent_form;
  for (int s = 1; s <= 32767; ++s) {
    if (NumberText(Minutes(s)).find('E') != std::string::npos) exponent_form.push_back(s);
  }
  EXPECT_EQ(exponent_form, (std::vector<int>{1, 2, 4, 5}));
}

// A tally line's minutes are those of its seconds whatever lines came before it: the
// minutes kept from earlier lines (by their seconds, which collide in the table) never
// stand in for others.
TEST(NumberTextTest, TallyLinesOfRepeatedAndCollidingSeconds) {
  // 1, 1025 and 2049 lie 1024 apart, as do 7 and 1031, and -1 and 1023. 4294967296 is 2^32, equal
  // to 0 in its low 32 bits. The repeats come both directly after the same value and after others.
  const int64_t seconds[] = {0, 1, 1025, 1, 2049, 7, 7, 1031, -1, 1023, 4294967296, 1, 0};
  for (int64_t s : seconds) {
    std::string line;
    const float minutes = AppendTallyLine("2:5020/52", s, &line);
    const std::string text = NumberText(static_cast<float>(s) / 60.0f);
    EXPECT_EQ(line, "2:5020/52," + NumberText(s) + " ," + text + " \r\n") << s;
    // The minutes returned are the value of the printed text, not the unrounded quotient, so
    // rounding to seven digits is already in them.
    EXPECT_EQ(minutes, std::strtof(text.c_str(), nullptr)) << s;
  }
}

TEST(NumberTextTest, SinglePrecisionExamples) {
  EXPECT_EQ(NumberText(1.5f), " 1.5");
  EXPECT_EQ(NumberText(0.5f), " .5");
  EXPECT_EQ(NumberText(2.0f), " 2");
  EXPECT_EQ(NumberText(0.05f), " .05");
  EXPECT_EQ(NumberText(1.0f / 3.0f), " .3333333");
  // Eight digits before the point are one too many, so this rounds to seven and takes an exponent,
  // while 1234567 below stays plain.
  EXPECT_EQ(NumberText(12345678.0f), " 1.234568E+07");
  EXPECT_EQ(NumberText(-1.5f), "-1.5");
  EXPECT_EQ(NumberText(-0.0f), " 0");
  EXPECT_EQ(NumberText(1234567.0f), " 1234567");
  EXPECT_EQ(NumberText(10000000.0f), " 1E+07");
  EXPECT_EQ(NumberText(1e-7f), " .0000001");
  EXPECT_EQ(NumberText(1.5e-8f), " 1.5E-08");
  // An exact tie at the eighth digit rounds up, not to even.
  EXPECT_EQ(NumberText(12345685.0f), " 1.234569E+07");
  // A carry through every kept digit.
  EXPECT_EQ(NumberText(9999.99951171875f), " 10000");
  EXPECT_EQ(NumberText(std::numeric_limits<float>::max()), " 3.402823E+38");
  EXPECT_EQ(NumberText(std::numeric_limits<float>::denorm_min()), " 1.401298E-45");
}

TEST(NumberTextTest, ValuesOnlyADamagedFileHolds) {
  EXPECT_EQ(NumberText(std::numeric_limits<float>::quiet_NaN()), " NaN");
  EXPECT_EQ(NumberText(std::numeric_limits<float>::infinity()), " Inf");
  EXPECT_EQ(NumberText(-std::numeric_limits<float>::infinity()), "-Inf");
}

// The reader beside the writer: a text of the NumberText form read back exactly.
TEST(NumberTextTest, ParseReadsTheTextBack) {
  struct Case {
    const char* text;
    bool ok;
    bool negative;
    const char* digits;
    int exponent;
  };
  // The value is the digits times ten to the exponent, with decimals already taken off: "
  // 1.234568E+07" has six of them, so its exponent is 7 - 6 = 1. Leading zeros stay in the digits,
  // as in "05".
  const Case cases[] = {
      {" 1.5", true, false, "15", -1},     {" .05", true, false, "05", -2},
      {"-7", true, true, "7", 0},          {" 1.234568E+07", true, false, "1234568", 1},
      {" 1.5E-08", true, false, "15", -9}, {"  12  ", true, false, "12", 0},
      {"+3", true, false, "3", 0},         {" NaN", false, false, "", 0},
      {"-Inf", false, false, "", 0},       {" 1E", false, false, "", 0},
      {" 1.2.3", false, false, "", 0},     {" 1x", false, false, "", 0},
      {"", false, false, "", 0},           {" 1E+123456", false, false, "", 0},
  };
  for (const Case& c : cases) {
    std::optional<NumberTextValue> value = ParseNumberText(c.text);
    ASSERT_EQ(value.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(value->negative, c.negative) << c.text;
    EXPECT_EQ(value->digits, c.digits) << c.text;
    EXPECT_EQ(value->exponent, c.exponent) << c.text;
  }
}

}  // namespace
}  // namespace kavrint
