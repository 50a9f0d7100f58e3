/*
 * Checks how the text of a number is fitted into a picture of # places. Floats and integers go
 * through NumberText first and the resulting text goes to FormatPicture, so rounding is judged on
 * the decimal digits and not on the binary value; other cases hand a text over directly. Short
 * results are padded with blanks on the left, and long ones show % followed by as many of their
 * last characters as still fit.
 */
#include "report/picture.h"

#include <gtest/gtest.h>

#include <limits>

#include "tally/number_text.h"

namespace kavrint {
namespace {

struct PictureCase {
  float figure;
  const char* picture;
  const char* field;
};

TEST(FormatPictureTest, FiguresThroughTheirNumberText) {
  // 1.05f is stored slightly below 1.05, yet its text reads 1.05 and so becomes 1.1. 9999.96
  // rounds to 10000.0, seven characters for six places, which leaves % and the last five.
  const PictureCase cases[] = {
      {1.0f / 60.0f, "####.#", "   0.0"}, {4.0f / 60.0f, "####.#", "   0.1"},
      {0.25f, "####.#", "   0.3"},        {1.05f, "####.#", "   1.1"},
      {12.45f, "####.#", "  12.5"},       {999.95f, "####.#", "1000.0"},
      {9999.94f, "####.#", "9999.9"},     {9999.96f, "####.#", "%000.0"},
      {12345.6f, "####.#", "%345.6"},     {12345678.0f, "########.#", "12345680.0"},
      {0.0f, "####.#", "   0.0"},         {0.0f, "########.#", "       0.0"},
      {-3.25f, "####.#", "  -3.3"},       {-0.04f, "####.#", "  -0.0"},
      {-999.96f, "####.#", "%000.0"},     {6.0f, "####.#", "   6.0"},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(FormatPicture(NumberText(c.figure), c.picture), c.field)
        << c.figure << " in " << c.picture << " (" << NumberText(c.figure) << ")";
  }
}

TEST(FormatPictureTest, Integers) {
  // A minus sign takes a place like a digit: -32768 just fills six places, but in four it keeps %
  // and 768.
  const struct {
    int64_t value;
    const char* picture;
    const char* field;
  } cases[] = {
      {0, "####", "   0"},         {0, "######", "     0"},      {10000, "####", "%000"},
      {10000, "######", " 10000"}, {9999, "####", "9999"},       {-1, "####", "  -1"},
      {-32768, "####", "%768"},    {-32768, "######", "-32768"}, {123456789, "######", "%56789"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPicture(NumberText(c.value), c.picture), c.field)
        << c.value << " in " << c.picture;
  }
}

TEST(FormatPictureTest, TextsAsTheyStand) {
  // The carry may lengthen a number, as when 99.95 becomes 100.0. Rounding happens once: .04999999
  // gives 0.0, where going through .05 first would give 0.1.
  const struct {
    const char* text;
    const char* picture;
    const char* field;
  } cases[] = {
      {" .05", "####.#", "   0.1"},
      {" .04999999", "####.#", "   0.0"},
      {" 9.5", "####", "  10"},
      {" .5", "####", "   1"},
      {" .4", "####", "   0"},
      {" 99.95", "####.#", " 100.0"},
      {" 1.234568E+07", "########.#", "12345680.0"},
      {" 1.666667E-02", "####.#", "   0.0"},
      {" 5E-02", "####.#", "   0.1"},
      {" 3.402823E+38", "####.#", "%000.0"},
      {" 1.5", "#.##", "1.50"},
      {" 12", "#", "%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPicture(c.text, c.picture), c.field) << "'" << c.text << "' in " << c.picture;
  }
}

TEST(FormatPictureTest, DamagedFiguresShowTheirWordsRightAligned) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float figure;
    const char* picture;
    const char* field;
  } cases[] = {
      {nan, "####.#", "   NaN"},
      {inf, "####.#", "   Inf"},
      {-inf, "####.#", "  -Inf"},
      {nan, "####", " NaN"},
      {-inf, "####", "-Inf"},
      {inf, "########.#", "       Inf"},
      {-nan, "######", "   NaN"},
      {std::numeric_limits<float>::max(), "########.#", "%0000000.0"},
      {-std::numeric_limits<float>::max(), "####.#", "%000.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatPicture(NumberText(c.figure), c.picture), c.field) << NumberText(c.figure);
  }
  // Words that do not fit are cut like numbers: of -Inf in two places, % and the f remain.
  EXPECT_EQ(FormatPicture("-Inf", "##"), "%f");
  EXPECT_EQ(FormatPicture("", "####"), "    ");
}

}  // namespace
}  // namespace kavrint
