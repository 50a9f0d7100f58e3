/*
 * From single lines up to whole logs, these tests check how binkd's log becomes sessions. A line
 * is parsed into stamp, process and text, and a start line is paired with the done line of the
 * same process. ScanChunk does this within one stretch of text and leaves the rest in that
 * stretch's pairing. Append then takes the pairings together in log order, so that a session may
 * cross from one stretch into another. The table that holds the open starts is checked on its own
 * against a std::map.
 */
#include "intake/binkd_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "intake/line_reader.h"
#include "support/binkd_lines.h"
#include "support/temp_dir.h"

namespace kavrint::binkd {
namespace {

using testing::BinkdLine;

// The host is the same in each start line, since the node of a session is taken from its done line
// alone.
std::string Start(const std::string& stamp, int process, bool outgoing = true) {
  return BinkdLine(stamp, process,
                   outgoing ? "outgoing session with f52.n5020.z2.example.net:24554 [192.0.2.7]"
                            : "incoming session with f52.n5020.z2.example.net [192.0.2.7]");
}

// The address is given as it stands in the line, with its leading "to " or "from " and its domain,
// because dropping these is part of what is tested.
std::string Done(const std::string& stamp, int process, const std::string& address,
                 const std::string& result = "OK") {
  return BinkdLine(stamp, process,
                   "done (" + address + ", " + result + ", S/R: 1/0 (1234/0 bytes))");
}

// A session as its session line reads: node, comma, sign place, seconds, blank.
std::string SessionText(const Session& s) {
  // The seconds are widened to 64 bits before the sign is turned, since the lowest 32-bit value
  // has no positive counterpart in 32 bits.
  return std::string(s.node.text()) + "," + (s.seconds < 0 ? "-" : " ") +
         std::to_string(s.seconds < 0 ? -static_cast<int64_t>(s.seconds) : s.seconds) + " ";
}

std::string Texts(const std::vector<Session>& sessions) {
  std::string out;
  for (const Session& s : sessions) out += SessionText(s) + "\n";
  return out;
}

// The sessions of `logs` read one after the other, each log one stretch.
std::string ScanLogs(const std::vector<std::string>& logs) {
  // ScanChunk adds the sessions that lie wholly within a log, and Append adds those whose start
  // was left open by an earlier one. Append must therefore follow the order of the logs, and it
  // uses up the stretch's pairing.
  Pairing run;
  std::vector<Session> sessions;
  for (const std::string& log : logs) {
    Stretch stretch;
    ScanChunk(log, &stretch, &sessions);
    run.Append(std::move(stretch.pairing), &sessions);
  }
  return Texts(sessions);
}

TEST(BinkdLineTest, RecognisesBinkdsFormOnly) {
  struct Case {
    std::string line;
    bool binkd;
    // Process and text are compared only for lines that count as binkd's, so the refused cases
    // leave them at their defaults.
    uint64_t process = 0;
    std::string text = "";
  };
  // The process number may have up to ten digits, which goes beyond 32 bits: 9999999999 is
  // accepted and eleven digits are not. The blank after the bracket is part of the form, so "[12]"
  // at the end of a line is refused while a bracket and blank with nothing after them give an
  // empty text.
  const Case cases[] = {
      {"+ 24 Dec 03:00:01 [4711] call to 2:5020/52@fidonet", true, 4711,
       "call to 2:5020/52@fidonet"},
      {"  24 Dec 03:00:01 [4711] connected", true, 4711, "connected"},
      {"! 24 Dec 03:00:01 [1] x", true, 1, "x"},
      {"? 24 Dec 03:00:01 [1] x", true, 1, "x"},
      {"- 24 Dec 03:00:01 [1] x", true, 1, "x"},
      {"+ 01 Jan 00:00:00 [4294967295] ", true, 4294967295u, ""},  // empty text
      {"+ 01 Jan 00:00:00 [9999999999] x", true, 9999999999u, "x"},
      {"+ 01 Jan 00:00:00 [12345678901] x", false},  // eleven digits
      {"+ 01 Jan 00:00:00 [] x", false},
      {"+ 01 Jan 00:00:00 [12]x", false},
      {"+ 01 Jan 00:00:00 [12]", false},
      {"+ 01 Jan 00:00:00 [1x] x", false},
      {"* 24 Dec 03:00:01 [4711] x", false},  // not a binkd status
      {"+ 24 dec 03:00:01 [4711] x", false},  // month in English, capitalised
      {"+ 24 Dez 03:00:01 [4711] x", false},
      {"+ 4 Dec 03:00:01 [4711] x", false},
      {"+ 24 Dec 3:00:01 [4711] x", false},
      {"+ 24 Dec 03.00.01 [4711] x", false},
      {"+ 24 Dec 03:00:01  [4711] x", false},
      {"+24 Dec 03:00:01 [4711] x", false},
      {"+ 21 Dec 22:16:53 BINK begin, BinkleyTerm Ver. 2.60", false},
      {"* 21 Dec 22:16:53.12 BINK Seconds: 27  System: 1:234/5", false},
      {"", false},
      {"+ 24 Dec 03:00:01 [", false},
  };
  for (const Case& c : cases) {
    Line line;
    ASSERT_EQ(ParseLine(c.line, &line), c.binkd) << c.line;
    // Both functions judge the same form and have to agree on every case, the refused ones
    // included.
    EXPECT_EQ(IsBinkdLine(c.line), c.binkd) << c.line;
    if (!c.binkd) continue;
    EXPECT_EQ(line.stamp, c.line.substr(2, 15)) << c.line;
    EXPECT_EQ(line.process, c.process) << c.line;
    EXPECT_EQ(line.text, c.text) << c.line;
  }
  Line line;
  // Without a year the parser cannot know whether 29 February exists, so it accepts the day. The
  // time is 82800 + 3540 + 58 = 86398 seconds of the day.
  ASSERT_TRUE(ParseLine("+ 29 Feb 23:59:58 [7] x", &line));
  EXPECT_EQ(line.time.month, 2);
  EXPECT_EQ(line.time.day, 29);
  EXPECT_EQ(line.time.second_of_day, 23 * 3600 + 59 * 60 + 58);
}

// The stamp is put into a minimal line and parsed like one from a log. A function that returns a
// value cannot use ASSERT_TRUE, so a bad stamp is reported by EXPECT_TRUE and the test goes on.
Stamp At(const std::string& stamp) {
  Line line;
  EXPECT_TRUE(ParseLine("+ " + stamp + " [1] x", &line)) << stamp;
  return line.time;
}

TEST(BinkdLineTest, SecondsBetweenStampsCountTheDaysBetween) {
  struct Case {
    const char* start;
    const char* done;
    int32_t seconds;
  };
  // February has 28 days here unless one of the two stamps is the 29th itself. On one and the same
  // day a done before its start gives a negative count, but on an earlier day it is taken as next
  // year's: from 25 December 00:00:10 to 24 December 23:59:50 are 364 days and 86380 seconds,
  // which is 365 days less 20 seconds.
  const Case cases[] = {
      {"24 Dec 03:00:01", "24 Dec 03:00:06", 5},
      {"24 Dec 03:00:01", "24 Dec 03:00:01", 0},
      {"24 Dec 23:59:50", "25 Dec 00:00:10", 20},         // midnight
      {"31 Dec 23:59:12", "01 Jan 00:02:40", 208},        // New Year
      {"30 Dec 23:00:00", "01 Jan 01:00:00", 26 * 3600},  // two day changes
      {"28 Feb 23:59:00", "01 Mar 00:01:00", 120},        // no 29 Feb: 28 days
      {"28 Feb 23:59:00", "29 Feb 00:01:00", 120},        // 29 Feb seen: 29 days
      {"29 Feb 23:59:00", "01 Mar 00:01:00", 120},
      {"28 Feb 12:00:00", "01 Mar 12:00:00", 86400},
      {"31 Jan 12:00:00", "01 Mar 12:00:00", 29 * 86400},  // through a February of 28
      {"31 Jan 12:00:00", "29 Feb 12:00:00", 29 * 86400},
      {"24 Dec 03:00:06", "24 Dec 03:00:01", -5},                // the clock went back
      {"25 Dec 00:00:10", "24 Dec 23:59:50", 365 * 86400 - 20},  // done taken as later
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SecondsBetween(At(c.start), At(c.done)), c.seconds) << c.start << " " << c.done;
  }
}

// An open session's start as the record of what was read keeps it, and back.
TEST(BinkdLineTest, StampsAsTextAndBack) {
  struct Case {
    const char* line_stamp;  // as a line has it
    const char* text;        // as StampText writes it
  };
  // Times out of range are accepted and come back normalised, with the seconds of the day
  // unchanged. 99:99:99 is 356400 + 5940 + 99 = 362439 seconds, written as 100:40:39, so reading
  // the text back has to take an hour of three digits.
  const Case cases[] = {
      {"24 Dec 03:00:01", "24 Dec 03:00:01"}, {"01 Jan 00:00:00", "01 Jan 00:00:00"},
      {"29 Feb 23:59:59", "29 Feb 23:59:59"}, {"00 Jun 99:99:99", "00 Jun 100:40:39"},
      {"31 May 10:75:00", "31 May 11:15:00"},
  };
  for (const Case& c : cases) {
    const Stamp stamp = At(c.line_stamp);
    EXPECT_EQ(StampText(stamp), c.text);
    Stamp back;
    ASSERT_TRUE(ParseStampText(c.text, &back)) << c.text;
    EXPECT_EQ(back.month, stamp.month);
    EXPECT_EQ(back.day, stamp.day);
    EXPECT_EQ(back.second_of_day, stamp.second_of_day);
  }
  Stamp stamp;
  // Text that is too short or has a trailing blank, an unknown month, a day of one digit or other
  // separators must be refused.
  for (const char* bad : {"", "24 Dec 03:00", "24 Xyz 03:00:01", "24 Dec 03:00:01 ",
                          "2 Dec 03:00:01", "24 Dec 03-00-01"}) {
    EXPECT_FALSE(ParseStampText(bad, &stamp)) << bad;
  }
}

TEST(BinkdLineTest, DoneLinesNameTheirNode) {
  struct Case {
    std::string text;
    const char* node;  // nullptr: counts nothing
  };
  // The node is what stands between the direction word and the first "@" or comma, cut to 15
  // characters, so 1:3634/12073.456 loses its last digit. Exactly "?", "0/0", "1:0/0" and "BBS"
  // count nothing, while "2:0/0" and "bbs" do count. An empty address is a node with empty text,
  // which differs from counting nothing.
  const Case cases[] = {
      {"done (to 2:5020/52@fidonet, OK, S/R: 1/0 (1234/0 bytes))", "2:5020/52"},
      {"done (from 1:234/5@fidonet, failed, S/R: 0/0 (0/0 bytes))", "1:234/5"},
      {"done (2:463/3@fidonet, failed, S/R: 0/0 (0/0 bytes))", "2:463/3"},
      {"done (to 2:463/3.1@fidonet, OK, S/R: 1/0 (1/0 bytes))", "2:463/3.1"},
      {"done (to 21:1/100@fsxnet@x, OK, S/R: 0/0 (0/0 bytes))", "21:1/100"},
      {"done (to 1:234/5, OK, S/R: 0/0 (0/0 bytes))", "1:234/5"},
      {"done (to 1:3634/12073.456@fidonet, OK, S/R: 0/0 (0/0 bytes))", "1:3634/12073.45"},
      {"done (?, failed, S/R: 0/0 (0/0 bytes))", nullptr},
      {"done (to ?, failed, S/R: 0/0 (0/0 bytes))", nullptr},
      {"done (from ?, failed, S/R: 0/0 (0/0 bytes))", nullptr},
      {"done (to 0/0, OK, S/R: 0/0 (0/0 bytes))", nullptr},
      {"done (to 1:0/0@fidonet, OK, S/R: 0/0 (0/0 bytes))", nullptr},
      {"done (BBS, OK, S/R: 0/0 (0/0 bytes))", nullptr},
      {"done (to 2:0/0@fidonet, OK, S/R: 0/0 (0/0 bytes))", "2:0/0"},
      {"done (to bbs, OK, S/R: 0/0 (0/0 bytes))", "bbs"},
      {"done (to 2:5020/52@fidonet", nullptr},  // no comma: no address written
      {"done (, OK, S/R: 0/0 (0/0 bytes))", ""},
      {"done (to , OK, S/R: 0/0 (0/0 bytes))", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(KindOf(c.text), TextKind::kDone) << c.text;
    Node node;
    ASSERT_EQ(DoneNode(c.text, &node), c.node != nullptr) << c.text;
    if (c.node != nullptr) {
      EXPECT_EQ(node.text(), c.node) << c.text;
    }
  }
  // The kind depends on how the text begins, up to and including the blank or bracket after the
  // words. A leading blank, a missing blank before the bracket or a start line that stops after
  // "with" makes it an ordinary line.
  EXPECT_EQ(KindOf("outgoing session with host:24554 [192.0.2.7]"), TextKind::kStart);
  EXPECT_EQ(KindOf("incoming session with host [192.0.2.7]"), TextKind::kStart);
  EXPECT_EQ(KindOf("incoming from host (192.0.2.7)"), TextKind::kOther);
  EXPECT_EQ(KindOf("outgoing session with"), TextKind::kOther);
  EXPECT_EQ(KindOf("done(to 1:2/3, OK)"), TextKind::kOther);
  EXPECT_EQ(KindOf(" done (to 1:2/3, OK)"), TextKind::kOther);
  EXPECT_EQ(KindOf("session closed, quitting..."), TextKind::kOther);
}

// The pairing cases: each a run of one or more logs and the session lines it gives.
TEST(BinkdPairingTest, SessionsOfEachCase) {
  struct Case {
    const char* name;
    // Each string is scanned as a stretch of its own, so a start and a done in different strings
    // can meet only through Append.
    std::vector<std::string> logs;
    std::string sessions;
  };
  // A start stays open until a done line of its process takes it, or a newer start replaces it:
  // starts at 03:00:00 and 03:00:50 with a done at 03:01:00 give 10 seconds. A done line uses up
  // the start even when its address counts nothing, so the done line after a "?" finds no start.
  // Sessions come in the order of their done lines, not of their starts.
  const Case cases[] = {
      {"outgoing",
       {Start("24 Dec 03:00:01", 4711) +
        BinkdLine("24 Dec 03:00:02", 4711, "addr: 2:5020/52@fidonet") +
        Done("24 Dec 03:00:06", 4711, "to 2:5020/52@fidonet") +
        BinkdLine("24 Dec 03:00:06", 4711, "session closed, quitting...", ' ')},
       "2:5020/52, 5 \n"},
      {"incoming",
       {Start("24 Dec 03:00:01", 12, false) + Done("24 Dec 03:01:01", 12, "from 1:234/5@fidonet")},
       "1:234/5, 60 \n"},
      {"interleaved outgoing and incoming, ended in another order",
       {Start("24 Dec 03:00:00", 1) + Start("24 Dec 03:00:10", 2, false) +
        BinkdLine("24 Dec 03:00:11", 1, "addr: 1:1/1@fidonet") +
        Done("24 Dec 03:00:30", 2, "from 2:2/2") + Start("24 Dec 03:00:40", 3) +
        Done("24 Dec 03:01:00", 1, "to 1:1/1@fidonet") + Done("24 Dec 03:01:30", 3, "to 3:3/3")},
       "2:2/2, 20 \n1:1/1, 60 \n3:3/3, 50 \n"},
      {"failed session counts",
       {Start("24 Dec 03:00:01", 7) +
        BinkdLine("24 Dec 03:00:31", 7, "recv: Connection reset by peer", '?') +
        Done("24 Dec 03:00:31", 7, "to 21:1/100@fsxnet", "failed")},
       "21:1/100, 30 \n"},
      {"across midnight",
       {Start("30 Dec 23:58:40", 5017, false) + Done("31 Dec 00:03:05", 5017, "from 1:234/5")},
       "1:234/5, 265 \n"},
      {"across New Year",
       {Start("31 Dec 23:59:12", 5201, false) + Done("01 Jan 00:02:40", 5201, "from 1:234/5")},
       "1:234/5, 208 \n"},
      {"killed before its done line",
       {Start("01 Jan 01:10:04", 5230) +
        BinkdLine("01 Jan 01:10:40", 5230, "sent: x (1, 1 CPS, 1:2/3)") + "\n" +
        BinkdLine("01 Jan 01:12:00", 5300, "BEGIN, binkd/1.1a-112/Linux", ' ') +
        Start("01 Jan 01:20:00", 5301) + Done("01 Jan 01:20:09", 5301, "to 1:2/3")},
       "1:2/3, 9 \n"},
      {"done whose start is in the previous log",
       {Start("31 Dec 21:59:51", 5120), Done("31 Dec 22:00:21", 5120, "to 2:5030/1957@fidonet")},
       "2:5030/1957, 30 \n"},
      {"done with no start", {Done("24 Dec 03:00:06", 4711, "to 2:5020/52@fidonet")}, ""},
      {"? address counts nothing",
       {Start("24 Dec 03:00:01", 8, false) + Done("24 Dec 03:00:31", 8, "?", "failed") +
        Done("24 Dec 03:00:40", 8, "from 1:2/3")},
       ""},
      {"points and domains",
       {Start("24 Dec 03:00:00", 1) + Done("24 Dec 03:00:01", 1, "to 2:463/3.1@fidonet") +
        Start("24 Dec 03:00:00", 2) + Done("24 Dec 03:00:02", 2, "to 21:1/100@fsxnet") +
        Start("24 Dec 03:00:00", 3) + Done("24 Dec 03:00:03", 3, "2:463/3@fidonet") +
        Start("24 Dec 03:00:00", 4) + Done("24 Dec 03:00:04", 4, "to 1:3634/12073.456@fidonet")},
       "2:463/3.1, 1 \n21:1/100, 2 \n2:463/3, 3 \n1:3634/12073.45, 4 \n"},
      {"excluded nodes",
       {Start("24 Dec 03:00:00", 1) + Done("24 Dec 03:00:01", 1, "to 0/0") +
        Start("24 Dec 03:00:00", 2) + Done("24 Dec 03:00:02", 2, "to 1:0/0@fidonet") +
        Start("24 Dec 03:00:00", 3) + Done("24 Dec 03:00:03", 3, "BBS") +
        Start("24 Dec 03:00:00", 4) + Done("24 Dec 03:00:04", 4, "to 2:0/0")},
       "2:0/0, 4 \n"},
      {"a new start replaces the open one",
       {Start("24 Dec 03:00:00", 9) + Start("24 Dec 03:00:50", 9) +
        Done("24 Dec 03:01:00", 9, "to 1:2/3")},
       "1:2/3, 10 \n"},
      {"only the same process ends a session",
       {Start("24 Dec 03:00:00", 9) + Done("24 Dec 03:00:10", 10, "to 9:9/9") +
        BinkdLine("24 Dec 03:00:20", 9, "sent: done (to 1:1/1, OK)") +
        Done("24 Dec 03:01:00", 9, "to 1:2/3")},
       "1:2/3, 60 \n"},
      {"a second done of the same process counts nothing",
       {Start("24 Dec 03:00:00", 9) + Done("24 Dec 03:00:10", 9, "to 1:2/3"),
        Done("24 Dec 03:00:20", 9, "to 1:2/3")},
       "1:2/3, 10 \n"},
      {"open starts carry across several logs",
       {Start("24 Dec 23:00:00", 1), BinkdLine("25 Dec 00:00:00", 2, "servmgr started"),
        Done("25 Dec 01:00:00", 1, "to 1:2/3")},
       "1:2/3, 7200 \n"},
      {"eleven digits or no bracket: no process number",
       {"+ 24 Dec 03:00:00 [12345678901] outgoing session with h:24554 [192.0.2.7]\n"
        "+ 24 Dec 03:00:05 [12345678901] done (to 1:2/3, OK, S/R: 0/0 (0/0 bytes))\n"
        "+ 24 Dec 03:00:00 x1234] outgoing session with h:24554 [192.0.2.7]\n"
        "+ 24 Dec 03:00:05 x1234] done (to 1:2/3, OK, S/R: 0/0 (0/0 bytes))\n"},
       ""},
      {"large process numbers",
       {Start("24 Dec 23:00:00", 2000000000) + Start("24 Dec 23:00:00", 9000000),
        Done("24 Dec 23:00:07", 2000000000, "to 1:2/3") +
            Done("24 Dec 23:00:08", 9000000, "to 1:2/4")},
       "1:2/3, 7 \n1:2/4, 8 \n"},
      {"a start in a later log replaces the carried one",
       {Start("24 Dec 23:00:00", 1),
        Start("24 Dec 23:30:00", 1) + Done("24 Dec 23:31:00", 1, "to 1:2/3"),
        Done("24 Dec 23:40:00", 1, "to 1:2/3")},
       "1:2/3, 60 \n"},
      {"the clock set back counts 0, never a negative session",
       {Start("24 Dec 03:00:10", 1) + Done("24 Dec 03:00:00", 1, "to 1:2/3")},
       "1:2/3, 0 \n"},
      {"binkd 0.9's start line",
       {BinkdLine("24 Dec 03:00:00", 9, "session with node.example.net (192.0.2.7)") +
        Done("24 Dec 03:00:42", 9, "1:2/3@fidonet")},
       "1:2/3, 42 \n"},
      {"BinkleyTerm lines beside",
       {"* 21 Dec 02:04:35 BINK Seconds: 35  Tariff: 1  System: done (to 1:1/1, x\r\n" +
        Start("24 Dec 03:00:00", 1) + "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n" +
        Done("24 Dec 03:00:05", 1, "to 1:2/3")},
       "1:2/3, 5 \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanLogs(c.logs), c.sessions) << c.name;
}

// The two logs of the binkd night, with CR LF and CR line ends too.
std::vector<std::string> NightLogs(const std::string& line_end = "\n") {
  // The older log has to come first, because a session begun in it ends in the other. Each line is
  // given the requested line end anew, so all variants hold the same lines and must give the same
  // sessions.
  std::vector<std::string> logs;
  for (const char* name : {"binkd.log.1", "binkd.log"}) {
    std::string text;
    for (const std::string& line : SplitLines(
             testing::ReadFileBytes(std::string(KAVRINT_GOLDEN_DIR) + "/binkd-night/" + name))) {
      text += line + line_end;
    }
    logs.push_back(text);
  }
  return logs;
}

// In file order, except that the session whose start is in the first log comes after the
// second log's own: a log's pairing is taken into the run's after it was read.
constexpr char kNightSessions[] =
    "2:5020/52, 6 \n"
    "2:463/3.1, 44 \n"
    "1:234/5, 265 \n"
    "21:1/100, 30 \n"
    "2:463/3, 48 \n"
    "2:5020/52, 33 \n"
    "1:234/5, 208 \n"
    "1:3634/12073.45, 105 \n"
    "2:463/3, 9 \n"
    "2:5020/52, 2 \n"
    "2:5030/1957, 30 \n";

TEST(BinkdPairingTest, TheNightsSessionsAndStamps) {
  // The bare CR matters as much as the other two: if it did not end a line, a whole log would be
  // read as one line and its sessions lost.
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::vector<std::string> logs = NightLogs(end);
    EXPECT_EQ(ScanLogs(logs), kNightSessions);
    Stretch first, second;
    std::vector<Session> sessions;
    ScanChunk(logs[0], &first, &sessions);
    ScanChunk(logs[1], &second, &sessions);
    ASSERT_TRUE(first.seen && second.seen);
    // The stamps are read with their known length, without counting on a terminating zero.
    EXPECT_EQ(std::string_view(first.first_stamp, kStampLength), "30 Dec 23:00:02");
    EXPECT_EQ(std::string_view(first.last_stamp, kStampLength), "31 Dec 21:59:52");
    EXPECT_EQ(std::string_view(second.first_stamp, kStampLength), "31 Dec 22:00:18");
    EXPECT_EQ(std::string_view(second.last_stamp, kStampLength), "01 Jan 02:05:02");
    EXPECT_EQ(first.pairing.open_count(), 1u);  // 5120, ended in the next log
  }
}

TEST(BinkdPairingTest, NoBinkdLineNoStamps) {
  Stretch stretch;
  std::vector<Session> sessions;
  ScanChunk("+ 21 Dec 01:58:12 BINK begin, BinkleyTerm [Ver. 2.60]\r\n[1] x\r\n", &stretch,
            &sessions);
  // Without a line of binkd's form there is no first or last stamp, and seen is what tells a
  // caller so.
  EXPECT_FALSE(stretch.seen);
  EXPECT_TRUE(sessions.empty());
}

// Cut anywhere between lines into stretches read apart, the night gives the sessions of
// one reading in order.
TEST(BinkdPairingTest, StretchesReadApartGiveTheSessionsOfOneReading) {
  std::vector<std::string> logs = NightLogs();
  const std::string all = logs[0] + logs[1];
  // The offsets where lines begin. The loop stops before the last character, so the line end that
  // closes the text does not add an empty line's offset.
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i] == '\n') starts.push_back(i + 1);
  }
  // A session that crosses a cut is added only when the pieces are joined, so the order of the
  // result depends on the cut. Sorting both sides leaves just the set of sessions to compare.
  auto sorted = [](std::string text) {
    std::vector<std::string> lines = SplitLines(text);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  };
  const std::string expected = sorted(kNightSessions);
  for (size_t a = 0; a < starts.size(); ++a) {
    // The first cut is tried at each line and the second at every seventh line from there, which
    // keeps the number of pairs down. With b equal to a the middle piece is empty, and with a at 0
    // the first one is.
    for (size_t b = a; b < starts.size(); b += 7) {
      std::vector<std::string> parts = {all.substr(0, starts[a]),
                                        all.substr(starts[a], starts[b] - starts[a]),
                                        all.substr(starts[b])};
      // The pieces read apart, then taken in order; within a piece the sessions come in
      // file order, the ones that cross a cut with the piece that ends them.
      EXPECT_EQ(sorted(ScanLogs(parts)), expected) << a << " " << b;
      Pairing run;
      std::vector<Session> sessions;
      Stretch s0, s1, s2;
      ScanChunk(parts[0], &s0, &sessions);
      ScanChunk(parts[1], &s1, &sessions);
      ScanChunk(parts[2], &s2, &sessions);
      // The last two pieces are joined before the first is known. A done line that finds no start
      // in the middle piece must therefore be kept, because its start may still come from the
      // piece put before it.
      s1.pairing.Append(std::move(s2.pairing), &sessions);  // apart taken into apart
      s0.pairing.Append(std::move(s1.pairing), &sessions);
      run.Append(std::move(s0.pairing), &sessions);
      // Joining from the back must give the same sessions as ScanLogs, which takes the pieces in
      // from the front.
      EXPECT_EQ(sorted(Texts(sessions)), expected) << a << " " << b;
      EXPECT_EQ(run.open_count(), 1u);  // 5230, killed before its done line
    }
  }
}

// The years of a log's stamps do not depend on where it was cut into stretches: a line of
// no session between (January, after February) is not read for its month, cut at it or
// not. 29 Feb waits for its year, which is 2025 here (the last line's, March): no such day.
TEST(BinkdPairingTest, TheYearsOfALogCutAnywhereAreTheSame) {
  // The expected 0 seconds show which year was chosen. If the January line counted as a month, the
  // step back from February would put the first session in 2024, where 29 February exists and the
  // session would last 30 seconds.
  const std::string log = Start("29 Feb 10:00:00", 1) + Done("29 Feb 10:00:30", 1, "to 1:1/1") +
                          BinkdLine("15 Jan 10:00:00", 2, "call to 1:1/2 failed", '?') +
                          BinkdLine("15 Jan 10:00:01", 2, "idle") + Start("20 Mar 10:00:00", 3);
  const time_t written = 1742040000;  // 2025-03-15 12:00:00 UTC: March 2025 in any zone
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i] == '\n') starts.push_back(i + 1);
  }
  for (size_t a : starts) {
    for (size_t b : starts) {
      // The second cut may not lie before the first, since b - a is unsigned and would wrap round.
      // Equal cuts are kept and give an empty middle piece.
      if (b < a) continue;
      Pairing run;
      std::vector<Session> sessions;
      for (const std::string& part : {log.substr(0, a), log.substr(a, b - a), log.substr(b)}) {
        Stretch stretch;
        ScanChunk(part, &stretch, &sessions);
        run.Append(std::move(stretch.pairing), &sessions);
      }
      // The modification time fixes the year of the last stamp, and from it the years before. Only
      // now can the session that waits on 29 February be settled, so the check comes after this
      // call.
      run.FinishLog(written, &sessions);
      EXPECT_EQ(Texts(sessions), "1:1/1, 0 \n") << a << " " << b;
    }
  }
}

// Many sessions left open in a stretch (killed before their done lines) and taken into
// the run, then ended by the done lines of a later stretch: each pairs once. (Taken in
// the order of the stretch's table, the starts once crowded the run's table as it grew.)
TEST(BinkdPairingTest, ManyOpenStartsTakenInPairWithLaterDoneLines) {
  constexpr uint64_t kOpen = 200000;
  // In an apart pairing a done line with no start is kept for a later Append. In the run's own
  // pairing it counts nothing, as nothing earlier can follow.
  Pairing first(Pairing::kApart);
  Pairing second(Pairing::kApart);
  Stamp start;
  start.month = 12;
  start.day = 24;
  start.second_of_day = 3600;
  for (uint64_t p = 1; p <= kOpen; ++p) first.Start(p * 7, start);
  Stamp done = start;
  done.second_of_day += 60;
  Session session;
  // Only every second process gets a done line, so 100000 sessions must come out and 100000 starts
  // must stay open. Done returns false because the starts are in the other pairing.
  for (uint64_t p = 2; p <= kOpen; p += 2) {
    ASSERT_FALSE(second.Done(p * 7, done, "done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))",
                             &session));
  }
  Pairing run;
  std::vector<Session> sessions;
  // The first pairing holds only starts, so taking it in moves them to the run and ends no
  // session.
  run.Append(std::move(first), &sessions);
  EXPECT_TRUE(sessions.empty());
  EXPECT_EQ(run.open_count(), kOpen);
  run.Append(std::move(second), &sessions);
  ASSERT_EQ(sessions.size(), kOpen / 2);
  EXPECT_EQ(run.open_count(), kOpen / 2);
  // Each done is 60 seconds after the common start, so any other value would mean a wrong or
  // damaged start was taken.
  for (const Session& s : sessions) {
    ASSERT_EQ(s.node.text(), "1:2/3");
    ASSERT_EQ(s.seconds, 60);
  }
}

}  // namespace
}  // namespace kavrint::binkd

namespace kavrint::binkd {
namespace {

// The table of open starts against a plain map, through growth and many removals that
// move probed slots back.
TEST(OpenStartsTest, AgreesWithAPlainMap) {
  OpenStarts table;
  std::map<uint64_t, int32_t> plain;
  // The seed is fixed and the standard defines this generator's sequence, so a failure comes back
  // at the same step on every run.
  std::mt19937_64 random(7);
  for (int step = 0; step < 200000; ++step) {
    // Few keys at a time, from a range that makes them collide.
    const uint64_t process = random() % 5000 + (random() % 8 == 0 ? uint64_t{1} << 40 : 0);
    // About two steps in three set a start and the rest take one. Setting a process that is
    // already there replaces its start, and the size must not grow then.
    if (random() % 3 != 0) {
      Stamp start;
      // The step number serves as a mark that is different for each Set, so a stale start or one
      // of another process is noticed when it is taken.
      start.second_of_day = static_cast<int32_t>(step);
      table.Set(process, start);
      plain[process] = step;
    } else {
      Stamp start;
      const bool had = plain.count(process) != 0;
      // Take must report whether the process was there and remove it if so. Its start is looked at
      // only when there was one.
      ASSERT_EQ(table.Take(process, &start), had) << step;
      if (had) {
        EXPECT_EQ(start.second_of_day, plain[process]);
        plain.erase(process);
      }
    }
    ASSERT_EQ(table.size(), plain.size());
  }
  size_t seen = 0;
  // No order of the entries is assumed. A process that the map does not have makes at() throw, and
  // the count afterwards shows whether entries were left out.
  table.ForEach([&](uint64_t process, const Stamp& start) {
    ++seen;
    EXPECT_EQ(plain.at(process), start.second_of_day);
  });
  EXPECT_EQ(seen, plain.size());
}

}  // namespace
}  // namespace kavrint::binkd
