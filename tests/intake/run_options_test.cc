#include "intake/run_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "intake/file_exists.h"
#include "shell/app.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

std::string Cp(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}
std::string Rep(int n, int code) { return std::string(static_cast<size_t>(n), static_cast<char>(code)); }

TEST(NextListItemTest, WalksAListAndStopsAtItsEnd) {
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
  const Case cases[] = {
      {{"LOG=A.LOG,B"}, {"A.LOG", "B"}, 1},
      {{"log=a.log"}, {"A.LOG"}, 0},
      {{"LOG=A.LOG,,B.LOG"}, {"A.LOG", "", "B.LOG"}, 2},
      {{"LOG=A.LOG,"}, {"A.LOG"}, 0},
      {{"LOG=,A.LOG"}, {"", "A.LOG"}, 1},
      {{"LOG="}, {""}, 0},
      {{"LOG=", "A.LOG"}, {""}, 0},
      {{"-KTF", "xLOG=Q.LOG", "LOG=R.LOG"}, {"Q.LOG"}, 0},
      {{twenty}, {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11", "L12", "L13", "L14"}, 13},
  };
  for (const Case& c : cases) {
    LogList logs;
    ParseLogList(MakeCommandTail(c.args), logs);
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
  EXPECT_EQ(logs.paths[0], "/var/log/Bink.log");
  EXPECT_EQ(logs.entries[1], "OLD.LOG");
  EXPECT_EQ(logs.paths[1], "old.Log");
}

TEST(RunSwitchesTest, AreSubstringsAnywhereInTheTail) {
  struct Case {
    std::vector<std::string> args;
    bool show_period, plain, keep;
  };
  const Case cases[] = {
      {{"LOG=A.LOG"}, true, false, false},
      {{"LOG=A.LOG", "-XT"}, false, false, false},
      {{"LOG=C:\\BINK-XT.LOG"}, false, false, false},
      {{"log=a.log", "-nha", "-ktf"}, true, true, true},
  };
  for (const Case& c : cases) {
    RunOptions options;
    ReadRunSwitches(MakeCommandTail(c.args), options);
    EXPECT_EQ(options.ShowLogPeriod, c.show_period);
    EXPECT_EQ(options.PlainBoxChars, c.plain);
    EXPECT_EQ(options.KeepWorkFiles, c.keep);
  }
}

TEST(FrameLinesTest, BoxCharactersByteForByte) {
  FrameLines f = MakeFrameLines(false);
  const std::string bar = Cp({179});
  EXPECT_EQ(f[0], Cp({218}) + Rep(70, 196) + Cp({191}));
  EXPECT_EQ(f[1], bar + " " + Rep(20, 177) + " " + bar + " " + Cp({196}) +
                      " Kavrintsessionledger " + Cp({196}) + " " + bar + " " + Rep(18, 177) +
                      " " + bar);
  EXPECT_EQ(f[2], Cp({198}) + Rep(22, 205) + Cp({207}) + Rep(26, 205) + Cp({207}) +
                      Rep(20, 205) + Cp({181}));
  EXPECT_EQ(f[3], bar + Rep(17, ' ') + bar + "   Current  " + bar + "    Total  " + bar +
                      "     Total   " + bar + "   Average   " + bar);
  EXPECT_EQ(f[4], bar + " Zone:Net/Node   " + bar + "  Log Time  " + bar + "  Periods  " + bar +
                      "   Minutes   " + bar + "   Minutes   " + bar);
  EXPECT_EQ(f[5], bar + Rep(17, ' ') + bar + "   Minutes  " + bar + "   Logged  " + bar +
                      "    Logged   " + bar + "    Logged   " + bar);
  EXPECT_EQ(f[6], Cp({198}) + Rep(17, 205) + Cp({207}) + Rep(12, 205) + Cp({207}) +
                      Rep(11, 205) + Cp({207}) + Rep(13, 205) + Cp({207}) + Rep(13, 205) +
                      Cp({181}));
  EXPECT_EQ(f[7], bar);
  EXPECT_EQ(f[8], Cp({195}) + Rep(70, 196) + Cp({180}));
  EXPECT_EQ(f[9], Cp({212}) + Rep(70, 205) + Cp({190}));
  for (size_t i = 0; i < f.size(); ++i) {
    if (i != 7) {
      EXPECT_EQ(f[i].size(), 72u) << "line " << i + 1;
    }
  }
  // The title's bars stand in report columns 27 and 54 (text columns 24 and 51).
  EXPECT_EQ(f[1].substr(27, 20), "Kavrintsessionledger");
  EXPECT_EQ(static_cast<unsigned char>(f[2][23]), 207);
  EXPECT_EQ(static_cast<unsigned char>(f[2][50]), 207);
}

TEST(FrameLinesTest, PlainAsciiForm) {
  FrameLines f = MakeFrameLines(true);
  EXPECT_EQ(f[0], "+" + std::string(70, '-') + "+");
  EXPECT_EQ(f[1], "| " + std::string(20, '|') + " | - Kavrintsessionledger - | " +
                      std::string(18, '|') + " |");
  EXPECT_EQ(f[2], "+" + std::string(22, '=') + "+" + std::string(26, '=') + "+" +
                      std::string(20, '=') + "+");
  EXPECT_EQ(f[4], "| Zone:Net/Node   |  Log Time  |  Periods  |   Minutes   |   Minutes   |");
  EXPECT_EQ(f[7], "|");
  EXPECT_EQ(f[8], "+" + std::string(70, '-') + "+");
  EXPECT_EQ(f[9], "+" + std::string(70, '=') + "+");
}

TEST(ToPlainBoxCharsTest, MapsEveryHighCode) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  ToPlainBoxChars(all);
  for (int c = 0; c < 256; ++c) {
    char want;
    if (c < 128) {
      want = static_cast<char>(c);
    } else if (c == 176 || c == 177 || c == 178 || c == 179 || c == 186 || (c >= 219 && c <= 222)) {
      want = '|';
    } else if (c == 196) {
      want = '-';
    } else if (c == 205 || c == 240) {
      want = '=';
    } else {
      want = '+';
    }
    EXPECT_EQ(all[static_cast<size_t>(c)], want) << "code " << c;
  }
  std::string empty;
  ToPlainBoxChars(empty);
  EXPECT_EQ(empty, "");
}

TEST(FileExistsTest, RegularFilesLinksAndGlobs) {
  kavrint::testing::TempDir dir;
  dir.Write("BINK.LOG", "x");
  dir.Write(".hidden", "x");
  ASSERT_EQ(mkdir(dir.File("ADIR").c_str(), 0755), 0);
  ASSERT_EQ(symlink("BINK.LOG", dir.File("LINK.LOG").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.File("DANGLING").c_str()), 0);
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {dir.File("BINK.LOG"), true},   {dir.File("bink.log"), false},
      {dir.File("LINK.LOG"), true},   {dir.File("DANGLING"), false},
      {dir.File("ADIR"), false},      {dir.File("MISSING"), false},
      {"", false},                    {dir.File("B*.LOG"), true},
      {dir.File("BINK.L?G"), true},   {dir.File("A*"), false},
      {dir.File("*hidden"), false},   {dir.File(".h*"), true},
      {dir.File("X*"), false},        {dir.path() + "/nodir/*.LOG", false},
      {dir.File(std::string(200, 'N')), false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

}  // namespace
}  // namespace kavrint
