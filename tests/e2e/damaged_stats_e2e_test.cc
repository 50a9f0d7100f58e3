// A damaged statistics file through the whole program: NaN and infinite figures, negative
// and saturated periods, all-zero and all-0xFF records and a length that is not a whole
// number of records. The built program's run reports and merges it; the deletion screen
// finds, shows, marks and packs it.
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "maintenance/delete_screen.h"
#include "maintenance/stat_file_fixture.h"
#include "shell/app_state.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr size_t kSize = StatRecord::kEncodedLength;

// A signalling NaN's bit pattern in CurrentMinutes and TotalMinutes, as a bad copy may
// leave it; the bits must survive the merge untouched where the figure is not replaced.
std::string SignallingNaNRecord() {
  std::string r = Record("7:7/7", 0, 4, 0, 2);
  for (size_t at : {15u, 21u}) r.replace(at, 4, std::string("\x00\x00\xA0\x7F", 4));
  return r;
}

struct Damaged {
  const char* what;
  std::string bytes;
};

// Record order in the file is not node order; the report sorts.
std::vector<Damaged> DamagedRecords() {
  return {
      {"NaN figures", Record("2:2/2", kNaN, 2, kNaN, kNaN)},
      {"infinite figures", Record("3:3/3", kInf, 1, -kInf, kInf)},
      {"negative periods, seen in the run", Record("4:4/4", 1, -1, 5, 5)},
      {"saturated periods, seen in the run", Record("5:5/5", 1, 32767, 3e6f, 91.5f)},
      {"most negative periods, huge figures", Record("6:6/6", 0, -32768, -1e30f, -2.5f)},
      {"all zero bytes", std::string(kSize, '\0')},
      {"all 0xFF bytes", std::string(kSize, '\xFF')},
      {"signalling NaN bits", SignallingNaNRecord()},
  };
}

const char kTail[] = "seventeen bytes..";  // bytes after the last whole record

std::string DamagedFile() {
  std::string file;
  for (const Damaged& d : DamagedRecords()) file += d.bytes;
  return file + kTail;
}

std::string SessionLine(const std::string& node, int seconds) {
  return "* 21 Dec 02:04:35 BINK Seconds: " + std::to_string(seconds) +
         "  Tariff: 1  Fee: 0  RFee: 0  System: " + node + "\r\n";
}

// One table row of the report: the node's 15 bytes and the four fields as shown.
std::string Row(const std::string& node, const char* current, const char* periods,
                const char* total, const char* average) {
  return "   \xB3 " + node + std::string(6, ' ') + current + std::string(6, ' ') + periods +
         std::string(5, ' ') + total + std::string(8, ' ') + average + "   \xB3";
}

TEST(DamagedStatsE2eTest, ProcessingRunReportsAndMergesEveryDamagedRecord) {
  TempDir dir;
  dir.Write("BINK.LOG",
            SessionLine("4:4/4", 60) + SessionLine("5:5/5", 60) + SessionLine("1:1/1", 60));
  const std::string before = DamagedFile();
  dir.Write(kStatsFileName, before);
  RunResult run = RunKavrint({"LOG=BINK.LOG", "-XT"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("          Updating data file: KVRTSTAT.DAT\n"), std::string::npos);

  // Figures as they stand: NaN, Inf and -Inf right-aligned, negative ones with their
  // sign, those too wide as % and their rightmost digits, node bytes as stored. Current
  // minutes are 0 for every node this run did not see.
  const float total5 = 3e6f + 1.0f;
  const std::vector<std::string> rows = {
      Row(std::string(15, '\0'), "   0.0", "   0", "       0.0", "   0.0"),
      Row("1:1/1          ", "   1.0", "   1", "       1.0", "   1.0"),
      Row("2:2/2          ", "   0.0", "   2", "       NaN", "   NaN"),
      Row("3:3/3          ", "   0.0", "   1", "      -Inf", "   Inf"),
      Row("4:4/4          ", "   1.0", "   0", "       6.0", "   Inf"),
      Row("5:5/5          ", "   1.0", "%767", " 3000001.0", "  91.6"),
      Row("6:6/6          ", "   0.0", "%768", "%0000000.0", "  -2.5"),
      Row("7:7/7          ", "   0.0", "   4", "       NaN", "   2.0"),
      Row(std::string(15, '\xFF'), "   0.0", "  -1", "       NaN", "   NaN"),
  };
  std::vector<std::string> report = CrLfLines(dir.Read("KVRTRPT.TXT"));
  ASSERT_GE(report.size(), rows.size() + 3);
  const size_t first_row = report.size() - rows.size() - 3;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(report[first_row + i], rows[i]) << "row " << i;
  }
  // Periods add with their signs (2 + 1 + 0 + 32767 - 32768 + 4 - 1 + 1 + 0); a NaN makes
  // the total NaN, and the average of the totals is 0.0 unless both sums are above 0.
  EXPECT_EQ(report[first_row + rows.size() + 1],
            "   \xB3   TOTALS" + std::string(13, ' ') + "   3.0" + std::string(4, ' ') + "     6" +
                std::string(5, ' ') + "       NaN" + std::string(8, ' ') + "   0.0" + "   \xB3");

  // The merge: every current figure 0 except this run's, the seen nodes updated (periods
  // from -1 to 0, and 32767 kept), the new node appended over the tail; all other bytes,
  // NaN bits included, as they were.
  std::string expected;
  for (const Damaged& d : DamagedRecords()) {
    std::string r = d.bytes;
    r.replace(15, 4, std::string(4, '\0'));
    expected += r;
  }
  expected.replace(2 * kSize, kSize, Record("4:4/4", 1, 0, 6, kInf));
  expected.replace(3 * kSize, kSize, Record("5:5/5", 1, 32767, total5, total5 / 32767.0f));
  expected += Record("1:1/1", 1, 1, 1, 1);
  EXPECT_TRUE(dir.Read(kStatsFileName) == expected);
}

// Files of 1 to 28 bytes count as new; a tail stays while no node is appended.
TEST(DamagedStatsE2eTest, LengthsThatAreNotWholeRecords) {
  struct Case {
    const char* what;
    std::string before;
    std::string log_node;
    std::string after;
  };
  const std::string one = Record("1:1/1", 1, 1, 1, 1);
  const std::string one_seen = Record("1:1/1", 1, 2, 2, 1);
  const Case cases[] = {
      {"13 bytes", std::string(13, '\xFF'), "1:1/1", one},
      {"28 bytes", std::string(28, 'x'), "1:1/1", one},
      {"a record and a tail, no node appended", one + "tail", "1:1/1", one_seen + "tail"},
      {"a record and a tail, a node appended", one + "tail", "2:2/2",
       Record("1:1/1", 0, 1, 1, 1) + Record("2:2/2", 1, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("BINK.LOG", SessionLine(c.log_node, 60));
    dir.Write(kStatsFileName, c.before);
    RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const bool created = c.before.size() < kSize;
    EXPECT_NE(run.out.find(created ? "Creating data file" : "Updating data file"),
              std::string::npos);
    EXPECT_TRUE(dir.Read(kStatsFileName) == c.after);
  }
}

// Keys from a list; at every blocking read the four value boxes are noted. The pause
// after " Not found!" runs out without a key.
class BoxNotingKeys : public console::KeySource {
 public:
  void Add(console::Key key) { keys_.push_back(key); }
  void AddText(std::string_view text) {
    for (char c : text) keys_.push_back(console::CharKey(static_cast<uint8_t>(c)));
  }
  void set_console(console::Console* console) { console_ = console; }
  // The boxes of rows 10, 12, 14 and 16 (trailing blanks removed) at read number `i`.
  const std::vector<std::string>& boxes_at(size_t i) const { return boxes_.at(i); }

  std::optional<console::Key> ReadKey(int timeout_ms) override {
    if (timeout_ms >= 0) return std::nullopt;
    std::vector<std::string>& noted = boxes_.emplace_back();
    for (int row : {10, 12, 14, 16}) {
      std::string box;
      for (int col = 33; col < 48; ++col)
        box.push_back(static_cast<char>(console_->screen().At(row, col).ch));
      box.erase(box.find_last_not_of(' ') + 1);
      noted.push_back(box);
    }
    if (keys_.empty()) throw std::logic_error("more reads than keys");
    console::Key key = keys_.front();
    keys_.pop_front();
    return key;
  }

 private:
  std::deque<console::Key> keys_;
  std::vector<std::vector<std::string>> boxes_;
  console::Console* console_ = nullptr;
};

class DamagedDeletionScreenTest : public InTempDirTest {};

TEST_F(DamagedDeletionScreenTest, FindsShowsMarksAndPacksDamagedRecords) {
  const std::string before = DamagedFile();
  WriteStats(before);
  auto owned = std::make_unique<BoxNotingKeys>();
  BoxNotingKeys& keys = *owned;
  const console::Key enter = console::CharKey(13);
  const console::Key esc = console::CharKey(27);
  // Read numbers: each node text is one read per key, then the confirmation.
  keys.AddText("2:2/2");                  // reads 0-4
  keys.Add(enter);                        // 5
  keys.AddText("y");                      // 6: confirmation, boxes shown
  keys.Add(enter);                        // 7: the empty text finds zeros
  keys.AddText("y");                      // 8
  keys.AddText(std::string(15, '\xFF'));  // 9-23: the last cell ends it
  keys.AddText("y");                      // 24
  keys.AddText("6:6/6");                  // 25-29
  keys.Add(enter);                        // 30
  keys.AddText("n");                      // 31: shown, kept
  keys.Add(esc);                          // 32: packing
  auto console = console::Console::InMemory(std::move(owned));
  keys.set_console(console.get());
  ASSERT_EQ(RunDeletionScreen(*console), 0);

  using Boxes = std::vector<std::string>;
  EXPECT_EQ(keys.boxes_at(6), (Boxes{"NaN", "2", "NaN", "NaN"}));
  EXPECT_EQ(keys.boxes_at(8), (Boxes{"0", "0", "0", "0"}));
  EXPECT_EQ(keys.boxes_at(24), (Boxes{"NaN", "-1", "NaN", "NaN"}));
  EXPECT_EQ(keys.boxes_at(31), (Boxes{"0", "-32768", "-1E+30", "-2.5"}));

  // Packed: the three marked records gone, the others byte for byte, the tail dropped.
  std::string expected;
  for (const Damaged& d : DamagedRecords()) {
    const std::string what = d.what;
    if (what == "NaN figures" || what == "all zero bytes" || what == "all 0xFF bytes") continue;
    expected += d.bytes;
  }
  EXPECT_TRUE(ReadStats() == expected);
}

}  // namespace
}  // namespace kavrint::testing
