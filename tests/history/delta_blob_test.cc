#include "history/delta_blob.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace kavrint::history {
namespace {

DayRows Decoded(const DayRows& rows) {
  DayRows back;
  for (const std::string& blob : EncodeSessions(rows)) {
    SessionBlobReader reader(blob);
    while (reader.Next()) back.sessions.emplace(reader.key, reader.sums);
  }
  for (const std::string& blob : EncodeCalls(rows)) {
    CallBlobReader reader(blob);
    while (reader.Next()) back.failed_calls.emplace(reader.key, reader.calls);
  }
  return back;
}

TEST(DeltaBlobTest, GivesBackEveryRowAcrossBlobs) {
  DayRows rows;
  // More rows than one blob holds, texts that share their beginnings or are empty, and
  // numbers of every size.
  for (size_t i = 0; i < kRowsPerBlob + 3; ++i) {
    const std::string day = i % 2 == 0 ? "2027-01-05" : "2027-01-15";
    const std::string node = "2:5020/" + std::to_string(i);
    rows.sessions[SessionKey{day, node, i % 3 == 0 ? "" : "in", i % 5 == 0 ? "" : "ok"}] =
        SessionSums{static_cast<int64_t>(i), -static_cast<int64_t>(i), INT64_MAX, INT64_MIN, 0, 1,
                    day + " 00:00:01", day + " 23:59:59"};
  }
  rows.failed_calls[CallKey{"2027-01-05", "x'); --"}] = 3;
  rows.failed_calls[CallKey{"2027-01-05", "x"}] = -1;
  rows.failed_calls[CallKey{"", ""}] = 0;
  const DayRows back = Decoded(rows);
  EXPECT_EQ(back.sessions, rows.sessions);
  EXPECT_EQ(back.failed_calls, rows.failed_calls);
  EXPECT_EQ(EncodeSessions(rows).size(), 2u);
}

TEST(DeltaBlobTest, RefusesABlobCutShort) {
  DayRows rows;
  rows.sessions[SessionKey{"2027-01-05", "2:5020/52", "out", "ok"}] =
      SessionSums{1, 10, 100, 200, 1, 2, "2027-01-05 10:00:00", "2027-01-05 10:00:00"};
  const std::string blob = EncodeSessions(rows).at(0);
  for (size_t cut = 1; cut < blob.size(); ++cut) {
    SessionBlobReader reader(std::string_view(blob).substr(0, cut));
    EXPECT_THROW(reader.Next(), FatalError) << cut;
  }
}

}  // namespace
}  // namespace kavrint::history
