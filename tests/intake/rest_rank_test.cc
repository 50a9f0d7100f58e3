#include "intake/rest_rank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "intake/session_line.h"

namespace kavrint {
namespace {

// The rest's text packed as a session line's rest: its bytes big-endian, zeros after.
uint64_t Packed(const std::string& text) { return PackBytes(text.data(), text.size()); }

// The ranks as plainly as they can be said: every text of one to four digits, sorted as
// texts, numbered from 1.
std::map<std::string, uint32_t> ReferenceRanks() {
  std::vector<std::string> digits;
  for (size_t length = 1, count = 10; length <= 4; ++length, count *= 10) {
    for (size_t value = 0; value < count; ++value) {
      const std::string text = std::to_string(value);
      digits.push_back(std::string(length - text.size(), '0') + text);
    }
  }
  std::sort(digits.begin(), digits.end());
  std::map<std::string, uint32_t> ranks;
  for (size_t i = 0; i < digits.size(); ++i) ranks[digits[i]] = static_cast<uint32_t>(i + 1);
  return ranks;
}

// The reference rank of a rest's text: a blank, one to four digits and a blank, or 0.
uint32_t ReferenceRank(const std::map<std::string, uint32_t>& ranks, const std::string& text) {
  if (text.size() < 3 || text.front() != ' ' || text.back() != ' ') return 0;
  const auto it = ranks.find(text.substr(1, text.size() - 2));
  return it == ranks.end() ? 0 : it->second;
}

TEST(RestRankTest, EveryTextOfOneToFourDigitsHasItsPlaceInTheTextsOrder) {
  const std::map<std::string, uint32_t> ranks = ReferenceRanks();
  ASSERT_EQ(ranks.size(), kMostRestRank);
  EXPECT_EQ(ranks.at("9999"), kMostRestRank);
  for (const auto& [digits, rank] : ranks) {
    const uint64_t rest = Packed(" " + digits + " ");
    ASSERT_EQ(RestRank(rest), rank) << digits;
    ASSERT_EQ(RankedRest(rank), rest) << digits;
  }
}

TEST(RestRankTest, AgreesWithThePlainRankOnOtherTexts) {
  const std::map<std::string, uint32_t> ranks = ReferenceRanks();
  const std::vector<std::string> edges = {"",
                                          " ",
                                          "  ",
                                          " 1",
                                          "1 ",
                                          " 12345 ",
                                          "-1 ",
                                          " -1 ",
                                          " 1 2 ",
                                          "  1 ",
                                          " 1  ",
                                          " /1 ",
                                          " :1 ",
                                          " 1\x01",
                                          " \xb1 ",
                                          "\t1 ",
                                          " 1\t",
                                          "x1 ",
                                          " 0000 ",
                                          " 0 ",
                                          " 999 ",
                                          " 9999 ",
                                          " 99999 ",
                                          " 123456",
                                          "1234567 ",
                                          " 12 4 ",
                                          "\xff\xff\xff\xff",
                                          " \xb0"
                                          "01\x10 ",
                                          " \xb0\xb1\xb2\xb3 "};  // bytes with a digit's 0x10 bit
  for (const std::string& text : edges) {
    EXPECT_EQ(RestRank(Packed(text)), ReferenceRank(ranks, text)) << '"' << text << '"';
  }
  // Random texts of up to eight bytes drawn mostly from the bytes of a rest and their
  // neighbours (no zero byte: a packed text holds none).
  const std::string alphabet = " 0123456789 -/:\x10\x30\x39\xb0\xb9\xff";
  std::mt19937 random(38);
  int ranked = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text(random() % 9, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    if (random() % 2 == 0 && text.size() >= 3) text.front() = text.back() = ' ';
    const uint32_t expected = ReferenceRank(ranks, text);
    ranked += expected != 0;
    ASSERT_EQ(RestRank(Packed(text)), expected) << ::testing::PrintToString(text);
  }
  EXPECT_GT(ranked, 1000);  // the random texts reach the ranked ones too
}

}  // namespace
}  // namespace kavrint
