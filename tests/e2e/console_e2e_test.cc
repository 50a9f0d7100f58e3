// The console on a real terminal (tmux, 80 x 25): a field typed into, its colours and
// cursor shapes as the terminal shows them, and the terminal's modes put back afterwards,
// also when a signal ends the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

// Text and attributes of a run of cells.
using Look = std::pair<std::string, std::vector<int>>;

class ConsoleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  // Runs the field probe in a pane; afterwards the shell notes its exit status and the
  // terminal's modes. `prelude` runs first in the same shell.
  void Start(const std::string& prelude = "", const std::string& probe_args = "") {
    pane_ = std::make_unique<TmuxPane>(
        prelude + ShellQuote(KAVRINT_FIELD_PROBE) + probe_args +
            "; echo $? > status.txt; stty -a > modes.txt; printf done > done.txt;"
            " read line; echo \"$line\" > line.txt",
        dir_.path());
    ASSERT_TRUE(pane_->WaitForText("Node number:")) << Rows();
    // The terminal's output from here on, to see the cursor shapes sent.
    RunProgram("tmux",
               {"-S", pane_->Display("#{socket_path}"), "pipe-pane", "-o", "-t", "0",
                "cat >> " + ShellQuote(dir_.File("out.bin"))},
               "/");
  }

  std::string Rows() {
    std::string all;
    for (const std::string& row : pane_->Capture()) all += row + "\n";
    return all;
  }

  // Text and attribute of `width` cells from (row, col), 1-based, as the terminal shows them.
  Look Shown(int row, int col, int width) {
    auto cells = ShownCells(pane_->CaptureWithEscapes());
    Look shown;
    const auto& r = cells[static_cast<size_t>(row - 1)];
    for (int c = col; c < col + width; ++c) {
      if (static_cast<size_t>(c - 1) >= r.size()) break;
      shown.first += r[static_cast<size_t>(c - 1)].glyph;
      shown.second.push_back(r[static_cast<size_t>(c - 1)].attr);
    }
    return shown;
  }

  static std::vector<int> Attrs(int attr, int width) {
    return std::vector<int>(static_cast<size_t>(width), attr);
  }

  bool WaitForCursor(int row, int col) {
    return pane_->WaitUntil([&] { return pane_->Cursor() == std::pair{row, col}; }, 5000);
  }

  // The last DECSCUSR shape number the program sent, -1 when none.
  int LastCursorShape() {
    std::string out = dir_.Exists("out.bin") ? dir_.Read("out.bin") : "";
    size_t at = out.rfind(" q");
    if (at == std::string::npos || at < 3) return -1;
    size_t start = out.rfind("\x1b[", at);
    return std::atoi(out.substr(start + 2, at - start - 2).c_str());
  }

  // After the probe: its exit status, the terminal back in cooked mode with echo, the
  // cursor visible in the terminal's own shape. The shell then reads a line, which only
  // arrives whole and echoed in cooked mode.
  void ExpectTerminalRestored(int status) {
    ASSERT_TRUE(pane_->WaitUntil([&] { return dir_.Exists("done.txt"); })) << Rows();
    EXPECT_EQ(std::atoi(dir_.Read("status.txt").c_str()), status);
    std::string modes = " " + dir_.Read("modes.txt");
    for (char& c : modes) {
      if (c == '\n' || c == ';') c = ' ';
    }
    for (const char* flag : {" icanon ", " echo ", " isig ", " icrnl ", " iexten "}) {
      EXPECT_NE(modes.find(flag), std::string::npos) << flag << modes;
    }
    EXPECT_EQ(pane_->Display("#{cursor_flag}"), "1");
    EXPECT_EQ(LastCursorShape(), 0);  // the terminal's own shape
    pane_->SendText("typed back");
    pane_->SendKeys({"Enter"});
    ASSERT_TRUE(pane_->WaitExit().has_value()) << Rows();
    EXPECT_EQ(dir_.Read("line.txt"), "typed back\n");
    EXPECT_NE(Rows().find("typed back"), std::string::npos) << Rows();
  }

  TempDir dir_;
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(ConsoleE2eTest, TypingIntoAFieldOnARealTerminal) {
  Start();
  // The screen as it opens: labels in their colours, the field black on light grey.
  EXPECT_EQ(Shown(6, 33, 16), Look("Press ESC to end", Attrs(10, 16)));
  EXPECT_EQ(Shown(8, 19, 12), Look("Node number:", Attrs(11, 12)));
  EXPECT_EQ(Shown(8, 33, 15), Look("1:234/5        ", Attrs(112, 15)));
  EXPECT_EQ(Shown(8, 48, 1).second, Attrs(7, 1));
  EXPECT_TRUE(WaitForCursor(8, 33));

  pane_->SendKeys({"End"});
  pane_->SendText("67");
  pane_->SendKeys({"Home", "IC"});
  pane_->SendText("9");
  ASSERT_TRUE(WaitForCursor(8, 34)) << Rows();
  EXPECT_EQ(Shown(8, 33, 15), Look("91:234/567     ", Attrs(112, 15)));
  EXPECT_EQ(LastCursorShape(), 2);  // a block in insert

  pane_->SendKeys({"BSpace", "Escape"});
  // Esc ends the field; the answer cell waits black on light grey with an underline.
  ASSERT_TRUE(WaitForCursor(19, 34)) << Rows();
  EXPECT_EQ(Shown(8, 33, 15), Look("1:234/567      ", Attrs(31, 15)));
  EXPECT_EQ(Shown(19, 7, 28), Look("OK to delete this record?  N", [] {
              std::vector<int> a = Attrs(11, 28);
              a.back() = 112;
              return a;
            }()));
  EXPECT_EQ(LastCursorShape(), 4);

  pane_->SendText("y");
  ASSERT_TRUE(pane_->WaitForText("[1:234/567      ] 9 27 Y 89")) << Rows();
  EXPECT_EQ(Shown(19, 7, 28), Look("OK to delete this record?  Y", Attrs(11, 28)));
  EXPECT_EQ(pane_->Cursor(), (std::pair{22, 1}));
  ExpectTerminalRestored(0);
}

TEST_F(ConsoleE2eTest, ArrowsFunctionKeysAndGlyphsInTheField) {
  Start();
  pane_->SendKeys({"M-c"});
  pane_->SendText("\u00e9\u2500\u20ac1");  // the euro sign has no CP437 code: ignored
  ASSERT_TRUE(pane_->WaitUntil([&] { return Shown(8, 33, 4).first == "\u00e9\u25001 "; }))
      << Rows();
  pane_->SendKeys({"Left", "Left", "DC", "M-r", "Right", "F1"});
  ASSERT_TRUE(WaitForCursor(19, 34)) << Rows();
  pane_->SendKeys({"Enter"});
  ASSERT_TRUE(pane_->WaitForText("] 7 -59 N 13")) << Rows();
  EXPECT_EQ(Shown(8, 33, 15).first, "1:234/5        ");
  ExpectTerminalRestored(0);
}

TEST_F(ConsoleE2eTest, CtrlZAndCtrlBackslashAreKeysNotJobControl) {
  Start();
  pane_->SendKeys({"C-z"});
  ASSERT_TRUE(WaitForCursor(19, 34)) << Rows();
  pane_->SendKeys({"C-\\"});
  ASSERT_TRUE(pane_->WaitForText("] 7 26 N 28")) << Rows();
  ExpectTerminalRestored(0);
}

TEST_F(ConsoleE2eTest, ExitRestoresTheTerminal) {
  Start("", " --exit-after-field");
  pane_->SendKeys({"IC", "Enter"});
  ExpectTerminalRestored(3);
}

struct SignalCase {
  const char* name;
  int signo;
  bool by_keyboard;  // Ctrl+C typed rather than sent with kill
};

TEST_F(ConsoleE2eTest, SignalsRestoreTheTerminal) {
  for (SignalCase c : {SignalCase{"SIGTERM", SIGTERM, false}, SignalCase{"SIGHUP", SIGHUP, false},
                       SignalCase{"SIGINT from Ctrl+C", SIGINT, true}}) {
    SCOPED_TRACE(c.name);
    // The shell keeps running after Ctrl+C (a handler, unlike an ignored signal, is not
    // passed on to the probe), so that it can look at the modes.
    Start("trap : INT; ");
    pane_->SendKeys({"IC"});
    pane_->SendText("x");
    ASSERT_TRUE(WaitForCursor(8, 34)) << Rows();
    if (c.by_keyboard) {
      pane_->SendKeys({"C-c"});
    } else {
      ASSERT_TRUE(dir_.Exists("probe.pid"));
      kill(std::atoi(dir_.Read("probe.pid").c_str()), c.signo);
    }
    ExpectTerminalRestored(128 + c.signo);
    pane_.reset();
    for (const char* f :
         {"done.txt", "status.txt", "modes.txt", "out.bin", "probe.pid", "line.txt"}) {
      std::remove(dir_.File(f).c_str());
    }
  }
}

TEST_F(ConsoleE2eTest, ScreensRefuseWhenInputIsNotATerminal) {
  pane_ = std::make_unique<TmuxPane>(ShellQuote(KavrintBinary()) + " -D </dev/null 2>err.txt",
                                     dir_.path());
  ASSERT_EQ(pane_->WaitExit(), 2);
  EXPECT_NE(dir_.Read("err.txt").find("standard input is not a terminal"), std::string::npos);
}

}  // namespace
}  // namespace kavrint::testing
