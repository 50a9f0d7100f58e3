#include "base/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kavrint::bytes {
namespace {

// A text of `size` bytes drawn from `alphabet`, a letter standing in about one place of
// `sparse` (the others an "x"), so that the wide steps run some way before they stop.
std::string RandomText(std::mt19937& random, size_t size, std::string_view alphabet,
                       unsigned sparse) {
  std::string text(size, 'x');
  for (char& c : text) {
    if (random() % sparse == 0) c = alphabet[random() % alphabet.size()];
  }
  return text;
}

// Texts to try: random ones of every length up to past the widest steps and their tails,
// dense and sparse, and the edges (empty, all one letter, a CR LF across a step's end, a
// pattern that runs out at the end).
std::vector<std::string> Texts() {
  std::mt19937 random(2121);
  const std::string_view tags = "S:B,x \n";
  const std::string_view ends = "S:B,[\r\n x";
  const std::string_view binkd = "]d(swx \n";
  const std::string_view special{"\r\n[x\0\x1a", 6};
  std::vector<std::string> texts = {"", "\r", "\n", "\r\n", "\n\r", std::string(300, '\r'),
                                    std::string(300, '\n'), std::string(300, '[')};
  for (size_t at : {size_t{31}, size_t{32}, size_t{63}, size_t{64}, size_t{127}, size_t{128}, size_t{255}}) {
    std::string text(400, 'x');
    text[at] = '\r';
    text[at + 1] = '\n';
    texts.push_back(text);
    texts.push_back(text.substr(0, at + 1));
    texts.push_back(std::string(at, 'x') + "S      :" + std::string(3, 'x'));
    texts.push_back(std::string(at, 'x') + "] done (" + std::string(at % 7, 'x'));
  }
  for (int round = 0; round < 3000; ++round) {
    const size_t size = random() % 700;
    const unsigned sparse = round % 2 == 0 ? 1 : 40;
    const std::string_view alphabets[] = {tags, ends, binkd, special};
    texts.push_back(RandomText(random, size, alphabets[round % 4], sparse));
  }
  return texts;
}

// The answer of `next` from every start 0..n, from one pass of it over the text.
using Next = size_t (*)(const char* p, size_t n, size_t from);
std::vector<size_t> FromEveryStart(Next next, const std::string& t) {
  std::vector<size_t> answer(t.size() + 1, t.size());
  std::vector<size_t> found;
  for (size_t at = next(t.data(), t.size(), 0); at < t.size(); at = next(t.data(), t.size(), at + 1))
    found.push_back(at);
  for (size_t from = 0, k = 0; from < t.size(); ++from) {
    while (k < found.size() && found[k] < from) ++k;
    if (k < found.size()) answer[from] = found[k];
  }
  return answer;
}

// Every variant this processor runs gives what the scalar reference gives, for every
// search, on every text, from every start.
TEST(ByteSearchTest, EveryVariantAgreesWithTheScalarReference) {
  const ByteSearches& ref = ScalarByteSearches();
  const std::vector<const ByteSearches*> variants = ByteSearchVariants();
  ASSERT_FALSE(variants.empty());
  EXPECT_EQ(&FastestByteSearches(), variants.back());
  for (const std::string& t : Texts()) {
    const char* p = t.data();
    const size_t n = t.size();
    ByteSurvey want;
    ref.survey(p, n, &want);
    const std::vector<size_t> want_tag = FromEveryStart(ref.next_tag_candidate, t);
    const std::vector<size_t> want_next_binkd = FromEveryStart(ref.next_binkd_candidate, t);
    std::vector<size_t> want_binkd;
    ref.find_binkd_candidates(p, n, 0, &want_binkd);
    for (const ByteSearches* v : variants) {
      SCOPED_TRACE(std::string(v->name) + " " + ::testing::PrintToString(t));
      ASSERT_EQ(v->count_line_ends(p, n), ref.count_line_ends(p, n));
      ASSERT_EQ(v->find_zero_or_26(p, n), ref.find_zero_or_26(p, n));
      ByteSurvey got;
      v->survey(p, n, &got);
      ASSERT_EQ(got.special, want.special);
      if (want.special == n) {
        ASSERT_EQ(got.line_ends, want.line_ends);
        ASSERT_EQ(got.bracket, want.bracket);
      }
      for (size_t from = 0; from <= n; ++from) {
        ASSERT_EQ(v->next_tag_candidate(p, n, from), want_tag[from]) << from;
        ASSERT_EQ(v->next_binkd_candidate(p, n, from), want_next_binkd[from]) << from;
      }
      std::vector<size_t> got_binkd;
      v->find_binkd_candidates(p, n, 0, &got_binkd);
      ASSERT_EQ(got_binkd, want_binkd);
    }
  }
}

// The reference itself on texts whose answers are plain.
TEST(ByteSearchTest, TheScalarReferenceKeepsTheRules) {
  const ByteSearches& ref = ScalarByteSearches();
  const std::string ends = "a\rb\nc\r\nd\n\re\r";
  EXPECT_EQ(ref.count_line_ends(ends.data(), ends.size()), 6u);
  const std::string tag = "xxSeconds: BINK end, 1";
  EXPECT_EQ(ref.next_tag_candidate(tag.data(), tag.size(), 0), 2u);
  EXPECT_EQ(ref.next_tag_candidate(tag.data(), tag.size(), 3), 11u);
  const std::string binkd = "[123] done (x) [4] outgoing session with y";
  std::vector<size_t> found;
  ref.find_binkd_candidates(binkd.data(), binkd.size(), 0, &found);
  EXPECT_EQ(found, (std::vector<size_t>{4, 17}));
  const std::string special("ab\x1a\0", 4);
  EXPECT_EQ(ref.find_zero_or_26(special.data(), special.size()), special.data() + 2);
}

}  // namespace
}  // namespace kavrint::bytes
