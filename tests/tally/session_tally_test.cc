#include "tally/session_tally.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "intake/log_scanner.h"
#include "intake/session_groups.h"
#include "intake/text_scan.h"
#include "support/recording_progress.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "tally/number_text.h"
#include "tally/string_sort.h"

namespace kavrint {
namespace {

using Texts = std::vector<std::string>;

Texts Sorted(Texts texts, int direction = 0) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  SortStringArray(views, direction);
  return Texts(views.begin(), views.end());
}

TEST(SortStringArrayTest, OrdersByUnsignedBytesWithPrefixesFirst) {
  struct Case {
    Texts in;
    Texts ascending;
  };
  const Case cases[] = {
      {{}, {}},
      {{"a"}, {"a"}},
      {{"b", "a"}, {"a", "b"}},
      {{"abc", "ab", "", "a"}, {"", "a", "ab", "abc"}},
      {{"1:2/30, 5 ", "1:2/3, 7 "}, {"1:2/3, 7 ", "1:2/30, 5 "}},
      {{"2:1/1, 5 ", "10:1/1, 5 "}, {"10:1/1, 5 ", "2:1/1, 5 "}},
      {{"1:20/1, 5 ", "1:100/1, 5 "}, {"1:100/1, 5 ", "1:20/1, 5 "}},
      {{"b", "B", "a", "A"}, {"A", "B", "a", "b"}},
      {{"\xfe\xfe, 0", "z", "\x80", "9"}, {"9", "z", "\x80", "\xfe\xfe, 0"}},
      {{"a, 5 ", ", 9 ", "a, 5 ", ", 1 "}, {", 1 ", ", 9 ", "a, 5 ", "a, 5 "}},
      // Zero bytes are the lowest bytes; a text of 32 bytes and more compares past them.
      {{std::string("ab\0", 3), "ab", std::string("ab\0\x01", 4)},
       {"ab", std::string("ab\0", 3), std::string("ab\0\x01", 4)}},
      {{std::string(40, 'x'), std::string(31, 'x'), std::string(31, 'x') + std::string(9, '\0')},
       {std::string(31, 'x'), std::string(31, 'x') + std::string(9, '\0'), std::string(40, 'x')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sorted(c.in), c.ascending) << ::testing::PrintToString(c.in);
    Texts descending(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_EQ(Sorted(c.in, 1), descending) << ::testing::PrintToString(c.in);
    EXPECT_EQ(Sorted(c.in, -1), descending) << ::testing::PrintToString(c.in);
  }
}

TEST(SortStringArrayTest, AgreesWithAByteSortOnLargeInputs) {
  std::mt19937 random(4711);
  std::vector<Texts> inputs;
  Texts nodes;  // many lines per node, as in a real run
  for (int i = 0; i < 3000; ++i) {
    nodes.push_back(std::to_string(random() % 4) + ":" + std::to_string(random() % 40) + "/" +
                    std::to_string(random() % 50) + ", " + std::to_string(random() % 300) + " ");
  }
  inputs.push_back(nodes);
  Texts bytes;
  for (int i = 0; i < 3000; ++i) {
    std::string t(random() % 6, ' ');
    for (char& c : t) c = static_cast<char>("a\x01\xff,"[random() % 4]);
    bytes.push_back(t);
  }
  inputs.push_back(bytes);
  Texts ordered = nodes;
  std::sort(ordered.begin(), ordered.end());
  inputs.push_back(ordered);                                  // already sorted
  inputs.push_back(Texts(ordered.rbegin(), ordered.rend()));  // reversed
  inputs.push_back(Texts(5000, "1:2/3, 5 "));                 // all equal
  Texts long_texts;  // longer than the bytes an item holds, sharing long prefixes
  for (int i = 0; i < 2000; ++i) {
    long_texts.push_back(std::string(30 + random() % 10, 'p') + std::to_string(random() % 50));
  }
  inputs.push_back(long_texts);
  for (const Texts& in : inputs) {
    Texts expected = in;
    std::sort(expected.begin(), expected.end());  // std::string compares as unsigned bytes
    EXPECT_EQ(Sorted(in), expected);
  }
}

// Runs the tally on a session temp file in a temporary directory.
class SessionTallyTest : public testing::InTempDirTest {
 protected:
  // Writes the session lines (each with CR LF) and tallies them.
  void Tally(const Texts& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    dir_.Write("KVRT.$$$", text);
    session_count_ = static_cast<int64_t>(lines.size());
    progress_ = testing::RecordingProgress{};
    TallySessions(session_count_, progress_);
  }
  std::string TallyFile() const { return dir_.Read("KVRT.$$O"); }

  int64_t session_count_ = 0;  // the scan's count of session lines
  testing::RecordingProgress progress_;
};

TEST_F(SessionTallyTest, SumsEachNodeIntoOneTallyLine) {
  struct Case {
    Texts sessions;
    std::string tally;
  };
  const std::string marker = "\xfe\xfe\xfe\xfe\xfe";
  const Case cases[] = {
      {{"1:234/5, 95 "}, "1:234/5, 95 , 1.583333 \r\n"},
      {{"1:234/5, 35 ", "2:1/1, 5 ", "1:234/5, 55 "},
       "1:234/5, 90 , 1.5 \r\n2:1/1, 5 , 8.333334E-02 \r\n"},
      {{"1:2/30, 7 ", "1:2/3, 20 "}, "1:2/3, 20 , .3333333 \r\n1:2/30, 7 , .1166667 \r\n"},
      {{"2:1/1, 60 ", "10:1/1, 1 "}, "10:1/1, 1 , 1.666667E-02 \r\n2:1/1, 60 , 1 \r\n"},
      {{"1:20/1, 3 ", "1:100/1, 2 "}, "1:100/1, 2 , 3.333334E-02 \r\n1:20/1, 3 , .05 \r\n"},
      {{"abc, 30 ", "ABC, 6 "}, "ABC, 6 , .1 \r\nabc, 30 , .5 \r\n"},
      {{"1:2/3, 9 ", ", 1 ", ", 2 "}, ", 3 , .05 \r\n1:2/3, 9 , .15 \r\n"},
      {{"1:2/3, 0 ", "1:2/3, 0 "}, "1:2/3, 0 , 0 \r\n"},
      {{"1:2/3,-5 ", "1:2/3, 65 "}, "1:2/3, 60 , 1 \r\n"},
      {{"1:2/3, 3599 "}, "1:2/3, 3599 , 59.98333 \r\n"},
      {{"1:2/3, 32767 "}, "1:2/3, 32767 , 546.1166 \r\n"},
      // Sums beyond 16 bits stay whole, and the minutes are the true sum / 60.
      {{"1:2/3, 40000 ", "1:2/3, 40000 "}, "1:2/3, 80000 , 1333.333 \r\n"},
      // A comma inside a node: the node is what stands before the first comma, the seconds
      // what stands after the last; nothing drifts into the next line.
      {{"a,b, 5 ", "a, 7 ", "c, 1 "}, "a, 12 , .2 \r\nc, 1 , 1.666667E-02 \r\n"},
      // Nodes that sort after (or equal) the end marker's text still count.
      {{"A, 1 ", marker + ", 5 ", marker + "\xfe, 3 "},
       "A, 1 , 1.666667E-02 \r\n" + marker + ", 5 , 8.333334E-02 \r\n" + marker +
           "\xfe, 3 , .05 \r\n"},
  };
  for (const Case& c : cases) {
    Tally(c.sessions);
    EXPECT_EQ(TallyFile(), c.tally) << ::testing::PrintToString(c.sessions);
  }
}

// The tally as plainly as it can be said: sort the lines, then sum runs of equal nodes.
std::pair<std::string, std::string> ReferenceTally(Texts lines) {
  std::sort(lines.begin(), lines.end());
  std::string sessions, tally;
  for (const std::string& line : lines) sessions += line + "\r\n";
  sessions += "\xfe\xfe\xfe\xfe\xfe, 0\r\n";
  for (size_t i = 0; i < lines.size();) {
    std::string node = lines[i].substr(0, lines[i].find(','));
    int64_t sum = 0;
    for (; i < lines.size() && lines[i].substr(0, lines[i].find(',')) == node; ++i) {
      size_t last = lines[i].rfind(',');
      if (last != std::string::npos)
        sum += TextToInteger(std::string_view(lines[i]).substr(last + 1));
    }
    tally +=
        node + "," + NumberText(sum) + " ," + NumberText(static_cast<float>(sum) / 60.0f) + " \r\n";
  }
  return {sessions, tally};
}

TEST_F(SessionTallyTest, AgreesWithAPlainSortAndSumOnRandomLines) {
  std::mt19937 random(2024);
  const Texts nodes = {
      "1:2/3",          "1:2/30", "10:1/1", "", "a,b", "ab", "A", "x\x01", "\xfe\xfe\xfe\xfe\xfe",
      "12345:12345/123"};
  for (int round = 0; round < 40; ++round) {
    Texts lines;
    int count = 1 + static_cast<int>(random() % 400);
    for (int i = 0; i < count; ++i) {
      const std::string& node = nodes[random() % nodes.size()];
      // Odd rounds keep to one to four digits, as most sessions do.
      int32_t seconds = round % 2 == 1 ? static_cast<int32_t>(random() % 10000)
                                       : static_cast<int32_t>(random() % 70000) - 5;
      if (random() % 50 == 0) {
        lines.push_back(node);  // no comma at all
      } else {
        lines.push_back(node + "," + NumberText(seconds) + " ");
      }
    }
    // Some rounds hold a line whose text after its comma is long.
    if (round % 4 == 3) lines.push_back("ab, 7 and a long tail after the number");
    // And some hold digits with a blank between them, or a blank more before them, among
    // enough lines of their keys to be sorted by rank.
    if (round % 4 == 1) {
      for (int i = 0; i < 40; ++i) {
        lines.push_back("1:2/3, " + std::to_string(i * 7) + " ");
        lines.push_back("ab, " + std::to_string(i * 11) + " ");
      }
      lines.push_back("1:2/3, 4 5 ");
      lines.push_back("ab,  7 ");
    }
    Tally(lines);
    auto [sessions, tally] = ReferenceTally(lines);
    ASSERT_EQ(dir_.Read("KVRT.$$$"), sessions) << round;
    ASSERT_EQ(TallyFile(), tally) << round;
  }
}

// Lines are kept by their rests' ranks beside their groups while the groups fit beside
// a rank; a part of more groups keeps its lines, those before included, as rests.
TEST_F(SessionTallyTest, AgreesWithAPlainSortWhenAPartHasMoreGroupsThanFitBesideARank) {
  std::mt19937 random(11);
  const size_t nodes = SessionGroups::kMostRankedGroups + 100;
  Texts lines;
  for (size_t i = 0; i < nodes + 20000; ++i) {
    // Every node once, then more lines of a few of them, enough to be sorted by rank.
    const size_t node = i < nodes ? i : random() % 300;
    lines.push_back("1:" + std::to_string(node) + "/1, " + std::to_string(random() % 10000) + " ");
  }
  std::shuffle(lines.begin(), lines.begin() + 1000, random);
  Tally(lines);
  auto [sessions, tally] = ReferenceTally(lines);
  EXPECT_TRUE(dir_.Read("KVRT.$$$") == sessions);
  EXPECT_TRUE(TallyFile() == tally);
}

// From two threads' worth of lines on (a thread for every 64,000), the keys are cut into
// ranges at sampled keys. Every node has lines with and without a comma, so that many a
// sample is a key "X," whose node also has the key "X": the two stay in one range, and
// the node has one tally line.
TEST_F(SessionTallyTest, AgreesWithAPlainSortAtAndAcrossTheCountThatCutsKeysIntoRanges) {
  std::mt19937 random(38);
  for (size_t count : {63999u, 64000u, 127999u, 128000u, 128001u, 300000u}) {
    const size_t nodes = count / 40;
    Texts lines;
    for (size_t node = 0; node < nodes; ++node) {
      // Some nodes of the longest length, whose key "X," fills its 16 bytes.
      lines.push_back(node % 5 == 0 ? "12345:" + std::to_string(10000 + node % 90000) + "/123"
                                    : "1:" + std::to_string(node) + "/1");
    }
    while (lines.size() < count) {
      const std::string& node = lines[random() % nodes];
      lines.push_back(node.substr(0, node.find(',')) + ", " + std::to_string(random() % 5000) + " ");
    }
    std::shuffle(lines.begin(), lines.end(), random);
    Tally(lines);
    auto [sessions, tally] = ReferenceTally(lines);
    ASSERT_TRUE(dir_.Read("KVRT.$$$") == sessions) << count;
    ASSERT_TRUE(TallyFile() == tally) << count;
  }
}

TEST_F(SessionTallyTest, RewritesTheSessionFileSortedWithTheEndMarker) {
  Tally({"2:1/1, 5 ", "1:234/5, 35 ", "1:234/5, 1 "});
  EXPECT_EQ(dir_.Read("KVRT.$$$"),
            "1:234/5, 1 \r\n1:234/5, 35 \r\n2:1/1, 5 \r\n\xfe\xfe\xfe\xfe\xfe, 0\r\n");
}

TEST_F(SessionTallyTest, ReportsTheTallyThenItsWriting) {
  for (const Texts& lines : {Texts{"1:234/5, 35 "}, Texts{std::string("a\0b, 1 ", 7)}}) {
    Tally(lines);  // grouped, and sorted as whole lines
    EXPECT_EQ(progress_.events, (std::vector<std::string>{"tally", "tally write"}));
  }
}

TEST_F(SessionTallyTest, TakesOnlyTheLinesTheScanCounted) {
  dir_.Write("KVRT.$$$", "b, 1 \r\na, 2 \r\nc, 3 \r\n");
  session_count_ = 2;
  TallySessions(session_count_, progress_);
  EXPECT_EQ(TallyFile(), "a, 2 , 3.333334E-02 \r\nb, 1 , 1.666667E-02 \r\n");
}

TEST_F(SessionTallyTest, FewerLinesThanCountedEndInTheTrap) {
  dir_.Write("KVRT.$$$", "b, 1 \r\n");
  session_count_ = 2;
  EXPECT_THROW(TallySessions(session_count_, progress_), FatalError);
}

TEST_F(SessionTallyTest, MissingSessionFileEndsInTheTrap) {
  session_count_ = 1;
  try {
    TallySessions(session_count_, progress_);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot open file KVRT.$$$: No such file or directory");
  }
}

// The scan handing its grouped lines to the tally, against the scan writing them as text
// and the tally reading them back: the same files, on logs large enough to be cut into
// stretches that threads read, with the odd lines in different stretches.
class GroupedScanTest : public testing::InTempDirTest {
 protected:
  struct Files {
    std::string unsorted;  // the session lines as the scan found them
    std::string sessions;  // the session temp file after the tally
    std::string tally;
    int64_t count = 0;
  };
  Files Run(bool grouped) {
    LogList logs;
    logs.entries[0] = logs.paths[0] = "BINK.LOG";
    logs.LastLogIndex = 0;
    testing::RecordingProgress progress;
    Files files;
    ScannedSessions scanned;
    int64_t count = 0;
    if (grouped) {
      ScanResult scan = ScanLogs(logs, progress);
      count = scan.SessionCount;
      scanned = std::move(scan.sessions);
      // Where the lines were left is what the result says: grouped with the file left
      // empty for the tally, or in the file as text with no groups.
      EXPECT_EQ(scan.left,
                scanned.parts.empty() ? SessionsLeft::kInSessionFile : SessionsLeft::kGrouped);
      if (scan.left == SessionsLeft::kGrouped) {
        EXPECT_EQ(dir_.Read("KVRT.$$$"), "");
      }
      for (const SessionGroups& part : scanned.parts) part.AppendText(&files.unsorted);
      if (scanned.parts.empty()) files.unsorted = dir_.Read("KVRT.$$$");
    } else {
      count = ScanLogs(logs, progress, {.hand_groups_to_tally = false}).SessionCount;
      files.unsorted = dir_.Read("KVRT.$$$");
    }
    files.count = count;
    TallySessions(count, progress, scanned);
    files.sessions = dir_.Read("KVRT.$$$");
    files.tally = dir_.Read("KVRT.$$O");
    return files;
  }
};

TEST_F(GroupedScanTest, GivesTheFilesOfTheTextRoad) {
  auto summary = [](const std::string& seconds, const std::string& system) {
    return "* 21 Dec 20:05:09 BINK Seconds: " + seconds +
           "  Tariff: 0  Fee: 0  RFee: 0  System: " + system + "\r\n";
  };
  std::string usual;
  for (int i = 0; i < 40; ++i) {
    usual += "  21 Dec 20:01:00 BINK 'CONNECT 33600/ARQ/V34/LAPM/V42BIS'\r\n";
    usual += summary(std::to_string(i * 37 % 1000),
                     "1:" + std::to_string(100 + i % 7) + "/" + std::to_string(i % 5) + "@fidonet");
  }
  usual += summary("-12", "2:5020/1042.15") + summary("999999", "3:1/1") +
           summary("5", "12345:12345/12345.1") + summary("7", "0/0") + summary("8", "BBS");
  // One key's lines with every text of one to four digits, in a shuffled order.
  std::vector<std::string> digit_texts;
  for (size_t length = 1, count = 10; length <= 4; ++length, count *= 10) {
    for (size_t value = 0; value < count; ++value) {
      const std::string text = std::to_string(value);
      digit_texts.push_back(std::string(length - text.size(), '0') + text);
    }
  }
  std::shuffle(digit_texts.begin(), digit_texts.end(), std::mt19937(7));
  std::string every_length;
  for (const std::string& text : digit_texts) every_length += summary(text, "1:100/0");
  struct Case {
    const char* name;
    std::string odd;  // lines put into the middle of the log
  };
  const Case cases[] = {
      {"usual lines only", ""},
      {"one key's seconds of every text up to four digits", every_length},
      // The key's rests are no longer all of one to four digits.
      {"among them a negative one and six digits",
       every_length + summary("-7", "1:100/0") + summary("123456", "1:100/0")},
      {"seven digits", summary("1000000", "1:2/3")},
      {"a node with a comma", summary("44", "1:2/3,4")},
      {"no blank before the node", "* 21 Dec 20:05:09 BINKSeconds:12\r\n"},
  };
  for (const Case& c : cases) {
    std::string log;
    while (log.size() < (size_t{9} << 20)) {
      log += usual;
      if (log.size() > (size_t{5} << 20) && log.size() < (size_t{5} << 20) + usual.size()) {
        log += c.odd;
      }
    }
    log += summary("3", "9:9/9");  // a last line without its line end
    log.resize(log.size() - 2);
    dir_.Write("BINK.LOG", log);
    const Files text_road = Run(false);
    const Files grouped = Run(true);
    EXPECT_EQ(grouped.count, text_road.count) << c.name;
    EXPECT_TRUE(grouped.unsorted == text_road.unsorted) << c.name;
    EXPECT_TRUE(grouped.sessions == text_road.sessions) << c.name;
    EXPECT_EQ(grouped.tally, text_road.tally) << c.name;
    // Both roads sort through the groups: the files against a plain sort of the lines.
    Texts found;
    for (size_t at = 0; at < grouped.unsorted.size();) {
      const size_t end = grouped.unsorted.find("\r\n", at);
      found.push_back(grouped.unsorted.substr(at, end - at));
      at = end + 2;
    }
    const auto [sessions, tally] = ReferenceTally(found);
    EXPECT_TRUE(grouped.sessions == sessions) << c.name;
    EXPECT_EQ(grouped.tally, tally) << c.name;
  }
}

// Whole runs of the program on fixture logs; the temp files are kept with -KTF and
// compared byte for byte with tests/golden/<case>/.
class TallyGoldenTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TallyGoldenTest, TempFilesMatchTheGoldenFilesAndRepeat) {
  const std::string golden = std::string(KAVRINT_GOLDEN_DIR) + "/" + GetParam() + "/";
  const std::string logs = testing::ReadFileBytes(golden + "logs.txt");
  std::string list;
  testing::TempDir dir;
  for (const std::string& name : testing::SplitLines(logs)) {
    dir.Write(name, testing::ReadFileBytes(golden + name));
    list += (list.empty() ? "" : ",") + name;
  }
  for (int run = 0; run < 2; ++run) {
    testing::RunResult result = testing::RunKavrint({"LOG=" + list, "-KTF"}, dir.path());
    EXPECT_NE(result.out.find("          Processing....."), std::string::npos) << result.out;
    EXPECT_EQ(dir.Read("KVRT.$$$"), testing::ReadFileBytes(golden + "KVRT.$$$")) << run;
    EXPECT_EQ(dir.Read("KVRT.$$O"), testing::ReadFileBytes(golden + "KVRT.$$O")) << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TallyGoldenTest,
                         ::testing::Values("tally-several-nodes", "tally-two-logs"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           std::string name = param_info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace kavrint
