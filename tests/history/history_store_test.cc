/*
 * A run's rows go into a history database in two steps, and these tests follow them on real files
 * in a temporary directory. WriteRunRows sets the rows aside as pending together with the run's
 * stamps. ApplyPending then adds them to the day tables, while SettlePending first decides from
 * the stamps found whether to add or drop them. Dump turns both day tables into one text, so a
 * test can compare their whole content before and after a step.
 */
#include "history/history_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "history/node_summary.h"
#include "support/temp_dir.h"

namespace kavrint::history {
namespace {

using kavrint::testing::TempDir;

// Every row of both tables as text, in key order.
std::string Dump(Database& db) {
  std::string out;
  Statement sessions = db.Prepare(
      "SELECT day, node, direction, result, sessions, seconds, bytes_sent, bytes_received, "
      "files_sent, files_received, first_seen, last_seen FROM sessions_by_day "
      "ORDER BY day, node, direction, result");
  while (sessions.Step()) {
    for (int c = 0; c < 12; ++c) out += sessions.Text(c) + (c < 11 ? "|" : "\n");
  }
  Statement calls = db.Prepare("SELECT day, node, calls FROM failed_calls_by_day ORDER BY 1, 2");
  while (calls.Step()) out += calls.Text(0) + "|" + calls.Text(1) + "|" + calls.Text(2) + "\n";
  return out;
}

// One session's row and one failed call of `node` (the session's cut to the 15
// characters a node holds), at `seen` ("YYYY-MM-DD HH:MM:SS").
DayRows Rows(const std::string& node, int64_t seconds, const std::string& seen) {
  SessionRow row;
  // The fields are cut out by position, so the text needs its leading zeros: in "2027-01-05
  // 10:00:00" the year is at 0, the month at 5, the day at 8 and the hour at 11. The time becomes
  // 10 * 3600 = 36000 seconds of the day.
  row.year = static_cast<uint16_t>(std::stoi(seen.substr(0, 4)));
  row.month = static_cast<uint8_t>(std::stoi(seen.substr(5, 2)));
  row.day = static_cast<uint8_t>(std::stoi(seen.substr(8, 2)));
  row.direction = Direction::kOut;
  row.outcome = Outcome::kOk;
  const std::string cut = node.substr(0, 15);
  std::copy(cut.begin(), cut.end(), row.node.bytes);
  row.node.length = static_cast<uint8_t>(cut.size());
  const int second = std::stoi(seen.substr(11, 2)) * 3600 + std::stoi(seen.substr(14, 2)) * 60 +
                     std::stoi(seen.substr(17, 2));
  row.sums = DaySums{1, seconds, 100, 200, 1, 2, second, second};
  DayRows rows;
  rows.sessions.push_back(row);
  // The failed call keeps the whole node text while the session's is cut, so a long node shows up
  // in two forms in a dump.
  rows.failed_calls[CallKey{seen.substr(0, 10), node}] = 1;
  return rows;
}

// Two differing states of the statistics. In a run's stamps they stand as before and after,
// followed by the record's number before and after.
const StatsStamp kOld{true, 29, 1};
const StatsStamp kNew{true, 58, 2};

TEST(HistoryStoreTest, CreatesTheDocumentedSchemaAndAddsToRows) {
  TempDir dir;
  Database db = Database::OpenForWriting(dir.File(kHistoryFileName));
  EXPECT_EQ(db.UserVersion(), kSchemaVersion);
  WriteRunRows(db, Rows("2:5020/52", 10, "2027-01-05 10:00:00"), {kOld, kNew, 1, 2});
  EXPECT_EQ(Dump(db), "");  // pending until the run's files are in place
  ApplyPending(db);
  // The second run is earlier in the day: its 5 seconds add to the 10, and first_seen moves back
  // to 09:00:00 while last_seen stays.
  WriteRunRows(db, Rows("2:5020/52", 5, "2027-01-05 09:00:00"), {kNew, kOld, 2, 3});
  ApplyPending(db);
  // The quote and the SQL in this node must be stored as plain text. Both tables are still there
  // in the dump below, with the session's node cut after 15 characters.
  WriteRunRows(db, Rows("x'); DROP TABLE sessions_by_day; --", 1, "2027-01-05 11:00:00"),
               {kOld, kNew, 3, 4});
  ApplyPending(db);
  EXPECT_EQ(PendingRun(db), std::nullopt);
  EXPECT_EQ(Dump(db),
            "2027-01-05|2:5020/52|out|ok|2|15|200|400|2|4|2027-01-05 09:00:00|2027-01-05 "
            "10:00:00\n"
            "2027-01-05|x'); DROP TABLE|out|ok|1|1|100|200|1|2|2027-01-05 "
            "11:00:00|2027-01-05 11:00:00\n"
            "2027-01-05|2:5020/52|2\n"
            "2027-01-05|x'); DROP TABLE sessions_by_day; --|1\n");
}

TEST(HistoryStoreTest, APendingRunIsAddedOrDroppedByTheFilesFound) {
  struct Case {
    RunStamps stamps;
    StatsStamp stats_now;
    uint64_t record_now;
    Fate fate;
  };
  // Where a run changed the statistics, their stamp decides, even if the record is already the new
  // one. Only where the stamps before and after are equal does the record's number tell whether
  // the run's files were put in place.
  const Case cases[] = {
      {{kOld, kNew, 1, 2}, kOld, 1, Fate::kNeverHappened},     // killed before the renames
      {{kOld, kNew, 1, 2}, kOld, 2, Fate::kNeverHappened},     // record renamed, stats not
      {{kOld, kNew, 1, 2}, kNew, 2, Fate::kHappened},          // all in place
      {{kOld, kNew, 1, 2}, StatsStamp{}, 5, Fate::kHappened},  // changed by hand: the newest
      {{kOld, kOld, 1, 2}, kOld, 1, Fate::kNeverHappened},     // statistics unchanged
      {{kOld, kOld, 1, 2}, kOld, 2, Fate::kHappened},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Database db = Database::OpenForWriting(dir.File(kHistoryFileName));
    // A run applied beforehand gives the tables content, so the pending run meets an existing row
    // and a dropped one must leave that row as it was.
    WriteRunRows(db, Rows("2:5020/52", 10, "2027-01-05 10:00:00"), {kNew, kOld, 9, 1});
    ApplyPending(db);
    const std::string before = Dump(db);
    WriteRunRows(db, Rows("2:5020/52", 7, "2027-01-05 08:00:00"), c.stamps);
    ASSERT_EQ(PendingRun(db), c.stamps);
    EXPECT_EQ(Dump(db), before);
    EXPECT_EQ(SettlePending(db, c.stats_now, c.record_now), c.fate);
    EXPECT_EQ(PendingRun(db), std::nullopt);
    EXPECT_EQ(Dump(db) == before, c.fate == Fate::kNeverHappened);
    const std::string settled = Dump(db);
    // Settling again finds nothing pending and must not add the same rows twice.
    EXPECT_EQ(SettlePending(db, c.stats_now, c.record_now), std::nullopt);
    EXPECT_EQ(Dump(db), settled);
  }
}

TEST(HistoryStoreTest, AddsFirstAndLastSeenAsTheEarlierAndTheLater) {
  TempDir dir;
  Database db = Database::OpenForWriting(dir.File(kHistoryFileName));
  WriteRunRows(db, Rows("2:5020/52", 10, "2027-01-05 10:00:00"), {kNew, kOld, 9, 1});
  ApplyPending(db);
  WriteRunRows(db, Rows("2:5020/52", 7, "2027-01-05 08:00:00"), {kOld, kNew, 1, 2});
  // One run is added through SettlePending and the next through ApplyPending, and both must merge
  // alike: 10 + 7 + 7 gives 24 seconds.
  EXPECT_EQ(SettlePending(db, kNew, 2), Fate::kHappened);
  WriteRunRows(db, Rows("2:5020/52", 7, "2027-01-05 23:00:00"), {kOld, kNew, 1, 2});
  ApplyPending(db);
  EXPECT_EQ(Dump(db),
            "2027-01-05|2:5020/52|out|ok|3|24|300|600|3|6|2027-01-05 08:00:00|2027-01-05 "
            "23:00:00\n"
            "2027-01-05|2:5020/52|3\n");
}

TEST(HistoryStoreTest, SummariesCountAPendingDeltaOnlyWhenAsked) {
  TempDir dir;
  Database db = Database::OpenForWriting(dir.File(kHistoryFileName));
  WriteRunRows(db, Rows("2:5020/52", 90, "2027-01-05 10:00:00"), {kOld, kNew, 1, 2});
  ApplyPending(db);
  WriteRunRows(db, Rows("2:5020/52", 30, "2027-01-06 10:00:00"), {kNew, kOld, 2, 3});
  const DayRange all;
  // The pending 30 seconds are left out with false, giving 90, and counted with true, giving 120.
  ASSERT_EQ(SummarizeNodes(db, all, false).size(), 1u);
  EXPECT_EQ(SummarizeNodes(db, all, false)[0].seconds, 90);
  EXPECT_EQ(SummarizeNodes(db, all, true)[0].seconds, 120);
  EXPECT_EQ(SummarizeNodes(db, all, true)[0].last_seen, "2027-01-06 10:00:00");
  const RecentHistory recent = ReadRecentHistory(db, "2027-01-06", 30);
  ASSERT_EQ(recent.days.size(), 30u);
  // Thirty days ending on 6 January: 24 days from 8 December to the 31st and 6 of January. Days
  // without sessions have entries too, and the pending day is counted here.
  EXPECT_EQ(recent.days.front().day, "2026-12-08");
  EXPECT_EQ(recent.days[28].seconds, 90);
  EXPECT_EQ(recent.days[29].seconds, 30);
  EXPECT_EQ(SummarizeNodes(db, {"2027-01-06", "2027-01-06"}, false).size(), 0u);
}

TEST(HistoryStoreTest, RefusesANewerSchemaAndOpensNothingMissing) {
  TempDir dir;
  // A missing file is an empty result, not an error. A file that exists but cannot be used throws,
  // as the cases below show.
  EXPECT_FALSE(Database::OpenReadOnly(dir.File(kHistoryFileName)).has_value());
  {
    Database db = Database::OpenForWriting(dir.File(kHistoryFileName));
    db.Exec("PRAGMA user_version=99");
  }
  EXPECT_THROW(Database::OpenForWriting(dir.File(kHistoryFileName)), std::exception);
  EXPECT_THROW(Database::OpenReadOnly(dir.File(kHistoryFileName)), std::exception);
  dir.Write("NOTADB", "hello, this is not a database file at all........................");
  EXPECT_THROW(Database::OpenReadOnly(dir.File("NOTADB")), std::exception);
}

}  // namespace
}  // namespace kavrint::history
