// binkd's clock on the built program: each stamp's year from the log's modification
// time, the two stamps of a session read as local time in TZ, never a negative session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "support/binkd_lines.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

// One session of process `process` from `start` to `done`, ended for `node`.
std::string Session(const std::string& start, const std::string& done, const std::string& node,
                    int process = 4711) {
  // Both lines carry the same process number. Every case leaves it at 4711, so successive sessions
  // in one log differ only by their place in it: each start is followed by its own done line. The
  // "@fidonet" added here is not part of the node names a case expects.
  return BinkdLine(start, process, "outgoing session with node.example.net:24554 [192.0.2.7]") +
         BinkdLine(done, process, "done (to " + node + "@fidonet, OK, S/R: 1/0 (1234/0 bytes))");
}

// Lines of no session, as binkd writes between them: about `bytes` of them.
std::string Filler(const std::string& stamp, size_t bytes) {
  // Process 99 appears in no session of the cases, so these lines cannot be taken for part of one.
  const std::string line = BinkdLine(stamp, 99, "idle, waiting for a call ...............", ' ');
  std::string out;
  // Whole lines are appended until the size is reached, so the text can run past `bytes` by less
  // than one line; the extra room avoids a reallocation.
  out.reserve(bytes + line.size());
  while (out.size() < bytes) out += line;
  return out;
}

struct Case {
  const char* name;
  const char* tz;
  std::string log;
  // The stamps in `log` name no year, so this time alone settles which one they belong to.
  const char* written;  // the log's modification time, "YYYY-MM-DD HH:MM:SS" UTC
  // Compared as a whole map: a node missing or one too many fails the case, and a session that
  // counts 0 must still be listed.
  std::map<std::string, int> seconds;  // each node's
};

// timegm reads the fields as UTC whatever TZ holds. mktime would shift the result by the zone that
// the previous case left set.
time_t UtcTime(const char* text) {
  struct tm tm = {};
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has one to
  // return.
  EXPECT_NE(strptime(text, "%Y-%m-%d %H:%M:%S", &tm), nullptr) << text;
  return timegm(&tm);
}

std::map<std::string, int> NodeSeconds(const std::string& stats) {
  std::map<std::string, int> out;
  for (const StatRecord& r : DecodeStatsFile(stats).records) {
    std::string node(r.NodeText());
    // For a text of blanks only, npos + 1 wraps to 0 and the whole string goes.
    node.erase(node.find_last_not_of(' ') + 1);  // stored padded with blanks
    // Adding a half rounds to the nearest second. 208 seconds are 3.4666... minutes, which a float
    // holds inexactly, so plain truncation could give 207. A second record for the same node would
    // replace the first, not add to it.
    out[node] = static_cast<int>(r.TotalMinutes * 60.0f + 0.5f);
  }
  return out;
}

std::vector<Case> Cases() {
  const char* berlin = "Europe/Berlin";
  const char* new_york = "America/New_York";
  // In autumn 02:59:30 to 02:00:30 is 60 seconds, as the clock goes back at 03:00; 01:59:00 to
  // 03:01:00 is 62 minutes on the clock plus the repeated hour, 7320 seconds. In spring 02:30:00
  // does not exist and is expected to count on from winter time: 31 minutes after 01:59:00, 1860
  // seconds.
  return {
      {"Berlin, the end of summer time: the repeated hour", berlin,
       Session("25 Oct 02:59:30", "25 Oct 02:00:30", "1:1/1") +
           Session("25 Oct 01:59:00", "25 Oct 03:01:00", "1:1/2"),
       "2026-11-30 12:00:00", {{"1:1/1", 60}, {"1:1/2", 7320}}},
      {"Berlin, the start of summer time: the skipped hour", berlin,
       Session("29 Mar 01:59:30", "29 Mar 03:00:30", "1:1/1") +
           Session("29 Mar 01:59:00", "29 Mar 02:30:00", "1:1/2"),
       "2026-04-01 12:00:00", {{"1:1/1", 60}, {"1:1/2", 1860}}},
      {"Berlin, the year counts: 25 Oct 2027 is no change, 31 Oct is", berlin,
       Session("25 Oct 02:59:30", "25 Oct 02:00:30", "1:1/1") +
           Session("31 Oct 02:59:30", "31 Oct 02:00:30", "1:1/2"),
       "2027-11-30 12:00:00", {{"1:1/1", 0}, {"1:1/2", 60}}},
      {"Berlin, written in January: October and December of the year before", berlin,
       Session("25 Oct 02:59:30", "25 Oct 02:00:30", "1:1/1") +
           Session("24 Dec 03:00:01", "24 Dec 03:00:06", "1:1/2"),
       "2027-01-02 12:00:00", {{"1:1/1", 60}, {"1:1/2", 5}}},
      {"Berlin, across New Year, the last stamp in January", berlin,
       Session("25 Oct 02:59:30", "25 Oct 02:00:30", "1:1/1") +
           Session("31 Dec 23:59:12", "01 Jan 00:02:40", "1:1/2"),
       "2027-01-02 12:00:00", {{"1:1/1", 60}, {"1:1/2", 208}}},
      {"Berlin, a log of many stretches from October to January", berlin,
       Session("25 Oct 02:59:30", "25 Oct 02:00:30", "1:1/1") + Filler("26 Oct 10:00:00", 6 << 20) +
           Session("24 Dec 03:00:01", "24 Dec 03:00:06", "1:1/2") +
           Filler("24 Dec 10:00:00", 6 << 20) +
           Session("31 Dec 23:59:12", "01 Jan 00:02:40", "1:1/3") +
           Filler("01 Jan 10:00:00", 6 << 20) + Session("02 Jan 10:00:00", "02 Jan 10:00:09", "1:1/4"),
       "2027-01-02 12:00:00", {{"1:1/1", 60}, {"1:1/2", 5}, {"1:1/3", 208}, {"1:1/4", 9}}},
      {"29 Feb in a leap year", berlin,
       Session("28 Feb 23:59:00", "29 Feb 00:01:00", "1:1/1") +
           Session("28 Feb 23:59:00", "01 Mar 00:01:00", "1:1/2"),
       "2028-03-10 12:00:00", {{"1:1/1", 120}, {"1:1/2", 86400 + 120}}},
      {"a common year: no 29 Feb", berlin,
       Session("28 Feb 23:59:00", "01 Mar 00:01:00", "1:1/1") +
           Session("29 Feb 10:00:00", "29 Feb 10:01:00", "1:1/2"),
       "2027-03-10 12:00:00", {{"1:1/1", 120}, {"1:1/2", 0}}},
      {"no real date or time: 30 Feb, 25:61:00", berlin,
       Session("30 Feb 10:00:00", "30 Feb 10:01:00", "1:1/1") +
           Session("24 Dec 23:59:00", "24 Dec 25:61:00", "1:1/2") +
           Session("24 Dec 10:00:00", "24 Dec 10:00:30", "1:1/3"),
       "2027-12-30 12:00:00", {{"1:1/1", 0}, {"1:1/2", 0}, {"1:1/3", 30}}},
      {"the clock set back within a session counts 0", berlin,
       Session("24 Dec 03:00:10", "24 Dec 03:00:05", "1:1/1") +
           Session("24 Dec 04:00:00", "24 Dec 04:00:30", "1:1/2"),
       "2026-12-30 12:00:00", {{"1:1/1", 0}, {"1:1/2", 30}}},
      {"New York, the end of summer time", new_york,
       Session("01 Nov 01:59:30", "01 Nov 01:00:30", "1:1/1") +
           Session("01 Nov 01:10:00", "01 Nov 01:20:00", "1:1/2") +
           Session("01 Nov 00:59:00", "01 Nov 02:01:00", "1:1/3"),
       "2026-11-30 12:00:00", {{"1:1/1", 60}, {"1:1/2", 600}, {"1:1/3", 7320}}},
      {"New York, the start of summer time", new_york,
       Session("08 Mar 01:59:30", "08 Mar 03:00:30", "1:1/1") +
           Session("08 Mar 01:59:00", "08 Mar 02:30:00", "1:1/2"),
       "2026-03-20 12:00:00", {{"1:1/1", 60}, {"1:1/2", 1860}}},
      {"New York, across New Year", new_york,
       Session("31 Dec 23:59:12", "01 Jan 00:02:40", "1:1/1"), "2027-01-01 12:00:00",
       {{"1:1/1", 208}}},
      {"binkd 0.9's start line", berlin,
       BinkdLine("24 Dec 03:00:00", 12, "session with node.example.net (192.0.2.7)") +
           BinkdLine("24 Dec 03:00:42", 12, "done (1:1/1@fidonet, OK, S/R: 0/0 (0/0 bytes))"),
       "2026-12-30 12:00:00", {{"1:1/1", 42}}},
  };
}

// The test changes TZ in its own process. Restoring it in TearDown also covers a failed ASSERT,
// which leaves the test body early.
class BinkdClockE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Unset and empty are kept apart: an unset TZ means the system's default zone, an empty one
    // does not.
    had_tz_ = tz != nullptr;
    // Copied, since a later setenv may invalidate the pointer getenv returned.
    if (had_tz_) old_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps the zone it last read, so it has to be told to read TZ again.
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(BinkdClockE2eTest, EachSessionCountsItsTrueLengthInTheRunsZone) {
  for (const Case& c : Cases()) {
    // A fresh directory for each case, so that no statistics carry over from the one before.
    TempDir dir;
    dir.Write("bink.log", "\n" + c.log);
    // Access time first, modification time second. They are set after the log is written, because
    // writing would move the modification time to the present.
    const struct timespec times[2] = {{UtcTime(c.written), 0}, {UtcTime(c.written), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() + "/bink.log").c_str(), times, 0), 0);
    setenv("TZ", c.tz, 1);
    const RunResult run = RunKavrint({"LOG=bink.log"}, dir.path());
    // A failed run ends the whole test, as there may be no statistics to read; wrong seconds only
    // mark the case, and the loop goes on.
    ASSERT_EQ(run.exit_code, 0) << c.name << ": " << run.err;
    EXPECT_EQ(NodeSeconds(dir.Read("KVRTSTAT.DAT")), c.seconds) << c.name;
  }
}

}  // namespace
}  // namespace kavrint::testing
