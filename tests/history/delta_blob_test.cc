/*
 * Rows put through the encoder must come back from the blob readers unchanged, and a truncated
 * blob must be refused. The expected side is formed from the same rows by FormTexts, so binary
 * rows and decoded rows are compared as key and sums texts, in row order.
 */
#include "history/delta_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace kavrint::history {
namespace {

using SessionTexts = std::vector<std::pair<SessionKey, SessionSums>>;

SessionTexts Texts(const DayRows& rows) {
  SessionTexts texts;
  for (const SessionRow& row : rows.sessions) {
    SessionKey key;
    SessionSums sums;
    FormTexts(row, &key, &sums);
    texts.emplace_back(key, sums);
  }
  return texts;
}

// The reader's key and sums hold the current row only after Next has returned true, and the next
// call moves them on, so they are copied out each time. Blobs are read in the order the encoder
// gave them, which keeps the rows in order.
SessionTexts DecodedSessions(const DayRows& rows) {
  SessionTexts back;
  for (const std::string& blob : EncodeSessions(rows)) {
    SessionBlobReader reader(blob);
    while (reader.Next()) back.emplace_back(reader.key, reader.sums);
  }
  return back;
}

SessionRow Row(uint16_t year, uint8_t month, uint8_t day, const char* node) {
  SessionRow row;
  row.year = year;
  row.month = month;
  row.day = day;
  std::memcpy(row.node.bytes, node, std::strlen(node));
  row.node.length = static_cast<uint8_t>(std::strlen(node));
  return row;
}

TEST(DeltaBlobTest, GivesBackEveryRowAcrossBlobs) {
  DayRows rows;
  // More rows than one blob holds, texts that share their beginnings or are empty, a
  // node of code page 437's upper half, and numbers of every size.
  for (size_t i = 0; i < kRowsPerBlob + 3; ++i) {
    const std::string node = (i == 7 ? "\x8e\x84:5020/" : "2:5020/") + std::to_string(i);
    SessionRow row = Row(2027, 1, i % 2 == 0 ? 5 : 15, node.c_str());
    row.direction = i % 3 == 0 ? Direction::kUnknown : Direction::kIn;
    row.outcome = i % 5 == 0 ? Outcome::kUnknown : Outcome::kOk;
    // As texts, 2^63 wraps to INT64_MIN, and the seconds 1 and 86399 become 00:00:01 and 23:59:59.
    row.sums = DaySums{static_cast<int64_t>(i), -static_cast<int64_t>(i), INT64_MAX,
                       uint64_t{1} << 63, 0, 1, 1, 86399};
    rows.sessions.push_back(row);
  }
  rows.failed_calls[CallKey{"2027-01-05", "x'); --"}] = 3;
  rows.failed_calls[CallKey{"2027-01-05", "x"}] = -1;
  rows.failed_calls[CallKey{"", ""}] = 0;
  const SessionTexts want = Texts(rows);
  EXPECT_EQ(want[7].first.node, "\u00c4\u00e4:5020/7");
  EXPECT_EQ(want[1].first.day, "2027-01-15");
  EXPECT_EQ(want[1].second.first_seen, "2027-01-15 00:00:01");
  EXPECT_EQ(want[1].second.last_seen, "2027-01-15 23:59:59");
  EXPECT_EQ(want[1].second.bytes_received, INT64_MIN);
  EXPECT_EQ(DecodedSessions(rows), want);
  std::map<CallKey, int64_t> calls;
  for (const std::string& blob : EncodeCalls(rows)) {
    CallBlobReader reader(blob);
    while (reader.Next()) calls.emplace(reader.key, reader.calls);
  }
  EXPECT_EQ(calls, rows.failed_calls);
  // The three rows over kRowsPerBlob must open a second blob.
  EXPECT_EQ(EncodeSessions(rows).size(), 2u);
}

TEST(DeltaBlobTest, RefusesABlobCutShort) {
  DayRows rows;
  SessionRow row = Row(2027, 1, 5, "2:5020/52");
  row.direction = Direction::kOut;
  row.outcome = Outcome::kOk;
  row.sums = DaySums{1, 10, 100, 200, 1, 2, 36000, 36000};
  rows.sessions.push_back(row);
  const std::string blob = EncodeSessions(rows).at(0);
  // The blob holds a single row, so a cut at any length from one byte to all but the last leaves
  // that row incomplete, and the first Next has to throw.
  for (size_t cut = 1; cut < blob.size(); ++cut) {
    SessionBlobReader reader(std::string_view(blob).substr(0, cut));
    EXPECT_THROW(reader.Next(), FatalError) << cut;
  }
}

}  // namespace
}  // namespace kavrint::history
