// A damaged KVRTSEEN.TXT never counts a session twice or drops one: every mutant of a
// record either ends the -NEW run with 2 before anything changes, or gives exactly the
// statistics of a run over the undamaged record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/read_record.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

std::string Session(int i) {
  return "* 21 Dec 02:" + std::to_string(10 + i) +
         ":41 BINK Seconds: " + std::to_string(60 + i) + "  System: 1:" + std::to_string(100 + i) +
         "/1\r\n";
}
std::string BinkdLine(int pid, const std::string& time, const std::string& text) {
  return "+ 21 Dec " + time + " [" + std::to_string(pid) + "] " + text + "\n";
}
std::string Start(int pid, const std::string& time) {
  return BinkdLine(pid, time, "outgoing session with f52.n5020.z2.example.net:24554 [192.0.2.7]");
}
std::string Done(int pid, const std::string& time) {
  return BinkdLine(pid, time, "done (to 2:5020/52@fidonet, OK, S/R: 1/0 (1234/0 bytes))");
}

const std::vector<std::string> kRun = {"LOG=bink.log,binkd.log", "-NEW"};

// Every mutant of `record` the test tries.
std::vector<std::string> Mutants(const std::string& record) {
  std::vector<std::string> mutants;
  for (size_t cut = 0; cut < record.size(); cut += 3) mutants.push_back(record.substr(0, cut));
  for (size_t at = 0; at < record.size(); ++at) {
    std::string changed = record;
    char& c = changed[at];
    if (c >= '0' && c <= '9') {
      c = c == '9' ? '0' : static_cast<char>(c + 1);
    } else if ((c >= 'a' && c <= 'y') || (c >= 'A' && c <= 'Y')) {
      c = static_cast<char>(c + 1);
    } else {
      continue;
    }
    mutants.push_back(changed);
  }
  const std::vector<std::string> lines = SplitLines(record);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string removed;
    std::string repeated;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (k != i) removed += lines[k] + "\n";
      repeated += lines[k] + "\n";
      if (k == i) repeated += lines[k] + "\n";
    }
    mutants.push_back(removed);
    mutants.push_back(repeated);
    // A forged second state after this line, and bad stamps in its place.
    mutants.push_back(removed.substr(0, removed.size()) + "stats none\n");
    if (lines[i].rfind("open ", 0) == 0) {
      for (const char* stamp : {"Xyz", "32 Dec 25:99:99", "30 Feb 01:00:00"}) {
        std::string bad;
        for (size_t k = 0; k < lines.size(); ++k) {
          bad += (k == i ? lines[k].substr(0, lines[k].find(' ', 5) + 1) + stamp : lines[k]) + "\n";
        }
        mutants.push_back(bad);
      }
    }
  }
  // A whole state repeated: a forged second state of the same statistics.
  const size_t state = record.find("\nstats ");
  const size_t end = record.rfind("end ");
  if (state != std::string::npos && end != std::string::npos && end > state) {
    mutants.push_back(record.substr(0, end) + record.substr(state + 1, end - state - 1) +
                      record.substr(end));
  }
  return mutants;
}

TEST(DamagedRecordE2eTest, EveryMutantEndsWithTwoOrCountsAsTheUndamagedRecord) {
  TempDir dir;
  std::string bink;
  for (int i = 0; i < 4; ++i) bink += Session(i);
  dir.Write("bink.log", bink);
  // binkd: one session done, one still open when the first run reads the log.
  dir.Write("binkd.log", Start(100, "01:00:00") + Done(100, "01:30:00") + Start(200, "02:00:00"));
  ASSERT_EQ(RunKavrint(kRun, dir.path()).exit_code, 0);
  dir.Write("bink.log", bink + Session(5) + Session(6));
  dir.Write("binkd.log", dir.Read("binkd.log") + Done(200, "02:20:00") + Start(300, "03:00:00"));

  const std::string stats = dir.Read(kStatsFileName);
  const std::string report = dir.Read("KVRTRPT.TXT");
  const std::string record = dir.Read(kReadRecordFileName);
  ASSERT_NE(record.find("\nopen 200 21 Dec 02:00:00\n"), std::string::npos) << record;
  ASSERT_EQ(RunKavrint(kRun, dir.path()).exit_code, 0);
  const std::string undamaged = dir.Read(kStatsFileName);
  ASSERT_NE(undamaged, stats);

  int refused = 0;
  int accepted = 0;
  for (const std::string& mutant : Mutants(record)) {
    if (mutant == record) continue;
    dir.Write(kStatsFileName, stats);
    dir.Write("KVRTRPT.TXT", report);
    dir.Write(kReadRecordFileName, mutant);
    const RunResult run = RunKavrint(kRun, dir.path());
    if (run.exit_code == 2) {
      ++refused;
      EXPECT_NE(run.err.find("KVRTSEEN.TXT"), std::string::npos) << run.err;
      EXPECT_EQ(dir.Read(kStatsFileName), stats) << mutant;
      EXPECT_EQ(dir.Read("KVRTRPT.TXT"), report) << mutant;
      EXPECT_EQ(dir.Read(kReadRecordFileName), mutant);
    } else {
      ++accepted;
      ASSERT_EQ(run.exit_code, 0) << run.err << mutant;
      EXPECT_TRUE(dir.Read(kStatsFileName) == undamaged) << "counted otherwise:\n" << mutant;
    }
  }
  EXPECT_GT(refused, 100);
  std::printf("%d mutants refused, %d counted as the undamaged record\n", refused, accepted);
}

// The record of the earlier form (no end line) is still read when every line checks, so
// that an upgraded cron job goes on; a damaged one says how to start afresh.
const std::vector<std::string> kOneLog = {"LOG=bink.log", "-NEW"};

TEST(DamagedRecordE2eTest, TheEarlierFormIsReadWhenEveryLineChecks) {
  TempDir dir;
  dir.Write("bink.log", Session(1));
  ASSERT_EQ(RunKavrint(kOneLog, dir.path()).exit_code, 0);
  const std::string stats = dir.Read(kStatsFileName);
  std::string old = dir.Read(kReadRecordFileName);
  old.replace(0, 10, "KVRTSEEN 1");
  old.erase(old.rfind("end "));
  dir.Write(kReadRecordFileName, old);
  RunResult run = RunKavrint(kOneLog, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(dir.Read(kStatsFileName), stats);  // nothing new: a quiet run
  dir.Write(kReadRecordFileName, old + "open 7 24 Dec 25:99:99\n");
  run = RunKavrint(kOneLog, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("damaged file KVRTSEEN.TXT: line "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("delete it to start afresh"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kavrint::testing
