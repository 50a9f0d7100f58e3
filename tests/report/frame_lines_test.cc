/*
 * Pins the fixed lines of the report's frame, once in code page 437 box characters and once in
 * plain ASCII, and then the mapping from one set to the other. The expected box lines are built
 * with Cp, which turns numeric codes into bytes, and Rep, which repeats one code. The layout is
 * the same in both forms, because each box character gives way to exactly one ASCII character.
 */
#include "report/frame_lines.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace kavrint {
namespace {

std::string Cp(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}
std::string Rep(int n, int code) {
  return std::string(static_cast<size_t>(n), static_cast<char>(code));
}

TEST(FrameLinesTest, BoxCharactersByteForByte) {
  FrameLines f = MakeFrameLines(false);
  const std::string bar = Cp({179});
  EXPECT_EQ(f[0], Cp({218}) + Rep(70, 196) + Cp({191}));
  EXPECT_EQ(f[1], bar + " " + Rep(20, 177) + " " + bar + " " + Cp({196}) +
                      " Kavrintsessionledger " + Cp({196}) + " " + bar + " " + Rep(18, 177) + " " +
                      bar);
  // The two 207 junctions must fall right below the title's bars: 1 + 22 puts the first at index
  // 23, and 23 + 1 + 26 puts the second at index 50.
  EXPECT_EQ(f[2], Cp({198}) + Rep(22, 205) + Cp({207}) + Rep(26, 205) + Cp({207}) + Rep(20, 205) +
                      Cp({181}));
  EXPECT_EQ(f[3], bar + Rep(17, ' ') + bar + "   Current  " + bar + "    Total  " + bar +
                      "     Total   " + bar + "   Average   " + bar);
  EXPECT_EQ(f[4], bar + " Zone:Net/Node   " + bar + "  Log Time  " + bar + "  Periods  " + bar +
                      "   Minutes   " + bar + "   Minutes   " + bar);
  EXPECT_EQ(f[5], bar + Rep(17, ' ') + bar + "   Minutes  " + bar + "   Logged  " + bar +
                      "    Logged   " + bar + "    Logged   " + bar);
  EXPECT_EQ(f[6], Cp({198}) + Rep(17, 205) + Cp({207}) + Rep(12, 205) + Cp({207}) + Rep(11, 205) +
                      Cp({207}) + Rep(13, 205) + Cp({207}) + Rep(13, 205) + Cp({181}));
  EXPECT_EQ(f[7], bar);
  EXPECT_EQ(f[8], Cp({195}) + Rep(70, 196) + Cp({180}));
  EXPECT_EQ(f[9], Cp({212}) + Rep(70, 205) + Cp({190}));
  for (size_t i = 0; i < f.size(); ++i) {
    // Index 7 holds a single bar, so it alone is exempt from the full width of 72.
    if (i != 7) {
      EXPECT_EQ(f[i].size(), 72u) << "line " << i + 1;
    }
  }
  // The title's bars stand in report columns 27 and 54 (text columns 24 and 51).
  EXPECT_EQ(f[1].substr(27, 20), "Kavrintsessionledger");
  // Where char is signed, byte 207 reads as -49 and would not equal 207 without the cast.
  EXPECT_EQ(static_cast<unsigned char>(f[2][23]), 207);
  EXPECT_EQ(static_cast<unsigned char>(f[2][50]), 207);
}

TEST(FrameLinesTest, PlainAsciiForm) {
  FrameLines f = MakeFrameLines(true);
  EXPECT_EQ(f[0], "+" + std::string(70, '-') + "+");
  EXPECT_EQ(f[1], "| " + std::string(20, '|') + " | - Kavrintsessionledger - | " +
                      std::string(18, '|') + " |");
  EXPECT_EQ(f[2], "+" + std::string(22, '=') + "+" + std::string(26, '=') + "+" +
                      std::string(20, '=') + "+");
  EXPECT_EQ(f[4], "| Zone:Net/Node   |  Log Time  |  Periods  |   Minutes   |   Minutes   |");
  EXPECT_EQ(f[7], "|");
  EXPECT_EQ(f[8], "+" + std::string(70, '-') + "+");
  EXPECT_EQ(f[9], "+" + std::string(70, '=') + "+");
}

// Codes below 128 stay as they are. A high code with no sign of its own becomes a plus, so even
// 129, a letter in code page 437, turns into one: the mapping suits frame characters, not names.
TEST(ToPlainBoxCharsTest, MapsEveryHighCode) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  ToPlainBoxChars(all);
  for (int c = 0; c < 256; ++c) {
    char want;
    if (c < 128) {
      want = static_cast<char>(c);
    } else if (c == 176 || c == 177 || c == 178 || c == 179 || c == 186 || (c >= 219 && c <= 222)) {
      want = '|';
    } else if (c == 196) {
      want = '-';
    } else if (c == 205 || c == 240) {
      want = '=';
    } else {
      want = '+';
    }
    EXPECT_EQ(all[static_cast<size_t>(c)], want) << "code " << c;
  }
  std::string empty;
  ToPlainBoxChars(empty);
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace kavrint
