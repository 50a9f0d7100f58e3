/*
 * Checks how the text of binkd session lines becomes facts that can be counted and dated. Single
 * texts are parsed first, for what a finished session reports and for calls and their failures.
 * Call lines from a whole log then go through a pairing object that keeps state per process, so
 * they must be fed in file order. Dating works backwards from a moment near the log's end, because
 * stamps hold no year, and only then can a stamp be written as a full date.
 */
#include "intake/session_facts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace kavrint {
namespace {

TEST(SessionFactsTest, ReadsWhatADoneLineSays) {
  struct Case {
    std::string text;
    // Byte totals stand before file counts here, the reverse of the text: "S/R: 1/0 (1234/0
    // bytes)" gives 1234, 0, 1, 0. One unreadable or overlarge number leaves all four at zero.
    DoneFacts facts;
  };
  const Case cases[] = {
      {"done (to 2:5020/52@fidonet, OK, S/R: 1/0 (1234/0 bytes))",
       {Direction::kOut, Outcome::kOk, 1234, 0, 1, 0}},
      {"done (from 2:5020/52@fidonet, failed, S/R: 0/3 (0/98765 bytes))",
       {Direction::kIn, Outcome::kFailed, 0, 98765, 0, 3}},
      {"done (2:5020/52@fidonet, OK, S/R: 2/2 (10/20 bytes))",
       {Direction::kUnknown, Outcome::kOk, 10, 20, 2, 2}},
      {"done (from ?, failed, S/R: 0/0 (0/0 bytes))", {Direction::kIn, Outcome::kFailed}},
      {"done (from , OK, S/R: 4/5 (6/7 bytes))", {Direction::kIn, Outcome::kOk, 6, 7, 4, 5}},
      // Cut while binkd wrote it, or of a form not known.
      {"done (to 2:5020/52@fidonet", {Direction::kOut}},
      {"done (to 2:5020/52@fidonet, OK", {Direction::kOut, Outcome::kOk}},
      {"done (to 2:5020/52@fidonet, weird, S/R: x/0 (1/0 bytes))", {Direction::kOut}},
      {"done (to 2:5020/52@fidonet, OK, S/R: 18446744073709551615/0 (1/0 bytes))",
       {Direction::kOut, Outcome::kOk}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDoneFacts(c.text), c.facts) << c.text;
}

TEST(SessionFactsTest, TellsCallsAndTheirFailures) {
  struct Case {
    std::string text;
    CallText kind;
    std::string address;
  };
  const Case cases[] = {
      {"call to 2:5020/31@fidonet", CallText::kCall, "2:5020/31@fidonet"},
      {"connection to 2:5020/31@fidonet failed: Connection timed out", CallText::kConnectFailed,
       "2:5020/31@fidonet"},
      {"unable to connect: Connection refused", CallText::kUnableToConnect, ""},
      {"connected", CallText::kOther, ""},
      {"connection to 2:5020/31@fidonet", CallText::kOther, ""},
      {"calling 2:5020/31", CallText::kOther, ""},
  };
  for (const Case& c : cases) {
    std::string_view address;
    EXPECT_EQ(KindOfCallText(c.text, &address), c.kind) << c.text;
    // For kOther the address is unspecified, so it is not compared.
    if (c.kind != CallText::kOther) {
      EXPECT_EQ(address, c.address) << c.text;
    }
  }
}

TEST(SessionFactsTest, PairsCallsWithTheirFailuresByProcess) {
  const std::string log =
      "+ 24 Dec 03:00:01 [10] call to 2:5020/31@fidonet\n"
      "+ 24 Dec 03:00:01 [11] call to 2:5020/32@fidonet\n"
      "+ 24 Dec 03:00:01 [12] call to ?\n"
      "  24 Dec 03:00:02 [11] connected\n"
      "? 24 Dec 03:00:03 [12] connection to ? failed: Connection refused\n"
      "? 24 Dec 03:00:04 [10] connection to 2:5020/31@fidonet failed: Connection timed out\n"
      "? 24 Dec 03:00:05 [10] unable to connect: Connection refused\n"
      "+ 24 Dec 03:00:06 [13] call to 2:5020/33@fidonet\r\n"
      "? 24 Dec 03:00:07 [13] unable to connect: Connection refused\r\n"
      "Dec 24 03:00:08 fido binkd[14]: call to 2:5020/34@fidonet\n";
  std::vector<CallEvent> lines;
  FindCallLines(log, 1000, &lines);
  ASSERT_EQ(lines.size(), 8u);
  // The first call starts at offset 0 of the log, so its position is exactly the base of 1000
  // passed in.
  EXPECT_EQ(lines.front().position, 1000u);
  CallPairing calls;
  std::string failed_text;
  for (const CallEvent& line : lines) {
    FailedCall failed;
    // A failure uses up its process's call: [10] fails at 03:00:04, and its second failure a
    // second later yields nothing. For [13] the failure line names no node, so the node comes from
    // the call and the time from the failure.
    if (calls.Read(line, &failed)) {
      failed_text += std::string(failed.node.text()) + " " + binkd::StampText(failed.at) + "\n";
    }
  }
  EXPECT_EQ(failed_text, "2:5020/31 24 Dec 03:00:04\n2:5020/33 24 Dec 03:00:07\n");
}

TEST(SessionFactsTest, GivesYearsFromTheLastStampBack) {
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> stamps;  // month, day in file order
    int end_year, end_month;
    std::vector<int> years;  // of the days in the order of the stamps
  };
  // In the last case, read from the end, January is 2027, December and February are 2026, and
  // November, being later than February, falls in 2025.
  const Case cases[] = {
      {{{12, 30}, {12, 31}, {1, 1}}, 2027, 1, {2026, 2026, 2027}},
      {{{12, 30}, {12, 31}}, 2027, 1, {2026, 2026}},  // mtime in January, log of December
      {{{3, 1}, {12, 31}, {1, 2}, {6, 1}}, 2027, 6, {2026, 2026, 2027, 2027}},
      {{{5, 1}, {4, 1}}, 2027, 6, {2026, 2027}},  // a month back: the year before
      {{{11, 1}, {2, 1}, {12, 1}, {1, 1}}, 2027, 1, {2025, 2026, 2026, 2027}},
  };
  for (const Case& c : cases) {
    // Every stamp its own stretch, as the threads would cut them, and one stretch whole.
    for (bool apart : {true, false}) {
      LogFacts facts;
      SegmentBuilder part;
      for (size_t i = 0; i < c.stamps.size(); ++i) {
        SessionFact f;
        f.node.length = 1;
        // The letter records the stamp's index, so its year can be found again however the facts
        // are grouped.
        f.node.bytes[0] = static_cast<char>('a' + i);
        f.end = binkd::Stamp{c.stamps[i].first, c.stamps[i].second, false, 0};
        part.Add(f, i);
        if (apart) facts.sessions.Append(std::move(part.segments()), uint64_t{i} << 40);
      }
      // With apart false this is the only append and carries every stamp at once.
      facts.sessions.Append(std::move(part.segments()), 0);
      std::tm noon{};
      noon.tm_year = c.end_year - 1900;
      noon.tm_mon = c.end_month - 1;
      noon.tm_mday = 15;
      noon.tm_hour = 12;
      // Lets mktime settle daylight saving; noon in mid-month keeps the month clear of any shift.
      noon.tm_isdst = -1;
      AssignYears(std::mktime(&noon), &facts);
      // Starts at zero, so a stamp lost on the way shows up as year 0.
      std::vector<int> years(c.stamps.size());
      // The year belongs to the segment, so December and January facts must end up in different
      // segments even in one stretch.
      for (const FactSegment& segment : facts.sessions.segments()) {
        for (const DayFact& fact : segment.facts)
          years[static_cast<size_t>(fact.node.bytes[0] - 'a')] = segment.year;
      }
      EXPECT_EQ(years, c.years) << apart;
    }
  }
}

TEST(SessionFactsTest, WritesRealMomentsOnly) {
  // Nineteen characters and the closing zero.
  char text[20];
  ASSERT_TRUE(MomentText(2028, binkd::Stamp{2, 29, false, 23 * 3600 + 59 * 60 + 58}, &text));
  EXPECT_STREQ(text, "2028-02-29 23:59:58");
  EXPECT_FALSE(MomentText(2027, binkd::Stamp{2, 29, false, 0}, &text));
  EXPECT_FALSE(MomentText(2027, binkd::Stamp{2, 30, false, 0}, &text));
  EXPECT_FALSE(MomentText(2027, binkd::Stamp{1, 1, true, 0}, &text));
}

}  // namespace
}  // namespace kavrint
