// binkd logs through the log scan: the session lines that each pairing case gives, the
// log period and its title, and logs cut into stretches read by threads.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "intake/log_scanner.h"
#include "support/binkd_lines.h"
#include "support/temp_dir.h"
#include "tally/session_tally.h"

namespace kavrint {
namespace {

using testing::BinkdLine;

// The two lines that binkd logs at the start of an outgoing session, under one process number and
// one stamp. Used with a later Done for the same process they make a whole session; used alone
// they leave one open.
std::string Out(const std::string& stamp, int process) {
  return BinkdLine(stamp, process, "call to 2:5020/52@fidonet") +
         BinkdLine(stamp, process,
                   "outgoing session with f52.n5020.z2.example.net:24554 [192.0.2.7]");
}
// The incoming counterpart of Out. The host names in both are fixed and never appear in the
// expected session lines: the address there is the one given to Done.
std::string In(const std::string& stamp, int process) {
  return BinkdLine(stamp, process, "incoming from f5.n234.z1.example.org (198.51.100.23)", '-') +
         BinkdLine(stamp, process, "incoming session with f5.n234.z1.example.org [198.51.100.23]");
}
// The closing lines of a session. The address goes into the parentheses as it stands, so the
// caller supplies the direction word too ("to 2:463/3@fidonet"), or leaves it out to test a bare
// address or "?". The result word matters only to tests that pass something other than OK.
std::string Done(const std::string& stamp, int process, const std::string& address,
                 const std::string& result = "OK") {
  return BinkdLine(stamp, process,
                   "done (" + address + ", " + result + ", S/R: 0/1 (0/3210 bytes))") +
         BinkdLine(stamp, process, "session closed, quitting...", ' ');
}

// Each test works in its own temporary directory through dir_. The scan names its files without a
// directory, so the tests rely on the base class making that directory the current one.
class BinkdScanTest : public testing::InTempDirTest {
 protected:
  // Scans the logs (named LOG0, LOG1, ... in list order); the session lines as written.
  std::string Scan(const std::vector<std::string>& logs) {
    LogList list;
    for (size_t i = 0; i < logs.size(); ++i) {
      list.entries[i] = list.paths[i] = "LOG" + std::to_string(i);
      dir_.Write(list.paths[i], logs[i]);
    }
    // The index of the last log, not a count: two logs give 1.
    list.LastLogIndex = static_cast<int>(logs.size()) - 1;
    NoProgress progress;
    // With the groups kept from the tally, the test can read the session lines back from the
    // session file straight after the scan, without running TallySessions.
    result_ = ScanLogs(list, progress, {.hand_groups_to_tally = false});
    return dir_.Read(kSessionFileName);
  }
  // Kept from the latest Scan so that a test can check the count, the data flag and the log period
  // beside the returned text; the next Scan replaces it.
  ScanResult result_;
};

// The pairing cases of a night, one row each, on the session lines they give (in the
// order written: a session that began in an earlier log comes after the later log's own).
TEST_F(BinkdScanTest, EachPairingCaseGivesItsSessionLines) {
  struct Case {
    const char* name;
    std::vector<std::string> logs;
    // The exact text expected in the session file. The direction word and the domain are gone and
    // the address is cut to 15 characters, so 1:3634/12073.456 becomes 1:3634/12073.45. An empty
    // string means that no session may be written at all.
    std::string sessions;
  };
  // The seconds are the done stamp less the start stamp of the same process. In the first row
  // process 102 runs from 03:00:10 to 03:00:30, giving 20, and leads because its done line comes
  // first. Stamps carry no year: 31 Dec 23:59:12 to 01 Jan 00:02:40 is 48 + 160 = 208, while 01
  // Jan to 31 Dec is 364 days of 86400 seconds, 31449600, with a February of 28 days.
  const Case cases[] = {
      {"interleaved outgoing and incoming sessions",
       {Out("24 Dec 03:00:00", 101) + In("24 Dec 03:00:10", 102) +
        BinkdLine("24 Dec 03:00:11", 101, "addr: 2:5020/52@fidonet") + Out("24 Dec 03:00:20", 103) +
        Done("24 Dec 03:00:30", 102, "from 1:234/5@fidonet") +
        Done("24 Dec 03:01:00", 101, "to 2:5020/52@fidonet") +
        Done("24 Dec 03:01:30", 103, "to 2:463/3@fidonet")},
       "1:234/5, 20 \r\n2:5020/52, 60 \r\n2:463/3, 70 \r\n"},
      {"a failed session counts",
       {Out("24 Dec 03:00:05", 7) +
        BinkdLine("24 Dec 03:00:35", 7, "recv: Connection reset by peer", '?') +
        Done("24 Dec 03:00:36", 7, "to 21:1/100@fsxnet", "failed")},
       "21:1/100, 31 \r\n"},
      {"a session across midnight",
       {In("30 Dec 23:58:40", 5017) + Done("31 Dec 00:03:05", 5017, "from 1:234/5@fidonet")},
       "1:234/5, 265 \r\n"},
      {"a session across New Year",
       {In("31 Dec 23:59:12", 5201) + Done("01 Jan 00:02:40", 5201, "from 1:234/5@fidonet")},
       "1:234/5, 208 \r\n"},
      {"a session killed before its done line",
       {Out("01 Jan 01:10:04", 5230) + "\n" +
        BinkdLine("01 Jan 01:12:00", 5300, "BEGIN, binkd/1.1a-112/Linux -C /etc/binkd/binkd.conf",
                  ' ') +
        Done("01 Jan 01:20:00", 5301, "to 2:5020/52@fidonet")},
       ""},
      {"a done line whose start is in the previous log",
       {In("30 Dec 23:00:00", 1) + Out("31 Dec 21:59:51", 5120) +
            Done("30 Dec 23:00:09", 1, "from 1:234/5"),
        Done("31 Dec 22:00:21", 5120, "to 2:5030/1957@fidonet") + Out("31 Dec 22:05:00", 2) +
            Done("31 Dec 22:05:04", 2, "to 1:1/1")},
       "1:234/5, 9 \r\n1:1/1, 4 \r\n2:5030/1957, 30 \r\n"},
      {"? addresses count nothing",
       {In("01 Jan 01:45:20", 5322) + Done("01 Jan 01:45:50", 5322, "?", "failed") +
        In("01 Jan 01:46:20", 5323) + Done("01 Jan 01:46:50", 5323, "from ?", "failed")},
       ""},
      {"points and domains",
       {Out("24 Dec 03:00:00", 1) + Done("24 Dec 03:00:01", 1, "to 2:463/3.1@fidonet") +
        Out("24 Dec 03:00:00", 2) + Done("24 Dec 03:00:02", 2, "to 21:1/100@fsxnet") +
        In("24 Dec 03:00:00", 3) + Done("24 Dec 03:00:03", 3, "2:463/3@fidonet") +
        Out("24 Dec 03:00:00", 4) + Done("24 Dec 03:00:04", 4, "to 1:3634/12073.456@fidonet")},
       "2:463/3.1, 1 \r\n21:1/100, 2 \r\n2:463/3, 3 \r\n1:3634/12073.45, 4 \r\n"},
      {"a done line with no start", {Done("24 Dec 03:00:06", 4711, "to 2:5020/52@fidonet")}, ""},
      {"excluded nodes",
       {Out("24 Dec 03:00:00", 1) + Done("24 Dec 03:00:01", 1, "to 0/0") +
        Out("24 Dec 03:00:00", 2) + Done("24 Dec 03:00:02", 2, "to 1:0/0@fidonet") +
        In("24 Dec 03:00:00", 3) + Done("24 Dec 03:00:03", 3, "from BBS")},
       ""},
      {"a new start replaces the open one",
       {Out("24 Dec 03:00:00", 9) + Out("24 Dec 03:00:50", 9) +
        Done("24 Dec 03:01:00", 9, "to 1:2/3")},
       "1:2/3, 10 \r\n"},
      {"seconds past six digits",
       {Out("01 Jan 00:00:00", 9) + Done("31 Dec 00:00:00", 9, "to 1:2/3")},
       "1:2/3, 31449600 \r\n"},
      {"a binkd line is read as one only",
       {BinkdLine("21 Dec 02:04:35", 1, "Seconds: 35  System: 1:234/5") +
        BinkdLine("21 Dec 02:04:35", 1, "BINK begin, BinkleyTerm Ver. 2.60")},
       ""},
      {"BinkleyTerm lines beside binkd lines",
       {"* 21 Dec 02:04:35 BINK Seconds: 35  Tariff: 1  Fee: 0  RFee: 0  System: 1:234/5\r\n" +
        Out("24 Dec 03:00:00", 1) +
        "* 21 Dec 02:14:35.01 BINK Seconds: 40  Tariff: 1  Fee: 0  RFee: 0  System: 1:2/3\r\n" +
        Done("24 Dec 03:00:05", 1, "to 2:463/3@fidonet")},
       "1:234/5, 35 \r\n1:2/3, 40 \r\n2:463/3, 5 \r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.logs), c.sessions) << c.name;
    // Every session line ends in one newline, so counting newlines in the expected text gives the
    // expected number of sessions.
    EXPECT_EQ(result_.SessionCount, std::count(c.sessions.begin(), c.sessions.end(), '\n'))
        << c.name;
    EXPECT_EQ(result_.DataFound(), !c.sessions.empty()) << c.name;
  }
}

TEST_F(BinkdScanTest, LogPeriodFromBinkdLinesWhereNoBeginOrEndGaveIt) {
  // The first and last stamped lines belong to no session, and blank lines surround them. The
  // expected period therefore shows that any binkd line can set its ends, not just session lines:
  // it starts at 23:00:02, an hour before the only session.
  const std::string binkd = "\n" +
                            BinkdLine("30 Dec 23:00:02", 4999, "BEGIN, binkd/1.1a-112/Linux", ' ') +
                            In("31 Dec 00:00:00", 5) + Done("31 Dec 00:00:09", 5, "from 1:2/3") +
                            BinkdLine("31 Dec 00:10:00", 4999, "servmgr started", ' ') + "\n";
  const std::string begin = "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n";
  const std::string end = "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n";
  struct Case {
    std::vector<std::string> logs;
    const char* start;
    const char* finish;
    // True as soon as either end of the period was taken from a binkd line, even if BINK begin or
    // BINK end gave the other.
    bool mailer;
  };
  // Each end is settled by itself and BinkleyTerm lines win whatever the order of the logs. The
  // ends are not checked against each other: binkd followed by a lone BINK end gives a start of 30
  // Dec and a finish of 21 Dec. A log with neither kind of line leaves both empty.
  const Case cases[] = {
      {{binkd}, "30 Dec 23:00:02", "31 Dec 00:10:00", true},
      {{begin + end, binkd}, "21 Dec 01:58:12", "21 Dec 06:00:00", false},
      {{binkd, begin + end}, "21 Dec 01:58:12", "21 Dec 06:00:00", false},
      {{begin, binkd}, "21 Dec 01:58:12", "31 Dec 00:10:00", true},
      {{binkd, end}, "30 Dec 23:00:02", "21 Dec 06:00:00", true},
      {{begin + end}, "21 Dec 01:58:12", "21 Dec 06:00:00", false},
      {{"x\r\n"}, "", "", false},
  };
  for (const Case& c : cases) {
    Scan(c.logs);
    EXPECT_EQ(result_.LogPeriodStart, c.start);
    EXPECT_EQ(result_.LogPeriodEnd, c.finish);
    EXPECT_EQ(result_.MailerLogPeriod, c.mailer) << c.start << " " << c.finish;
  }
}

// The scan on this thread's processors, or on one alone (then the log is read as one
// stream), with the tally after it.
struct ScanFiles {
  int64_t count = 0;
  std::string start, end, sessions, tally;
  // Compares the count, both ends of the period and the full bytes of both files. As the contents
  // are held in strings, a second run that overwrites the files leaves the first result intact.
  bool operator==(const ScanFiles&) const = default;
};
// Runs a scan and its tally in the current directory and returns what they produced. The processor
// limit covers the scan alone; it is lifted before the tally, so both kinds of run tally under the
// same conditions.
ScanFiles ScanAndTally(const std::string& path, bool one_processor,
                       const ScanSettings& settings = {}) {
  cpu_set_t old_set;
  EXPECT_EQ(sched_getaffinity(0, sizeof old_set, &old_set), 0);
  if (one_processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor that the thread may already use. A fixed number such as 0 might
    // lie outside the allowed set, and sched_setaffinity would then fail.
    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &old_set)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  }
  LogList list;
  list.entries[0] = list.paths[0] = path;
  list.LastLogIndex = 0;
  NoProgress progress;
  ScanResult scan = ScanLogs(list, progress, settings);
  // Must be checked while the limit still holds; it proves that the run really was the
  // single-stream one that the comparisons need.
  if (one_processor) {
    EXPECT_EQ(ScanThreadCount(), 1u);
  }
  // Without this the thread would stay on one processor, and later runs and tests would no longer
  // cut the log into stretches.
  EXPECT_EQ(sched_setaffinity(0, sizeof old_set, &old_set), 0);
  ScanFiles files{scan.SessionCount, scan.LogPeriodStart, scan.LogPeriodEnd, "", ""};
  TallySessions(scan.SessionCount, progress, scan.sessions);
  files.sessions = testing::ReadFileBytes(kSessionFileName);
  files.tally = testing::ReadFileBytes("KVRT.$$O");
  return files;
}

// A log large enough to be cut into stretches, with sessions open across every cut: the
// files are those of one stream read on one processor.
TEST_F(BinkdScanTest, StretchesGiveTheFilesOfOneStream) {
  // On one processor both runs would read a single stream and the comparison would prove nothing.
  if (ScanThreadCount() < 2) GTEST_SKIP() << "one processor: no stretches";
  std::string log = "\n" + BinkdLine("01 Jan 00:00:00", 1, "BEGIN, binkd/1.1a-112/Linux", ' ');
  int process = 10;
  for (int second = 0; log.size() < (size_t{10} << 20); second += 7) {
    // Sessions of up to a day, several open at once, their lines interleaved.
    const int day = second / 86400 % 28 + 1;
    // Hours run from 10 to 23, minutes and seconds from 10 to 59, so only the day needs a padding
    // zero. The stamps sometimes step back: second 49 gives 10:10:59 and second 56 gives 10:10:16.
    // Both runs have to treat such pairs alike.
    const std::string stamp = (day < 10 ? "0" : "") + std::to_string(day) + " Mar " +
                              std::to_string(10 + second / 3600 % 14) + ":" +
                              std::to_string(10 + second / 60 % 50) + ":" +
                              std::to_string(10 + second % 50);
    // Each round opens one session and closes the one opened three rounds before, so process 10 is
    // done in the round that starts 13. Wherever a cut falls, some start lies before it and its
    // done line after it. The first three done lines, for 7, 8 and 9, have no start.
    log += (process % 2 == 0 ? Out(stamp, process) : In(stamp, process));
    log += BinkdLine(stamp, process - 1, "rcvd: 0000fe35.pkt (32104, 121.60 CPS, 1:234/5@fidonet)");
    // In the round of process 97 the done line of 94 is left out. Process numbers are not reused
    // here, so that session stays open to the end of the log.
    if (process % 97 != 0) {  // now and then one is never done
      log += Done(stamp, process - 3,
                  "to " + std::to_string(process % 5 + 1) + ":234/" + std::to_string(process % 37) +
                      "@fidonet");
    }
    ++process;
  }
  dir_.Write("binkd.log", log);
  const ScanFiles stretches = ScanAndTally("binkd.log", false);
  const ScanFiles stream = ScanAndTally("binkd.log", true);
  // Two empty results would also be equal, so a minimum count shows that the comparison had real
  // sessions to work on.
  EXPECT_GT(stretches.count, 20000);
  EXPECT_TRUE(stretches == stream);
}

// Threads that came free split the unread rest of slower stretches, again and again
// (small blocks keep every stretch long under way): BinkleyTerm and binkd lines, with
// binkd sessions open across every cut, give the files of one stream.
TEST_F(BinkdScanTest, SplitStretchesGiveTheFilesOfOneStream) {
  if (ScanThreadCount() < 2) GTEST_SKIP() << "one processor: no stretches";
  std::string log;
  for (int i = 0; log.size() < (size_t{12} << 20); ++i) {
    const std::string stamp = "0" + std::to_string(i / 86400 % 9 + 1) + " Mar " +
                              std::to_string(10 + i / 3600 % 14) + ":" +
                              std::to_string(10 + i / 60 % 50) + ":" + std::to_string(10 + i % 50);
    // Process numbers come round again after 400 rounds, long after their earlier session was
    // closed.
    log += Out(stamp, 100 + i % 400);
    log += "* 21 Dec 20:05:09 BINK Seconds: " + std::to_string(i % 900) +
           "  Tariff: 0  Fee: 0  RFee: 0  System: 2:" + std::to_string(i % 70) + "/1\r\n";
    // Adding 397 modulo 400 means three rounds back without going negative: round 3 closes process
    // 100, which round 0 opened. Rounds 0 to 2 close 497 to 499, which have not started yet.
    log += Done(stamp, 100 + (i + 397) % 400, "to 1:234/" + std::to_string(i % 53) + "@fidonet");
  }
  // The same with zero bytes in lines now and then, and a byte 26 two thirds in.
  std::string damaged = log;
  // Bytes are overwritten, not inserted, so the length stays the same. The odd step moves the hits
  // to different places in the lines.
  for (size_t at = 1000; at < damaged.size(); at += 70001) damaged[at] = '\0';
  damaged[damaged.size() * 2 / 3] = '\x1a';
  for (const std::string* text : {&log, &damaged}) {
    dir_.Write("mixed.log", *text);
    // Each text gets its own reference, read with the default settings. The split runs use
    // 512-byte blocks, so equality also shows that block size does not alter the result.
    const ScanFiles stream = ScanAndTally("mixed.log", true);
    // A least size of 1 lets even tiny remainders be split, while 65536 stops the splitting much
    // earlier; the files must not depend on which is used.
    for (uint64_t least : {uint64_t{1}, uint64_t{1} << 16}) {
      const ScanFiles split =
          ScanAndTally("mixed.log", false, {.block_size = 512, .least_to_split = least});
      EXPECT_GT(split.count, 30000);
      EXPECT_TRUE(split == stream) << least << (text == &log ? " whole" : " damaged");
    }
  }
}

}  // namespace
}  // namespace kavrint
