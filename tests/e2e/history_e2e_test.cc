// The history (-HIST, KVRTHIST.DB) and -NODES on the built program: the rows each kind of
// log line gives, hourly -NEW runs through a rotation against one run, the per-node
// export read back by Python, and the days of -SINCE and -UNTIL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/history_dump.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace kavrint::testing {
namespace {

using Rows = std::vector<std::string>;

// Gives `path` the modification time `when` ("YYYY-MM-DD HH:MM", local time).
void SetModified(const std::string& path, const char* when) {
  // Zeroed first because sscanf fills five fields and leaves the seconds alone.
  std::tm tm{};
  ASSERT_EQ(std::sscanf(when, "%d-%d-%d %d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                        &tm.tm_min),
            5);
  // struct tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0. The -1 lets
  // mktime work out whether summer time applies.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const timespec at{std::mktime(&tm), 0};
  const timespec times[2] = {at, at};
  // Log stamps carry no year, and the rows expected below follow from this time: 20 Dec in a log
  // modified on 2027-01-02 belongs to 2026. Call this after the last write, since writing sets the
  // time anew.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The pid in brackets is what ties a session's lines together when sessions overlap in the log.
std::string Binkd(const std::string& stamp, int pid, const std::string& text) {
  return "+ " + stamp + " [" + std::to_string(pid) + "] " + text + "\n";
}
// The start line names a host and not a node; the node address comes with the done line of the
// same pid.
std::string Out(const std::string& stamp, int pid) {
  return Binkd(stamp, pid, "outgoing session with f52.n5020.z2.example.net:24554 [192.0.2.7]");
}
std::string In(const std::string& stamp, int pid) {
  return Binkd(stamp, pid, "incoming session with host.example.net [192.0.2.1]");
}
// `rest` holds the direction, address, outcome, then files and bytes, sent before received: "S/R:
// 2/1 (1234/56 bytes)" is 2 files and 1234 bytes out, 1 file and 56 bytes in.
std::string Done(const std::string& stamp, int pid, const std::string& rest) {
  return Binkd(stamp, pid, "done (" + rest + ")");
}
// One such line is a whole session, with its length but no direction or outcome, so those two
// columns come out empty in the history. It ends in CR LF, unlike the binkd lines.
std::string Seconds(const std::string& stamp, int seconds, const std::string& node) {
  return "* " + stamp + " BINK Seconds: " + std::to_string(seconds) +
         "  Tariff: 0  Fee: 0  RFee: 0  System: " + node + "\r\n";
}

// A session row reads day, node, direction, outcome, sessions, seconds, bytes sent and received,
// files sent and received, first and last end time. A row that starts with "calls" gives day, node
// and number of failed calls.
TEST(HistoryE2eTest, EachKindOfLogLineGivesItsRows) {
  struct Case {
    const char* name;
    std::string log;
    const char* modified;
    Rows rows;
  };
  const std::string s = "|";
  // Sessions alike in day, node, direction and outcome share a row: in the first case the two
  // outgoing ones add up to 30 + 10 = 40 seconds and 1234 + 100 = 1334 bytes sent. Direction comes
  // from "to" or "from" on the done line, so the midnight case, which has neither, leaves it empty
  // despite its incoming start line. In the last case 45 + 112 = 157 seconds, the hundredths of
  // the stamp are dropped, "BBS" gives no row and the long address is cut to 15 characters.
  const Case cases[] = {
      {"binkd out and in, OK and failed, bytes and files",
       Out("05 Jan 10:00:00", 1) +
           Done("05 Jan 10:00:30", 1, "to 2:5020/52@fidonet, OK, S/R: 2/1 (1234/56 bytes)") +
           In("05 Jan 11:00:00", 2) +
           Done("05 Jan 11:01:00", 2, "from 2:5020/52@fidonet, failed, S/R: 0/0 (0/0 bytes)") +
           Out("05 Jan 12:00:00", 3) +
           Done("05 Jan 12:00:10", 3, "to 2:5020/52@fidonet, OK, S/R: 1/0 (100/0 bytes)"),
       "2027-01-06 08:00",
       {"2027-01-05|2:5020/52|in|failed|1|60|0|0|0|0|2027-01-05 11:01:00|2027-01-05 11:01:00",
        "2027-01-05|2:5020/52|out|ok|2|40|1334|56|3|1|2027-01-05 10:00:30|2027-01-05 12:00:10"}},
      {"failed calls, either form; a call that connected is no failure",
       Binkd("05 Jan 03:00:00", 7, "call to 2:5020/31@fidonet") +
           Binkd("05 Jan 03:00:30", 7,
                 "connection to 2:5020/31@fidonet failed: Connection timed out") +
           Binkd("05 Jan 04:00:00", 8, "call to 2:5020/31@fidonet") +
           Binkd("05 Jan 04:00:01", 8, "unable to connect: Connection refused") +
           Binkd("05 Jan 05:00:00", 9, "call to 2:5020/32@fidonet") +
           Binkd("05 Jan 05:00:01", 9, "connected") + Out("05 Jan 05:00:01", 9) +
           Done("05 Jan 05:00:09", 9, "to 2:5020/32@fidonet, OK, S/R: 0/0 (0/0 bytes)"),
       "2027-01-06 08:00",
       {"2027-01-05|2:5020/32|out|ok|1|8|0|0|0|0|2027-01-05 05:00:09|2027-01-05 05:00:09",
        "calls|2027-01-05|2:5020/31|2"}},
      {"a \"?\" session and a killed one give nothing",
       In("05 Jan 10:00:00", 1) +
           Done("05 Jan 10:00:05", 1, "from ?, failed, S/R: 0/0 (0/0 bytes)") +
           Out("05 Jan 10:00:00", 2) +
           Binkd("05 Jan 10:00:03", 100, "process 2 exited by signal 9"),
       "2027-01-06 08:00",
       {}},
      {"across midnight: the day the session ended",
       In("05 Jan 23:59:50", 1) + Done("06 Jan 00:00:10", 1, "2:5020/52, OK, S/R: 0/1 (0/9 bytes)"),
       "2027-01-06 08:00",
       {"2027-01-06|2:5020/52||ok|1|20|0|9|0|1|2027-01-06 00:00:10|2027-01-06 00:00:10"}},
      {"across New Year, the log modified in January",
       Out("31 Dec 23:59:00", 1) +
           Done("31 Dec 23:59:30", 1, "to 1:2/3, OK, S/R: 0/0 (0/0 bytes)") +
           Out("31 Dec 23:59:50", 2) +
           Done("01 Jan 00:00:20", 2, "to 1:2/3, OK, S/R: 0/0 (0/0 bytes)"),
       "2027-01-02 08:00",
       {"2026-12-31|1:2/3|out|ok|1|30|0|0|0|0|2026-12-31 23:59:30|2026-12-31 23:59:30",
        "2027-01-01|1:2/3|out|ok|1|30|0|0|0|0|2027-01-01 00:00:20|2027-01-01 00:00:20"}},
      {"a log modified in January that holds December",
       Out("20 Dec 10:00:00", 1) + Done("20 Dec 10:00:30", 1, "to 1:2/3, OK, S/R: 0/0 (0/0 bytes)"),
       "2027-01-02 08:00",
       {"2026-12-20|1:2/3|out|ok|1|30|0|0|0|0|2026-12-20 10:00:30|2026-12-20 10:00:30"}},
      {"BinkleyTerm and XE lines: seconds and stamp only, the node as the report's",
       "+ 21 Dec 01:00:00 BINK begin, BinkleyTerm Ver. 2.60\r\n" +
           Seconds("21 Dec 02:00:00", 45, "2:2444/1101@fidonet") +
           "* 21 Dec 22:15:10.01 BINK Seconds: 112  Tariff: 1  Fee: 0  RFee: 0  System: "
           "2:2444/1101\r\n" +
           Seconds("21 Dec 03:00:00", 30, "BBS") +
           Seconds("21 Dec 04:00:00", 7, "1:234/5678901234567"),
       "2026-12-22 08:00",
       {"2026-12-21|1:234/567890123|||1|7|0|0|0|0|2026-12-21 04:00:00|2026-12-21 04:00:00",
        "2026-12-21|2:2444/1101|||2|157|0|0|0|0|2026-12-21 02:00:00|2026-12-21 22:15:10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, since a database left by the one before would add its rows.
    TempDir dir;
    dir.Write("bink.log", c.log);
    SetModified(dir.File("bink.log"), c.modified);
    const RunResult run = RunKavrint({"LOG=bink.log", "-HIST"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(HistoryRows(dir.File("KVRTHIST.DB")), c.rows);
  }
}

// The log holds a complete session, so there is something to store; without -HIST it still must
// not be stored.
TEST(HistoryE2eTest, ARunWithoutHistLeavesNoDatabase) {
  TempDir dir;
  dir.Write("bink.log", Out("05 Jan 10:00:00", 1) +
                            Done("05 Jan 10:00:30", 1, "to 1:2/3, OK, S/R: 0/0 (0/0 bytes)"));
  ASSERT_EQ(RunKavrint({"LOG=bink.log"}, dir.path()).exit_code, 0);
  EXPECT_FALSE(dir.Exists("KVRTHIST.DB"));
}

TEST(HistoryE2eTest, AHistoryLinkOfTheRunsOwnIsFollowedAndAJournalLinkIsRefused) {
  TempDir dir;
  dir.Write("bink.log", Out("05 Jan 10:00:00", 1) +
                            Done("05 Jan 10:00:30", 1, "to 1:2/3, OK, S/R: 0/0 (0/0 bytes)"));
  SetModified(dir.File("bink.log"), "2027-01-06 08:00");
  ASSERT_EQ(mkdir(dir.File("kept").c_str(), 0700), 0);
  // The target does not exist yet, so the first run has to create the database through the link.
  ASSERT_EQ(symlink("kept/hist.db", dir.File("KVRTHIST.DB").c_str()), 0);
  const RunResult run = RunKavrint({"LOG=bink.log", "-HIST"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(HistoryRows(dir.File("kept/hist.db")).size(), 1u);
  struct stat st;
  // lstat looks at the link itself where stat would follow it. This shows that the run did not
  // replace the link with a regular file.
  ASSERT_EQ(lstat(dir.File("KVRTHIST.DB").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // SQLite's journal beside the database is never written through a link.
  dir.Write("victim", "keep me");
  // SQLite names its journal after the database file with "-journal" added, so it belongs in
  // kept/, beside the real file. The link's target is relative to kept/ too, which makes
  // "../victim" the file written above.
  ASSERT_EQ(symlink("../victim", dir.File("kept/hist.db-journal").c_str()), 0);
  const RunResult refused = RunKavrint({"LOG=bink.log", "-HIST"}, dir.path());
  // The refusal has to name the journal, and it has to come before anything is written: the linked
  // file keeps its text.
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("hist.db-journal"), std::string::npos) << refused.err;
  EXPECT_EQ(dir.Read("victim"), "keep me");
}

// A binkd log of `sessions` sessions from 30 Dec on, an hour apart, among 5 nodes, each
// fourth with a failed call before it; every session's start and done lines apart.
std::vector<std::string> HourlyBlocks(int sessions) {
  // Returns one block of text per session, so that the caller can feed the log hour by hour or
  // join it all. Direction, outcome and node change with periods of 2, 3 and 5, so each
  // combination turns up within 30 sessions.
  std::vector<std::string> blocks;
  for (int i = 0; i < sessions; ++i) {
    const int hour = i % 24;
    // Session 50 has hour 50 % 24 = 2 and day 30 + 2 = 32, which becomes 1 Jan.
    const int day = 30 + i / 24;  // 30 Dec, 31 Dec, then 1 Jan, ...
    char stamp[3][32];
    const char* month = day <= 31 ? "Dec" : "Jan";
    const int d = day <= 31 ? day : day - 31;
    for (int k = 0; k < 3; ++k) {
      // The three stamps are 10 minutes and 1 second apart: hh:00:00 for the failed call, hh:10:01
      // for the start and hh:20:02 for the end. Each session therefore lasts 601 seconds.
      std::snprintf(stamp[k], sizeof stamp[k], "%02d %s %02d:%02d:%02d", d, month, hour, 10 * k, k);
    }
    const std::string node = "2:5020/" + std::to_string(50 + i % 5);
    std::string block;
    if (i % 4 == 0) {
      // The failed call has a pid of its own, 1000 + i, so that it cannot be taken for part of
      // session 2000 + i.
      block += Binkd(stamp[0], 1000 + i, "call to " + node + "@fidonet");
      block += Binkd(stamp[0], 1000 + i, "connection to " + node + "@fidonet failed: timed out");
    }
    block += (i % 2 ? In(stamp[1], 2000 + i) : Out(stamp[1], 2000 + i));
    block += Done(stamp[2], 2000 + i,
                  std::string(i % 2 ? "from " : "to ") + node + "@fidonet, " +
                      (i % 3 ? "OK" : "failed") + ", S/R: 1/2 (" + std::to_string(100 * i) + "/" +
                      std::to_string(i) + " bytes)");
    blocks.push_back(block);
  }
  return blocks;
}

// The history must not depend on how the log was divided among runs: no session lost, none counted
// twice, and none broken where a run or the rotation fell in the middle of it.
TEST(HistoryE2eTest, HourlyNewRunsThroughARotationEqualOneRunOverAllTheLines) {
  // 96 sessions cover four days, 30 Dec to 2 Jan, and so cross New Year.
  const std::vector<std::string> blocks = HourlyBlocks(96);
  std::string all;
  for (const std::string& b : blocks) all += b;
  // Both logs get the same time, later than the last stamp, so that both give the same years to
  // their lines.
  const char* kModified = "2027-01-03 12:00";

  TempDir whole;
  whole.Write("binkd", all);
  SetModified(whole.File("binkd"), kModified);
  ASSERT_EQ(RunKavrint({"LOG=binkd", "-HIST"}, whole.path()).exit_code, 0);
  const Rows want = HistoryRows(whole.File("KVRTHIST.DB"));
  // Guards against an empty pass: two histories without rows would be equal as well.
  ASSERT_GT(want.size(), 20u);

  TempDir hourly;
  // Opening with "ab" creates the log when it is missing, which the rotation below relies on. The
  // modification time is set again after each write because writing changes it.
  auto append = [&](const std::string& bytes) {
    std::FILE* f = std::fopen(hourly.File("binkd").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    SetModified(hourly.File("binkd"), kModified);
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    const std::string& b = blocks[i];
    // Every fifth hour the run comes between a session's start line and its done line.
    const size_t cut = i % 5 == 0 ? b.rfind("+ ", b.size() - 2) : b.size();
    // rfind searches backwards, so `cut` is where the block's last line, the done line, begins.
    // What is appended here ends with a session that has started and not finished.
    append(b.substr(0, cut));
    if (cut < b.size()) {
      // This run reads the start line and the next one reads the done line. For the totals to
      // match, the open session has to be carried from one -NEW run to the next.
      ASSERT_EQ(RunKavrint({"LOG=binkd", "-NEW", "-HIST"}, hourly.path()).exit_code, 0);
      append(b.substr(cut));
    }
    // Rotated by logrotate (create, delaycompress): the rest of binkd.1 is read first.
    if (i == 50) {
      // 50 is also a fifth hour, so the run just above has read this session's start line while
      // its done line, appended since, is still unread. After the rename that line exists in
      // binkd.1 alone.
      ASSERT_EQ(std::rename(hourly.File("binkd").c_str(), hourly.File("binkd.1").c_str()), 0);
      // Appending nothing still creates the new, empty log, as logrotate's "create" does.
      append("");
    }
    // Runs come every third hour, so several blocks can be waiting, with one more directly after
    // the rotation.
    if (i % 3 == 0 || i == 50) {
      const RunResult run = RunKavrint({"LOG=binkd", "-NEW", "-HIST"}, hourly.path());
      ASSERT_EQ(run.exit_code, 0) << i << ": " << run.err;
    }
  }
  // Block 95 was cut and 95 is no multiple of 3, so its done line is still unread when the loop
  // ends.
  ASSERT_EQ(RunKavrint({"LOG=binkd", "-NEW", "-HIST"}, hourly.path()).exit_code, 0);
  EXPECT_EQ(HistoryRows(hourly.File("KVRTHIST.DB")), want);
}

// Prints -NODES output as Python's csv or json module reads it, one node a line.
constexpr char kReadNodes[] = R"PY(
import csv, io, json, sys
text = open(sys.argv[2], encoding="utf-8", newline="").read()
if sys.argv[1] == "csv":
    rows = list(csv.reader(io.StringIO(text, newline="")))
    keys, rows = rows[0], [dict(zip(rows[0], r)) for r in rows[1:]]
else:
    rows = json.loads(text)
    keys = list(rows[0].keys()) if rows else []
print(",".join(keys))
for r in rows:
    print("|".join(str(r[k]) for k in keys))
)PY";

// With -c, Python's argv[1] is the format and argv[2] the file. The result's first line is the
// column names joined by commas; the others are values joined by "|". Each call overwrites
// nodes.out.
Rows ReadNodes(const TempDir& dir, const std::string& format, const std::string& text) {
  dir.Write("nodes.out", text);
  const RunResult read =
      RunProgram("python3", {"-c", kReadNodes, format, dir.File("nodes.out")}, "/");
  EXPECT_EQ(read.exit_code, 0) << read.err;
  return SplitLines(read.out);
}

TEST(HistoryE2eTest, NodesExportReadsBackThroughPythonsCsvAndJson) {
  TempDir dir;
  // The last two nodes test quoting: one has a comma and quotes, the other quotes and a byte
  // outside ASCII.
  dir.Write("bink.log",
            Out("05 Jan 10:00:00", 1) +
                Done("05 Jan 10:02:00", 1, "to 2:5020/52@fidonet, OK, S/R: 2/1 (1200/600 bytes)") +
                In("05 Jan 11:00:00", 2) +
                Done("05 Jan 11:00:30", 2, "from 2:5020/52@fidonet, failed, S/R: 0/0 (0/0 bytes)") +
                Seconds("05 Jan 12:00:00", 90, "1:2/3,\"x\"") +
                Seconds("05 Jan 12:30:00", 20, "9:9/\"q\"\xe1"));
  SetModified(dir.File("bink.log"), "2027-01-06 08:00");
  ASSERT_EQ(RunKavrint({"LOG=bink.log", "-HIST"}, dir.path()).exit_code, 0);
  const RunResult csv = RunKavrint({"-NODES"}, dir.path());
  const RunResult json = RunKavrint({"-NODES", "-JSON"}, dir.path());
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(csv.err + json.err, "");
  // For 2:5020/52, 120 + 30 seconds are 2.5 minutes, and 1200 + 600 bytes over 150 seconds are 12
  // cps; the failed session counts in the totals and in last_seen. The node with a comma is cut at
  // it, to 1:2/3. Byte 0xE1 comes back as the UTF-8 for its code page 437 character. 20 seconds
  // show as 0.33333334, a third in single precision.
  const Rows want = {
      "node,sessions,failed_sessions,sessions_in,sessions_out,minutes,bytes_sent,bytes_received,"
      "average_cps,first_seen,last_seen",
      "1:2/3|1|0|0|0|1.5|0|0|0|2027-01-05 12:00:00|2027-01-05 12:00:00",
      "2:5020/52|2|1|1|1|2.5|1200|600|12|2027-01-05 10:02:00|2027-01-05 11:00:30",
      "9:9/\"q\"\xc3\x9f|1|0|0|0|0.33333334|0|0|0|2027-01-05 12:30:00|2027-01-05 12:30:00"};
  EXPECT_EQ(ReadNodes(dir, "csv", csv.out), want);
  Rows from_json = ReadNodes(dir, "json", json.out);
  // The same expected rows serve for both formats, so the JSON keys must have the names and the
  // order of the CSV header.
  EXPECT_EQ(from_json, want);
}

// The stamps lie on either side of two midnights, one second apart, so a bound that is off by a
// second or leaves out its own day changes the list.
TEST(HistoryE2eTest, SinceAndUntilTakeWholeDays) {
  TempDir dir;
  dir.Write("bink.log", Seconds("01 Jan 23:59:59", 60, "1:1/1") +
                            Seconds("02 Jan 00:00:00", 120, "1:1/2") +
                            Seconds("02 Jan 23:59:59", 180, "1:1/3") +
                            Seconds("03 Jan 00:00:00", 240, "1:1/4"));
  SetModified(dir.File("bink.log"), "2027-01-04 08:00");
  ASSERT_EQ(RunKavrint({"LOG=bink.log", "-HIST"}, dir.path()).exit_code, 0);
  auto nodes = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "-NODES");
    const RunResult run = RunKavrint(args, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    Rows names;
    for (const std::string& row : ReadNodes(dir, "csv", run.out))
      names.push_back(row.substr(0, row.find('|')));
    // The first entry is the header line. It holds no "|", so substr kept it whole, and it goes
    // here.
    names.erase(names.begin());
    return names;
  };
  EXPECT_EQ(nodes({"-SINCE=2027-01-02"}), (Rows{"1:1/2", "1:1/3", "1:1/4"}));
  EXPECT_EQ(nodes({"-UNTIL=2027-01-02"}), (Rows{"1:1/1", "1:1/2", "1:1/3"}));
  EXPECT_EQ(nodes({"-SINCE=2027-01-02", "-UNTIL=2027-01-02"}), (Rows{"1:1/2", "1:1/3"}));
  // A range that ends before it starts is no error: exit code 0 and no nodes. The switches work in
  // lower case too.
  EXPECT_EQ(nodes({"-since=2027-01-03", "-until=2027-01-02"}), Rows{});
  // In turn: a day that 2027, not a leap year, does not have; a month of one digit; no value,
  // twice; and a date without dashes. Each gives the usage text and no output, so a script cannot
  // mistake it for an empty result.
  for (const char* bad : {"-SINCE=2027-02-29", "-UNTIL=2027-1-02", "-SINCE=", "-UNTIL=20270102"}) {
    const RunResult run = RunKavrint({"-NODES", bad}, dir.path());
    EXPECT_EQ(run.exit_code, 1) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_NE(
        run.err.find("Usage: kavrint -NODES [-JSON] [-SINCE=YYYY-MM-DD] [-UNTIL=YYYY-MM-DD]\n"),
        std::string::npos)
        << bad << ": " << run.err;
  }
}

// A reader of the output still gets something it can parse, a header alone or an empty array,
// while the exit code and standard error report the failure.
TEST(HistoryE2eTest, NodesWithoutADatabaseGiveTheEmptyTableAndOne) {
  TempDir dir;
  const RunResult csv = RunKavrint({"-NODES"}, dir.path());
  EXPECT_EQ(csv.exit_code, 1);
  EXPECT_EQ(csv.out,
            "node,sessions,failed_sessions,sessions_in,sessions_out,minutes,bytes_sent,"
            "bytes_received,average_cps,first_seen,last_seen\r\n");
  EXPECT_EQ(csv.err, "kavrint: cannot open file KVRTHIST.DB: No such file or directory\n");
  const RunResult json = RunKavrint({"-NODES", "-JSON"}, dir.path());
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.out, "[]\n");
  // Asking for an export must not leave a new database behind, which a plain SQLite open would do.
  EXPECT_FALSE(dir.Exists("KVRTHIST.DB"));
}

// Reads Chromium's DOM dump: each day's bar as "day|its title|its height", each row of
// the nodes' table as "node|cells...", and the number of elements that load anything.
constexpr char kReadPage[] = R"PY(
import sys
from html.parser import HTMLParser
class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.out = []; self.day = None; self.title = None; self.recent = False
        self.row = None; self.cell = None; self.loads = 0
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ("script", "link", "img", "iframe", "object") or "src" in a: self.loads += 1
        if tag == "g" and a.get("class") == "day": self.day = ["", ""]
        elif tag == "title" and self.day is not None: self.title = ""
        elif tag == "rect" and self.day is not None: self.day[1] = a["height"]
        elif tag == "table" and a.get("class") == "recent": self.recent = True
        elif tag == "tr" and self.recent: self.row = []
        elif tag == "td" and self.row is not None: self.cell = ""
    def handle_endtag(self, tag):
        if tag == "title" and self.title is not None: self.day[0] = self.title; self.title = None
        elif tag == "g" and self.day is not None: self.out.append("day|" + "|".join(self.day)); self.day = None
        elif tag == "td" and self.cell is not None: self.row.append(self.cell); self.cell = None
        elif tag == "tr" and self.row: self.out.append("node|" + "|".join(self.row)); self.row = None
        elif tag == "table": self.recent = False
    def handle_data(self, data):
        if self.title is not None: self.title += data
        if self.cell is not None: self.cell += data
p = Page()
p.feed(open(sys.argv[1], encoding="utf-8").read())
print("\n".join(p.out))
print("loads|%d" % p.loads)
)PY";

// `command -v` is built into the shell, hence the call through sh; its status is 0 when the
// program is found.
bool HaveChromium() { return RunProgram("sh", {"-c", "command -v chromium"}, "/").exit_code == 0; }

TEST(HistoryE2eTest, ThePageShowsTheLastThirtyDaysInChromium) {
  if (!HaveChromium()) GTEST_SKIP() << "Chromium is not installed";
  // Sessions of today, yesterday and 40 days ago (left out), by the local calendar.
  const std::time_t now = std::time(nullptr);
  // Returns the stamp as the log writes it and the same day as YYYY-MM-DD, as the page shows it.
  // The dates are taken from the clock because the page's thirty days end today.
  auto stamp = [&](int days_back, const char* time) {
    const std::time_t then = now - days_back * 86400;
    std::tm tm{};
    localtime_r(&then, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%d %b ", &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    return std::pair<std::string, std::string>(text + std::string(time), day);
  };
  const auto [today, today_day] = stamp(0, "00:00:30");
  const auto [yesterday, yesterday_day] = stamp(1, "00:10:00");
  const auto [old, old_day] = stamp(40, "00:10:00");
  TempDir dir;
  // Yesterday adds up to 1200 + 600 seconds = 30 minutes, today to 5. The node with "<b>" tests
  // escaping: left as it is, it would be read as a tag and vanish from the cell's text.
  dir.Write("bink.log", Seconds(old, 600, "1:1/1") + Seconds(yesterday, 1200, "1:1/1") +
                            Seconds(yesterday, 600, "2:2/<b>") + Seconds(today, 300, "1:1/1"));
  const RunResult run = RunKavrint({"LOG=bink.log", "-HIST", "-HTM"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // These are the arguments of timeout, run below: after 120 seconds it ends a browser that hangs.
  std::vector<std::string> args = {"120",
                                   "chromium",
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--user-data-dir=" + dir.File("profile"),
                                   "--dump-dom"};
  // Chromium refuses to start as root with its sandbox on, as happens in many containers.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("file://" + dir.File("KVRTRPT.HTM"));
  // --dump-dom prints the document as the browser has built it, so the checks cover what Chromium
  // made of the page and not the bytes of the file.
  const RunResult dom = RunProgram("timeout", args, dir.path());
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  dir.Write("dom.html", dom.out);
  const RunResult read = RunProgram("python3", {"-c", kReadPage, dir.File("dom.html")}, "/");
  ASSERT_EQ(read.exit_code, 0) << read.err;
  Rows items = SplitLines(read.out);
  // 30 bars, 2 table rows and the count of loading elements, in the order kReadPage prints them.
  // The fixed size also permits the indexes below.
  ASSERT_EQ(items.size(), 30u + 2u + 1u);
  EXPECT_EQ(items[28], "day|" + yesterday_day + ": 30 minutes|120");
  // Bars are scaled to the tallest, which is 120 high: 5 of 30 minutes give 120 * 5 / 30 = 20.
  EXPECT_EQ(items[29], "day|" + today_day + ": 5 minutes|20");
  // The other 28 days still have a bar, of height 0. Comparing with "|0" and not "0" keeps a
  // height such as 120 from passing.
  for (size_t i = 0; i < 28; ++i) EXPECT_EQ(items[i].substr(items[i].size() - 2), "|0") << items[i];
  // Two sessions and not three: the one of 40 days ago is outside the page's range.
  EXPECT_EQ(items[30], "node|1:1/1|2|0|0|" + today_day + " 00:00:30");
  EXPECT_EQ(items[31], "node|2:2/<b>|1|0|0|" + yesterday_day + " 00:10:00");
  // The page has no scripts, linked styles, images or frames, so it can be opened from disk
  // without fetching anything.
  EXPECT_EQ(items[32], "loads|0");
}

// The man page's example queries, as a shell runs them: the lines of its example block
// that follow "sqlite3 KVRTHIST.DB", with groff's escapes undone.
std::vector<std::string> ManualQueries() {
  // The text comes from the source tree, so editing the examples in the manual changes what the
  // test below runs.
  const std::string page = ReadFileBytes(KAVRINT_SOURCE_DIR "/docs/kavrint.1");
  std::vector<std::string> commands;
  for (const std::string& line : SplitLines(page)) {
    if (line.rfind("sqlite3 KVRTHIST.DB", 0) == 0) {
      commands.push_back(line);
    } else if (!commands.empty() && line.rfind("  ", 0) == 0 && commands.back().back() != '"') {
      // Indented lines belong to the command until it ends in a double quote, which closes the
      // shell's argument. The line break is kept, as it would be in a pasted command.
      commands.back() += "\n" + line;
    }
  }
  for (std::string& c : commands) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"\\(aq", "'"}, {"\\-", "-"}}) {
      // Replaces until none is left; this ends because neither replacement contains the escape it
      // stands for.
      for (size_t at; (at = c.find(from)) != std::string::npos;) c.replace(at, from.size(), to);
    }
  }
  return commands;
}

TEST(HistoryE2eTest, TheManualPagesQueriesGiveWhatTheySay) {
  if (RunProgram("sh", {"-c", "command -v sqlite3"}, "/").exit_code != 0) {
    GTEST_SKIP() << "sqlite3 is not installed";
  }
  const std::time_t now = std::time(nullptr);
  // Stamps are counted back from now because the queries themselves select by the current date.
  auto stamp = [&](int days_back) {
    const std::time_t then = now - days_back * 86400;
    std::tm tm{};
    localtime_r(&then, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%d %b 12:00:00", &tm);
    return std::string(text);
  };
  TempDir dir;
  dir.Write("bink.log", Seconds(stamp(40), 300, "2:2/2") + Seconds(stamp(0), 600, "1:1/1") +
                            Binkd(stamp(0), 7, "call to 1:1/1@fidonet") +
                            Binkd(stamp(0), 7, "connection to 1:1/1@fidonet failed: refused"));
  ASSERT_EQ(RunKavrint({"LOG=bink.log", "-HIST"}, dir.path()).exit_code, 0);
  const std::vector<std::string> queries = ManualQueries();
  // The checks below go by position, so a query added to the manual or moved there needs its
  // result changed here.
  ASSERT_EQ(queries.size(), 3u);
  std::vector<std::string> out;
  for (const std::string& query : queries) {
    // The queries name KVRTHIST.DB without a path and so must run in the directory that holds it.
    const RunResult run = RunProgram("sh", {"-c", query}, dir.path());
    EXPECT_EQ(run.exit_code, 0) << query << ": " << run.err;
    out.push_back(run.out);
  }
  EXPECT_EQ(out[0], "1:1/1|1|10\n");         // this month: sessions and minutes
  EXPECT_EQ(out[1], "1:1/1|1\n");            // failed calls this week
  // Compares the node and its separator alone, since what follows depends on the day the test
  // runs.
  EXPECT_EQ(out[2].substr(0, 6), "2:2/2|");  // not seen for 30 days
}

}  // namespace
}  // namespace kavrint::testing
