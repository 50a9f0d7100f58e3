/*
 * Checks how the command line is turned into a list of logs and a set of switches, and which names
 * count as existing files. MakeCommandTail joins the arguments into one tail, and the parsers
 * search that tail as text, so a switch or LOG= is found even inside another word. List items are
 * then cut off at commas by walking a position through the text. The file tests use a real
 * directory with links, a subdirectory and a hidden file.
 */
#include "intake/run_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "intake/file_exists.h"
#include "shell/app.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

TEST(NextListItemTest, WalksAListAndStopsAtItsEnd) {
  // The position counts from 1 and each call leaves it behind the comma it stopped at. In "A,,B"
  // it goes from 1 to 3, 4 and 5; 5 is past the end, where further calls give an empty item.
  int pos = 1;
  EXPECT_EQ(NextListItem(pos, "A,,B", ","), "A");
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(NextListItem(pos, "A,,B", ","), "");
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(NextListItem(pos, "A,,B", ","), "B");
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(NextListItem(pos, "A,,B", ","), "");
  pos = 1;
  EXPECT_EQ(NextListItem(pos, "", ","), "");
}

TEST(LogListTest, SplitsTheListAfterLogEquals) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> entries;  // entries 0.. (the rest empty)
    int last;
  };
  std::string twenty = "LOG=";
  for (int i = 1; i <= 20; ++i) twenty += (i > 1 ? "," : "") + std::string("L") + std::to_string(i);
  // An empty item between commas keeps its place, but a comma at the very end opens no new entry.
  // The list ends at the next argument, so "LOG=" followed by "A.LOG" stays empty. The first LOG=
  // wins, even inside "xLOG=Q.LOG". Of twenty logs the first 14 are kept, with last index 13.
  const Case cases[] = {
      {{"LOG=A.LOG,B"}, {"A.LOG", "B"}, 1},
      {{"log=a.log"}, {"A.LOG"}, 0},
      {{"LOG=A.LOG,,B.LOG"}, {"A.LOG", "", "B.LOG"}, 2},
      {{"LOG=A.LOG,"}, {"A.LOG"}, 0},
      {{"LOG=,A.LOG"}, {"", "A.LOG"}, 1},
      {{"LOG="}, {""}, 0},
      {{"LOG=", "A.LOG"}, {""}, 0},
      {{"-KTF", "xLOG=Q.LOG", "LOG=R.LOG"}, {"Q.LOG"}, 0},
      {{twenty},
       {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11", "L12", "L13", "L14"},
       13},
  };
  for (const Case& c : cases) {
    LogList logs;
    ParseLogList(MakeCommandTail(c.args), logs);
    // Going through the whole array also proves that the entries behind the last one stay empty.
    for (size_t i = 0; i < kLogListSize; ++i) {
      std::string want = i < c.entries.size() ? c.entries[i] : "";
      EXPECT_EQ(logs.entries[i], want) << "entry " << i << " of " << c.args[0];
    }
    EXPECT_EQ(logs.LastLogIndex, c.last) << c.args[0];
  }
}

TEST(LogListTest, KeepsTheTypedCaseForOpening) {
  LogList logs;
  ParseLogList(MakeCommandTail({"log=/var/log/Bink.log,old.Log"}), logs);
  EXPECT_EQ(logs.entries[0], "/VAR/LOG/BINK.LOG");
  // Entries are in capitals, but the path keeps its letters, because a case-sensitive file system
  // would not open the capital form.
  EXPECT_EQ(logs.paths[0], "/var/log/Bink.log");
  EXPECT_EQ(logs.entries[1], "OLD.LOG");
  EXPECT_EQ(logs.paths[1], "old.Log");
}

TEST(RunSwitchesTest, AreSubstringsAnywhereInTheTail) {
  struct Case {
    std::vector<std::string> args;
    bool show_period, plain, keep;
    bool only_new = false;
  };
  // A log named BINK-XT.LOG or BINK-NEW.LOG sets the switch as well, and small letters count like
  // capitals.
  const Case cases[] = {
      {{"LOG=A.LOG"}, true, false, false},
      {{"LOG=A.LOG", "-XT"}, false, false, false},
      {{"LOG=C:\\BINK-XT.LOG"}, false, false, false},
      {{"log=a.log", "-nha", "-ktf"}, true, true, true},
      {{"LOG=A.LOG", "-new"}, true, false, false, true},
      {{"LOG=BINK-NEW.LOG"}, true, false, false, true},
  };
  for (const Case& c : cases) {
    RunOptions options;
    ReadRunSwitches(MakeCommandTail(c.args), options);
    EXPECT_EQ(options.ShowLogPeriod, c.show_period);
    EXPECT_EQ(options.PlainBoxChars, c.plain);
    EXPECT_EQ(options.KeepWorkFiles, c.keep);
    EXPECT_EQ(options.CountOnlyNew, c.only_new);
  }
}

TEST(FileExistsTest, RegularFilesLinksAndGlobs) {
  kavrint::testing::TempDir dir;
  dir.Write("BINK.LOG", "x");
  dir.Write(".hidden", "x");
  ASSERT_EQ(mkdir(dir.File("ADIR").c_str(), 0755), 0);
  // The link target is relative, so it is looked up in the link's own directory.
  ASSERT_EQ(symlink("BINK.LOG", dir.File("LINK.LOG").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.File("DANGLING").c_str()), 0);
  struct Case {
    std::string name;
    bool exists;
  };
  // A link counts by what it leads to, and a directory does not count, so "A*" finds nothing
  // although ADIR matches. As in a shell, a wildcard does not match a leading dot: "*hidden" fails
  // while ".h*" succeeds.
  const Case cases[] = {
      {dir.File("BINK.LOG"), true},
      {dir.File("bink.log"), false},
      {dir.File("LINK.LOG"), true},
      {dir.File("DANGLING"), false},
      {dir.File("ADIR"), false},
      {dir.File("MISSING"), false},
      {"", false},
      {dir.File("B*.LOG"), true},
      {dir.File("BINK.L?G"), true},
      {dir.File("A*"), false},
      {dir.File("*hidden"), false},
      {dir.File(".h*"), true},
      {dir.File("X*"), false},
      {dir.path() + "/nodir/*.LOG", false},
      {dir.File(std::string(200, 'N')), false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

}  // namespace
}  // namespace kavrint
