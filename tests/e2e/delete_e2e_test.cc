// The record deletion screen on the built binary in a real 80 x 25 terminal, working on
// a statistics file that a processing run of the same binary wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "maintenance/delete_screen.h"
#include "maintenance/packing.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "tally/stat_record.h"

namespace kavrint::testing {
namespace {

// One night of a mailer log: three nodes, one of them called twice.
constexpr char kLog[] =
    "+ 21 Dec 22:00:00 BINK begin, BinkleyTerm Ver. 2.60\r\n"
    ": 21 Dec 22:04:10 BINK Dialing 555-1212 (1:234/56 -- Night Owl)\r\n"
    "  21 Dec 22:06:33 BINK Received: 2/14K Sent: 1/3K Total: 3/17K CPS: 410\r\n"
    "* 21 Dec 22:06:34 BINK Seconds: 125  Tariff: 0  Fee: 0  RFee: 0  System: 1:234/56\r\n"
    "  21 Dec 22:40:01 BINK Received: 0/0K Sent: 0/0K Total: 0/0K CPS: 0\r\n"
    "* 21 Dec 22:40:02 BINK Seconds: 95  Tariff: 0  Fee: 0  RFee: 0  System: 2:2444/1101\r\n"
    "* 21 Dec 23:15:47 BINK Seconds: 30  Tariff: 0  Fee: 0  RFee: 0  System: 1:234/56\r\n"
    "* 21 Dec 23:31:20 BINK Seconds: 61  Tariff: 0  Fee: 0  RFee: 0  System: 3:633/267\r\n"
    "+ 21 Dec 23:59:00 BINK end, BinkleyTerm Ver. 2.60\r\n";

// Text and attributes of a run of cells.
using Look = std::pair<std::string, std::vector<int>>;

// The cell count is passed apart from the text because a glyph outside ASCII takes several bytes
// but one cell: the 70-cell frame line is 210 bytes of UTF-8, so text.size() would ask for far too
// many attributes.
Look Expect(const std::string& text, int attr, size_t cells) {
  return {text, std::vector<int>(cells, attr)};
}
// An ASCII text all in one attribute.
Look Expect(const std::string& text, int attr) { return Expect(text, attr, text.size()); }

// The glyph is a string, not a char, since a box-drawing character is three bytes in UTF-8. A
// count of zero or less gives an empty string.
std::string Repeat(const std::string& glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

class DeleteE2eTest : public ::testing::Test {
 protected:
  // A skip raised here keeps the test body from running, so the tests may use tmux without asking
  // again.
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  // Text and attribute of `width` cells from (row, col), 1-based, as the terminal shows them.
  Look Shown(int row, int col, int width) {
    // Each call captures the pane afresh, so two calls in a row may see different screens.
    auto cells = ShownCells(pane_->CaptureWithEscapes());
    Look shown;
    const auto& r = cells[static_cast<size_t>(row - 1)];
    // A row shorter than the asked range gives fewer cells, not padding, so the comparison fails
    // instead of reading past the end. The row number itself is not checked and must lie within
    // the capture.
    for (int c = col; c < col + width && static_cast<size_t>(c - 1) < r.size(); ++c) {
      shown.first += r[static_cast<size_t>(c - 1)].glyph;
      shown.second.push_back(r[static_cast<size_t>(c - 1)].attr);
    }
    return shown;
  }

  bool WaitShown(int row, int col, const Look& want) {
    // The width comes from the attributes, one per cell, because the text's byte count is larger
    // for box-drawing glyphs.
    int width = static_cast<int>(want.second.size());
    return pane_->WaitUntil([&] { return Shown(row, col, width) == want; }, 10000);
  }

  std::string Rows() {
    std::string all;
    for (const std::string& row : pane_->Capture()) all += row + "\n";
    return all;
  }

  // Declared before the pane, so it is destroyed after it: the program's terminal goes first, then
  // its working directory.
  TempDir dir_;
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(DeleteE2eTest, NodeTypedConfirmedAndPackedOnARealTerminal) {
  // The statistics file of a real processing run: one record per node, in node order.
  dir_.Write("BINK.LOG", kLog);
  RunResult run = RunKavrint({"LOG=BINK.LOG"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string stats = dir_.Read("KVRTSTAT.DAT");
  // Four session lines give three records, because both calls of 1:234/56 are added up in one.
  ASSERT_EQ(stats.size(), 3 * StatRecord::kEncodedLength);
  // Records are 29 bytes long, so offset 29 is the start of the second one.
  const StatRecord target = StatRecord::DecodeFrom(std::string_view(stats).substr(29));
  ASSERT_EQ(TrimBlanks(target.NodeText()), "2:2444/1101");

  pane_ = std::make_unique<TmuxPane>(ShellQuote(KavrintBinary()) + " -D", dir_.path());
  ASSERT_TRUE(pane_->WaitForText("Press ESC to end")) << Rows();
  const std::string bar = Repeat("\u2550", 68);
  // Two corners and 68 bars fill columns 5 to 74, which is why the right edge is looked for at
  // column 74 below.
  EXPECT_EQ(Shown(2, 5, 70), Expect("\u2554" + bar + "\u2557", 58, 70));
  EXPECT_EQ(Shown(3, 5, 1), Expect("\u2551", 58, 1));
  EXPECT_EQ(Shown(3, 16, 49), Expect("Kavrint Version .04 - KVRTSTATS.DAT Record Delete", 14));
  EXPECT_EQ(Shown(3, 74, 1), Expect("\u2551", 58, 1));
  EXPECT_EQ(Shown(4, 5, 70), Expect("\u255A" + bar + "\u255D", 58, 70));
  EXPECT_EQ(Shown(6, 33, 16), Expect("Press ESC to end", 10));
  EXPECT_EQ(Shown(8, 10, 21), Expect("Zone:Net/Node Number:", 11));
  EXPECT_EQ(Shown(8, 33, 15), Expect(std::string(15, ' '), 112));
  EXPECT_EQ(Shown(12, 6, 25), Expect("Total Sessions Connected:", 11));
  EXPECT_EQ(Shown(16, 33, 15), Expect(std::string(15, ' '), 112));

  // A node that the file does not hold: the message, then it is erased.
  pane_->SendText("9:9/9");
  pane_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitShown(8, 50, Expect("9:9/9 Not found!", 11))) << Rows();
  // The message goes away without a key press. The next node is typed only once it is gone and the
  // input box is blank again.
  ASSERT_TRUE(pane_->WaitUntil([&] {
    return pane_->Row(8).find("Not found") == std::string::npos;
  })) << Rows();
  ASSERT_TRUE(WaitShown(8, 33, Expect(std::string(15, ' '), 112))) << Rows();

  pane_->SendText("2:2444/1101");
  pane_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitShown(19, 7, Expect("OK to delete this record?  ", 11))) << Rows();
  // The question takes 27 cells from column 7, so the answer stands in column 34, with N as the
  // preset.
  EXPECT_EQ(Shown(19, 34, 1), Expect("N", 112));
  EXPECT_EQ(Shown(8, 33, 15), Expect("2:2444/1101    ", 112));
  EXPECT_EQ(Shown(10, 10, 21), Expect("  Time on Line Today:", 11));
  EXPECT_EQ(Shown(10, 33, 15), Expect(ValueBox(target.CurrentMinutes), 112));
  EXPECT_EQ(Shown(12, 33, 15), Expect(ValueBox(target.Periods), 112));
  EXPECT_EQ(Shown(14, 33, 15), Expect(ValueBox(target.TotalMinutes), 112));
  EXPECT_EQ(Shown(16, 33, 15), Expect(ValueBox(target.AverageMinutes), 112));
  // A literal check beside the ValueBox ones: the log holds one session for this node.
  EXPECT_EQ(Shown(12, 33, 2), Expect("1 ", 112));

  pane_->SendText("y");
  // The next pass: the answer stays on row 19, the boxes are blank again.
  ASSERT_TRUE(WaitShown(19, 7, Expect("OK to delete this record?  Y", 11))) << Rows();
  // The blank box shows that the pass is over, so the file can be read for the mark.
  ASSERT_TRUE(WaitShown(10, 33, Expect(std::string(15, ' '), 112))) << Rows();
  std::string marked = stats;
  // Only the 15-byte node field changes; the 14 bytes of figures and the file's length stay until
  // packing.
  marked.replace(29, 15, DeletionMark);
  EXPECT_EQ(dir_.Read("KVRTSTAT.DAT"), marked);

  pane_->SendKeys({"Escape"});
  ASSERT_EQ(pane_->WaitExit(), 0) << Rows();
  EXPECT_EQ(Shown(22, 35, 12), Expect("Packing File", 62));
  EXPECT_EQ(Shown(3, 16, 49), Expect("Kavrint Version .04 - KVRTSTATS.DAT Record Delete", 14));
  // Packing drops bytes 29 to 57, so 87 bytes become 58 and the neighbours keep their order.
  EXPECT_EQ(dir_.Read("KVRTSTAT.DAT"), stats.substr(0, 29) + stats.substr(58));
  EXPECT_FALSE(dir_.Exists("KVRTSTAT.DA1"));
}

TEST_F(DeleteE2eTest, MissingStatisticsFileOnARealTerminal) {
  // Nothing was written to the directory, so the program starts without a statistics file.
  pane_ = std::make_unique<TmuxPane>(ShellQuote(KavrintBinary()) + " -D", dir_.path());
  ASSERT_EQ(pane_->WaitExit(), 0) << Rows();
  EXPECT_EQ(Shown(3, 16, 49), Expect("Kavrint Version .04 - KVRTSTATS.DAT Record Delete", 14));
  EXPECT_EQ(Shown(12, 22, 35), Expect("Data File: KVRTSTAT.DAT not found!.", 10));
  // The ESC prompt belongs on row 6; an empty row shows the program ended before asking for a
  // node.
  EXPECT_EQ(pane_->Row(6), "");
  EXPECT_FALSE(dir_.Exists("KVRTSTAT.DAT"));
}

}  // namespace
}  // namespace kavrint::testing
