#include "history/day_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kavrint::history {
namespace {

// A node of the given bytes, cut to the 15 a node holds.
binkd::Node NodeOf(const std::string& bytes) {
  binkd::Node node;
  const std::string cut = bytes.substr(0, 15);
  std::copy(cut.begin(), cut.end(), node.bytes);
  node.length = static_cast<uint8_t>(cut.size());
  return node;
}

std::string KeyText(const SessionKey& k) {
  return k.day + "|" + k.node + "|" + k.direction + "|" + k.result;
}

// What the rows must be, formed the plain way: each fact's texts, added up in a map.
std::map<SessionKey, SessionSums> Expected(const std::vector<FactSegment>& segments) {
  std::map<SessionKey, SessionSums> want;
  for (const FactSegment& segment : segments) {
    for (const DayFact& f : segment.facts) {
      char moment[20];
      if (!MomentText(segment.year, binkd::Stamp{f.month, f.day, false, f.second_of_day},
                      &moment)) {
        continue;
      }
      const SessionKey key{std::string(moment, 10), NodeText(f.node), DirectionText(f.done.direction),
                           OutcomeText(f.done.outcome)};
      AddSums(SessionSums{1, f.seconds, static_cast<int64_t>(f.done.bytes_sent),
                          static_cast<int64_t>(f.done.bytes_received),
                          static_cast<int64_t>(f.done.files_sent),
                          static_cast<int64_t>(f.done.files_received), moment, moment},
              &want[key]);
    }
  }
  return want;
}

// Facts of two years in several segments: nodes whose bytes sort otherwise than their
// UTF-8 texts (code page 437's upper half), nodes that begin one another, every direction
// and result, and days that do not exist (29 February of 2026, day 0, day 32).
std::vector<FactSegment> Segments(size_t facts) {
  const std::vector<std::string> nodes = {"1:2/3",   "1:2/30", "1:2/3\x80", "1:2/3\xe1",
                                          "1:2/3\x9b", "1:2/3\xb0", "1:2/3A",   "\xe1",
                                          "2:5020/1234.56789"};
  std::vector<FactSegment> segments(5);
  for (size_t i = 0; i < facts; ++i) {
    FactSegment& segment = segments[i % segments.size()];
    segment.year = i % segments.size() < 3 ? 2026 : 2028;
    DayFact f;
    f.node = NodeOf(nodes[i % nodes.size()] + (i % 7 == 0 ? "" : std::to_string(i % 300)));
    f.month = static_cast<uint8_t>(1 + i / 13 % 3);
    f.day = static_cast<uint8_t>(i % 97 == 0 ? 32 : i % 89 == 0 ? 0 : 1 + i % 29 * 11 % 29);
    f.done.direction = static_cast<Direction>(i % 3);
    f.done.outcome = static_cast<Outcome>(i / 3 % 3);
    f.second_of_day = static_cast<int32_t>(i * 7919 % 86400);
    f.seconds = static_cast<int32_t>(i % 1000);
    f.done.bytes_sent = i * 1000;
    f.done.bytes_received = i % 17;
    f.done.files_sent = i % 3;
    f.done.files_received = i % 5;
    segment.facts.push_back(f);
  }
  return segments;
}

TEST(DayRowsTest, AddsUpFactsInTheOrderOfTheirTextsOnOneThreadAndOnMany) {
  // Few facts are added up on the calling thread, many in ranges on threads.
  for (size_t count : {size_t{40}, size_t{300'000}}) {
    SCOPED_TRACE(count);
    const std::vector<FactSegment> segments = Segments(count);
    const std::map<SessionKey, SessionSums> want = Expected(segments);
    DayRowsBuilder builder;
    LogFacts first;
    LogFacts second;
    first.sessions.segments().assign(segments.begin(), segments.begin() + 2);
    second.sessions.segments().assign(segments.begin() + 2, segments.end());
    builder.Add(std::move(first));
    builder.Add(std::move(second));
    const DayRows rows = builder.Finish();
    ASSERT_EQ(rows.sessions.size(), want.size());
    auto expected = want.begin();
    for (const SessionRow& row : rows.sessions) {
      SessionKey key;
      SessionSums sums;
      FormTexts(row, &key, &sums);
      ASSERT_EQ(KeyText(key), KeyText(expected->first));
      ASSERT_EQ(sums, expected->second) << KeyText(key);
      ++expected;
    }
    EXPECT_GT(want.size(), count / 10);  // the case has rows of many facts and of one
    EXPECT_LT(want.size(), count);
  }
}

}  // namespace
}  // namespace kavrint::history
