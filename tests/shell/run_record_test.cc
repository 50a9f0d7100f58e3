#include "shell/run_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

class RunRecordTest : public testing::InTempDirTest {
 protected:
  static ReadState State(const std::string& stats, uint64_t offset) {
    ReadState state;
    state.stats = StampOfStats(stats);
    state.marks.push_back(LogMark{"/var/log/bink.log", {1, 2}, offset, 3, false});
    return state;
  }
  void WriteRecord(std::vector<ReadState> states) {
    ReadRecord record;
    record.states = std::move(states);
    dir_.Write(kReadRecordFileName, EncodeReadRecord(record));
  }
  std::vector<ReadState> Record() { return LoadReadRecord().states; }
};

// The run's record names the old statistics and the new ones until the new ones are in
// place; a run that leaves the statistics as they were names them once.
TEST_F(RunRecordTest, TwoStatesUntilSettled) {
  WriteStats("old");
  WriteRecord({State("older", 10), State("old", 20)});
  RunRecord run(true);
  EXPECT_EQ(run.stats_before(), StampOfStats("old"));
  {
    FileCommit commit;
    run.Write(commit.Stage(kReadRecordFileName), StampOfStats("new"));
    commit.Commit();
  }
  std::vector<ReadState> states = Record();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], State("old", 20));
  EXPECT_EQ(states[1].stats, StampOfStats("new"));
  EXPECT_EQ(states[1].marks, State("old", 20).marks);  // the tracker read nothing here
  run.Settle();
  states = Record();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].stats, StampOfStats("new"));

  RunRecord unchanged(false);
  FileCommit commit;
  unchanged.Write(commit.Stage(kReadRecordFileName), unchanged.stats_before());
  commit.Commit();
  unchanged.Settle();
  EXPECT_EQ(Record().size(), 1u);
}

// Statistics that no state names (changed by hand) take the newest state.
TEST_F(RunRecordTest, StatisticsChangedByHandTakeTheNewestState) {
  WriteStats("edited");
  WriteRecord({State("a", 10), State("b", 20)});
  RunRecord run(true);
  FileCommit commit;
  run.Write(commit.Stage(kReadRecordFileName), StampOfStats("after"));
  commit.Commit();
  const std::vector<ReadState> states = Record();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], State("edited", 20));
}

// Around the deletion screen: before it the state that belongs with the statistics alone
// (a run killed before its statistics were in place left two), after it that state
// stamped with the statistics as packing left them.
TEST_F(RunRecordTest, TheDeletionScreenKeepsTheStateOfItsStatistics) {
  WriteStats("old");
  WriteRecord({State("old", 20), State("new", 30)});
  SettleReadRecordBeforeEditing();
  EXPECT_EQ(Record(), (std::vector<ReadState>{State("old", 20)}));
  WriteStats("packed");
  RestampReadRecordAfterEditing();
  EXPECT_EQ(Record(), (std::vector<ReadState>{State("packed", 20)}));
}

TEST_F(RunRecordTest, NoRecordIsMadeAroundTheDeletionScreen) {
  WriteStats("old");
  SettleReadRecordBeforeEditing();
  RestampReadRecordAfterEditing();
  EXPECT_FALSE(dir_.Exists(kReadRecordFileName));
}

TEST_F(RunRecordTest, TheStatisticsAsFound) {
  EXPECT_FALSE(ReadStatsIfThere().has_value());
  WriteStats("");
  EXPECT_EQ(ReadStatsIfThere(), std::string());
  std::remove("KVRTSTAT.DAT");
  struct Case {
    std::function<void()> make;
    const char* message;
  };
  const Case cases[] = {
      {[] { ASSERT_EQ(mkdir("KVRTSTAT.DAT", 0755), 0); },
       "cannot open file KVRTSTAT.DAT: Is a directory"},
      {[] { ASSERT_EQ(mkfifo("KVRTSTAT.DAT", 0644), 0); },
       "cannot open file KVRTSTAT.DAT: not a regular file"},  // and no wait for a writer
  };
  for (const Case& c : cases) {
    c.make();
    try {
      ReadStatsIfThere();
      ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    std::filesystem::remove("KVRTSTAT.DAT");
  }
}

}  // namespace
}  // namespace kavrint
