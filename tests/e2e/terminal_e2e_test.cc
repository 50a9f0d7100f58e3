// The program on terminals as Linux users have them (tmux): 80 x 24, smaller ones, TERM=dumb,
// NO_COLOR, a resize, Alt keys, keys typed ahead, signals on the deletion screen, and
// where the shell's prompt lands afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/packing.h"
#include "support/child.h"
#include "support/run_binary.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

constexpr char kPrompt[] = "sysop@bbs:~$";
constexpr char kLookForOutput[] = "Look for output - KVRTRPT.TXT";

struct PromptCase {
  const char* name;
  std::string program;
  std::function<void(const TempDir&)> setup;
  std::function<void(TmuxPane&)> keys;
  std::string last_message;  // the last text the program shows, whole on its row
  int status;
};

struct RefusalCase {
  const char* name;
  int cols, rows;
  std::string program;
  std::string why;
};

struct InterruptCase {
  const char* name;
  int signo;
  bool typed;  // Ctrl+C on the keyboard rather than kill
};

struct PlainCase {
  const char* name;
  int cols, rows;
  std::string env;
  std::vector<std::string> args;
};

class TerminalE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  // KVRTSTAT.DAT in `dir` as a processing run over the sample log leaves it: the records
  // of 1:234/5 and 2:2444/1101.
  static void MakeStats(const TempDir& dir) {
    dir.Write("SAMPLE.LOG", SampleLog());
    RunResult run = RunKavrint({"LOG=SAMPLE.LOG"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
  }

  // Runs `command` in a new pane over dir_, everything written kept in out.bin.
  void Start(const std::string& command, int cols = 80, int rows = 25) {
    pane_.reset();
    std::remove(dir_.File("out.bin").c_str());
    pane_ = std::make_unique<TmuxPane>(command, dir_.path(),
                                       PaneOptions{cols, rows, dir_.File("out.bin")});
  }

  // What the pane's programs wrote to `log`, up to the title with which the pane's shell
  // ends (waited for: the pipe to the log lags behind the pane).
  static std::string Written(TmuxPane& pane, const std::string& log) {
    std::string out;
    pane.WaitUntil([&] {
      out = ReadIfThere(log);
      return out.find("\x1b]2;") != std::string::npos;
    });
    return out.substr(0, out.find("\x1b]2;"));
  }
  std::string Written() { return Written(*pane_, dir_.File("out.bin")); }
  static std::string ReadIfThere(const std::string& path) {
    return access(path.c_str(), F_OK) == 0 ? ReadFileBytes(path) : "";
  }

  // The first row (from 1) that contains `text`, 0 when none does.
  int RowWith(const std::string& text) {
    std::vector<std::string> rows = pane_->Capture();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].find(text) != std::string::npos) return static_cast<int>(i + 1);
    }
    return 0;
  }

  std::string Rows() {
    std::string all;
    for (const std::string& row : pane_->Capture()) all += row + "\n";
    return all;
  }

  // The cells of row `row` from `col` on, `width` of them.
  std::vector<ShownCell> Cells(int row, int col, int width) {
    auto cells = ShownCells(pane_->CaptureWithEscapes())[static_cast<size_t>(row - 1)];
    std::vector<ShownCell> out;
    for (int c = col; c < col + width && static_cast<size_t>(c - 1) < cells.size(); ++c) {
      out.push_back(cells[static_cast<size_t>(c - 1)]);
    }
    return out;
  }
  std::string Text(int row, int col, int width) {
    std::string text;
    for (const ShownCell& cell : Cells(row, col, width)) text += cell.glyph;
    return text;
  }
  bool WaitForCursor(int row, int col) {
    return pane_->WaitUntil([&] { return pane_->Cursor() == std::pair{row, col}; }, 5000);
  }

  // The terminal back in cooked mode with echo, as the shell noted in modes.txt.
  static void ExpectCookedModes(const TempDir& dir) {
    std::string modes = " " + dir.Read("modes.txt");
    for (char& c : modes) {
      if (c == '\n' || c == ';') c = ' ';
    }
    for (const char* flag : {" icanon ", " echo ", " isig ", " icrnl "}) {
      EXPECT_NE(modes.find(flag), std::string::npos) << flag;
    }
  }

  void ExpectPromptBelow(const PromptCase& c);
  void ExpectRefusal(const RefusalCase& c);
  void ExpectPlainLines(const PlainCase& c);
  void ExpectInterruptPacks(const InterruptCase& c);

  // Opens the deletion screen's record of 2:2444/1101; the answer then waits.
  void ShowTheSecondRecord() {
    ASSERT_TRUE(pane_->WaitForText("Press ESC to end")) << Rows();
    pane_->SendText("2:2444/1101");
    pane_->SendKeys({"Enter"});
    ASSERT_TRUE(pane_->WaitForText("OK to delete this record?  N")) << Rows();
  }
  // Esc for the answer, then (once the next field waits) Esc for the field: two ESC bytes
  // in a row would be Alt+Esc.
  void LeaveTheDeletionScreen() {
    pane_->SendKeys({"Escape"});
    ASSERT_TRUE(pane_->WaitUntil([&] { return Text(10, 33, 15) == std::string(15, ' '); }));
    pane_->SendKeys({"Escape"});
  }

  TempDir dir_;
  std::unique_ptr<TmuxPane> pane_;
};

std::string Kavrint() { return ShellQuote(KavrintBinary()); }

// The program, then a prompt as an interactive shell prints it; the program's status is
// what the pane reports.
std::string ThenPrompt(const std::string& program) {
  return "trap : INT; " + program + "; s=$?; printf '" + kPrompt + " '; (exit $s)";
}

// Runs the case at 80 x 24; afterwards the prompt stands alone on the row below the
// program's last message, which is whole.
void TerminalE2eTest::ExpectPromptBelow(const PromptCase& c) {
  TempDir dir;
  if (c.setup) c.setup(dir);
  pane_ = std::make_unique<TmuxPane>(ThenPrompt(c.program), dir.path(),
                                     PaneOptions{.cols = 80, .rows = 24, .output_log = ""});
  if (c.keys) c.keys(*pane_);
  ASSERT_EQ(pane_->WaitExit(), c.status) << Rows();
  const int message_row = RowWith(c.last_message);
  ASSERT_GT(message_row, 0) << Rows();
  EXPECT_EQ(pane_->Capture()[static_cast<size_t>(message_row)], kPrompt) << Rows();
  EXPECT_EQ(pane_->Cursor(), (std::pair{message_row + 1, 14}));
}

TEST_F(TerminalE2eTest, At80By24ThePromptStandsBelowTheLastMessage) {
  auto wait = [](TmuxPane& p, const char* text) { ASSERT_TRUE(p.WaitForText(text)); };
  const std::string copy = "./kavrint";  // a copy the system-name screen may change
  const PromptCase cases[] = {
      {"-D without a statistics file", Kavrint() + " -D", nullptr, nullptr,
       "Data File: KVRTSTAT.DAT not found!.", 0},
      {"-D ended with Esc", Kavrint() + " -D", MakeStats,
       [&](TmuxPane& p) {
         wait(p, "Press ESC to end");
         p.SendKeys({"Escape"});
       },
       "Program End", 0},
      {"-D after packing", Kavrint() + " -D", MakeStats,
       [&](TmuxPane& p) {
         wait(p, "Press ESC to end");
         p.SendText("2:2444/1101");
         p.SendKeys({"Enter"});
         wait(p, "OK to delete this record?  N");
         p.SendText("y");
         wait(p, "OK to delete this record?  Y");
         p.SendKeys({"Escape"});
       },
       "Packing File", 0},
      {"-SN ended with Esc", Kavrint() + " -SN", nullptr,
       [&](TmuxPane& p) {
         wait(p, "Your System Name:");
         p.SendKeys({"Escape"});
       },
       "Aborted - System Name not changed.", 0},
      {"-SN after an update", copy + " -SN",
       [](const TempDir& dir) {
         WriteFileBytes(dir.File("kavrint"), ReadFileBytes(KavrintBinary()));
         ASSERT_EQ(chmod(dir.File("kavrint").c_str(), 0755), 0);
       },
       [&](TmuxPane& p) {
         wait(p, "Your System Name:");
         p.SendText("Night Owl BBS");
         p.SendKeys({"Enter"});
         wait(p, "OK?");
         p.SendText("y");
       },
       "Update completed ", 0},
      {"-SN after Ctrl+C", Kavrint() + " -SN", nullptr,
       [&](TmuxPane& p) {
         wait(p, "Your System Name:");
         p.SendKeys({"C-c"});
       },
       "Your System Name:", 128 + SIGINT},
      {"a run over 13 logs", Kavrint() + " LOG=L1,L2,L3,L4,L5,L6,L7,L8,L9,L10,L11,L12,L13",
       [](const TempDir& dir) {
         for (int i = 1; i <= 13; ++i) dir.Write("L" + std::to_string(i), SampleLog());
       },
       nullptr, kLookForOutput, 0},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPromptBelow(c);
  }
}

void TerminalE2eTest::ExpectRefusal(const RefusalCase& c) {
  TempDir dir;
  MakeStats(dir);
  pane_ = std::make_unique<TmuxPane>(
      "printf 'earlier output\\n'; " + c.program + " 2>err.txt", dir.path(),
      PaneOptions{.cols = c.cols, .rows = c.rows, .output_log = dir.File("out.bin")});
  ASSERT_EQ(pane_->WaitExit(), 2) << Rows();
  EXPECT_NE(dir.Read("err.txt").find("needs a terminal of at least 80 x 24: " + c.why),
            std::string::npos)
      << dir.Read("err.txt");
  // Not a byte of it reached the terminal: nothing cleared, drawn or reset.
  EXPECT_EQ(Written(*pane_, dir.File("out.bin")), "earlier output\r\n");
  EXPECT_EQ(pane_->Row(1), "earlier output");
  EXPECT_EQ(pane_->Cursor(), (std::pair{2, 1}));
  EXPECT_EQ(dir.Read("KVRTSTAT.DAT").size(), 58u);
}

TEST_F(TerminalE2eTest, ScreensRefuseWhereTheyCannotBeShownAndLeaveTheScreenAlone) {
  const RefusalCase cases[] = {
      {"-D at 79 x 24", 79, 24, Kavrint() + " -D", "the terminal is 79 x 24, smaller than 80 x 24"},
      {"-SN at 79 x 24", 79, 24, Kavrint() + " -SN",
       "the terminal is 79 x 24, smaller than 80 x 24"},
      {"-D at 80 x 23", 80, 23, Kavrint() + " -D", "the terminal is 80 x 23, smaller than 80 x 24"},
      {"-D under TERM=dumb", 80, 25, "TERM=dumb " + Kavrint() + " -D", "TERM is dumb"},
      {"-SN without TERM", 80, 25, "env -u TERM " + Kavrint() + " -SN", "TERM is not set"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusal(c);
  }
}

// The terminal gets what a pipe gets, line ends turned into CR LF by the terminal, and no
// escape code or bell.
void TerminalE2eTest::ExpectPlainLines(const PlainCase& c) {
  TempDir in_terminal, in_pipe;
  for (const TempDir* dir : {&in_terminal, &in_pipe}) dir->Write("SAMPLE.LOG", SampleLog());
  const RunResult piped = RunKavrint(c.args, in_pipe.path());
  std::string command = c.env + Kavrint();
  for (const std::string& arg : c.args) command += " " + arg;
  pane_ = std::make_unique<TmuxPane>(command, in_terminal.path(),
                                     PaneOptions{c.cols, c.rows, in_terminal.File("out.bin")});
  ASSERT_EQ(pane_->WaitExit(), piped.exit_code) << Rows();
  const std::string written = Written(*pane_, in_terminal.File("out.bin"));
  // The terminal turns each line end into CR LF; nothing else is added.
  std::string got;
  for (size_t at = 0; at < written.size(); ++at) {
    if (written.compare(at, 2, "\r\n") != 0) got += written[at];
  }
  const std::string& expected = piped.out;
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.find_first_of("\x1b\a"), std::string::npos);
  EXPECT_NE(got.find(c.args.empty() ? "Switches:" : kLookForOutput), std::string::npos);
}

TEST_F(TerminalE2eTest, HelpAndRunAreWrittenAsPlainLinesWhereTheScreenCannotBeDrawn) {
  const PlainCase cases[] = {
      {"help at 60 x 20", 60, 20, "", {}},
      {"help under TERM=dumb", 80, 25, "TERM=dumb ", {}},
      {"a run at 60 x 20", 60, 20, "", {"LOG=SAMPLE.LOG"}},
      {"a run under TERM=dumb", 80, 25, "TERM=dumb ", {"LOG=SAMPLE.LOG"}},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPlainLines(c);
  }
}

TEST_F(TerminalE2eTest, NoColorDrawsFieldsInReverseVideoAndNoColour) {
  MakeStats(dir_);
  Start("NO_COLOR=1 " + Kavrint() + " -D");
  ShowTheSecondRecord();
  EXPECT_EQ(Text(8, 33, 15), "2:2444/1101    ");
  struct Run {
    int row, col, width;
    bool reverse;
  };
  // Black on light grey (the field, the boxes, the answer cell) is reverse video; light
  // cyan labels on black are the terminal's own colours.
  const Run runs[] = {{8, 33, 15, true},  {10, 33, 15, true}, {12, 33, 15, true},
                      {16, 33, 15, true}, {19, 34, 1, true},  {8, 10, 21, false},
                      {19, 7, 27, false}, {6, 33, 16, false}};
  for (const Run& run : runs) {
    for (const ShownCell& cell : Cells(run.row, run.col, run.width)) {
      EXPECT_EQ(cell.reverse, run.reverse) << run.row << " " << run.col;
      EXPECT_EQ(cell.attr, 7) << run.row << " " << run.col;
    }
  }
  LeaveTheDeletionScreen();
  ASSERT_EQ(pane_->WaitExit(), 0) << Rows();
  // Every SGR the program sent is a reset or reverse video.
  const std::string written = Written();
  int sgr_count = 0;
  for (size_t at = written.find("\x1b["); at != std::string::npos;
       at = written.find("\x1b[", at + 1)) {
    const size_t end = written.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || written[end] != 'm') continue;
    const std::string params = written.substr(at + 2, end - at - 2);
    EXPECT_TRUE(params == "0" || params == "0;7") << params;
    ++sgr_count;
  }
  EXPECT_GT(sgr_count, 2);
}

TEST_F(TerminalE2eTest, AResizeDuringTheDeletionScreenRedrawsItWithTheCursorInTheField) {
  MakeStats(dir_);
  Start(Kavrint() + " -D");
  ASSERT_TRUE(pane_->WaitForText("Press ESC to end")) << Rows();
  pane_->SendText("1:2");
  ASSERT_TRUE(WaitForCursor(8, 36)) << Rows();
  const std::vector<std::string> before = pane_->Capture();
  pane_->Resize(60, 20);
  // What fits is drawn anew, the cursor in the field.
  ASSERT_TRUE(pane_->WaitUntil([&] {
    return RowWith("Zone:Net/Node Number:  1:2") == 8 && pane_->Cursor() == std::pair{8, 36};
  })) << Rows();
  pane_->Resize(80, 25);
  ASSERT_TRUE(pane_->WaitUntil([&] {
    return pane_->Capture() == before && pane_->Cursor() == std::pair{8, 36};
  })) << Rows();
  pane_->SendKeys({"Escape"});
  ASSERT_EQ(pane_->WaitExit(), 0) << Rows();
}

struct FieldKeyCase {
  const char* name;
  std::string bytes;   // sent in one write, as the terminal sends one key
  std::string result;  // the probe's line: buffer, length, exit keys, answer
};

TEST_F(TerminalE2eTest, AltKeysEndTheFieldAsExtendedKeysAndTheHouseGlyphIsTyped) {
  const FieldKeyCase cases[] = {
      {"Alt+Backspace", "\x1b\x7f", "[1:234/5        ] 7 -14 N 78"},
      {"Alt+Enter", "\x1b\r", "[1:234/5        ] 7 -28 N 78"},
      {"rxvt's Alt+Up", "\x1b\x1b[A", "[1:234/5        ] 7 -152 N 78"},
      {"U+2302, then Enter", "\u2302\r", "[\x7f:234/5        ] 7 13 N 78"},
  };
  std::string command;
  for (size_t i = 0; i < std::size(cases); ++i) command += ShellQuote(KAVRINT_FIELD_PROBE) + "; ";
  Start(command);
  std::string pid;
  std::string results;
  for (const FieldKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A probe has the terminal in raw mode once it has written its pid.
    ASSERT_TRUE(pane_->WaitUntil([&] {
      const std::string now = ReadIfThere(dir_.File("probe.pid"));
      if (now.empty() || now == pid) return false;
      pid = now;
      return true;
    })) << Rows();
    pane_->SendBytes(c.bytes);
    ASSERT_TRUE(WaitForCursor(19, 34)) << Rows();  // the field ended; the answer waits
    if (c.result[1] == '\x7f') {
      EXPECT_EQ(Text(8, 33, 2), "\u2302:");
    }
    pane_->SendText("n");
    results += c.result + "\n";
    ASSERT_TRUE(pane_->WaitUntil([&] { return ReadIfThere(dir_.File("results.txt")) == results; }))
        << ReadIfThere(dir_.File("results.txt"));
  }
  ASSERT_EQ(pane_->WaitExit(), 0) << Rows();
}

TEST_F(TerminalE2eTest, KeysTypedAheadReachTheFieldAndSurviveARun) {
  MakeStats(dir_);
  // Typed while the shell still sleeps, before the program has taken the terminal.
  Start("sleep 1; " + Kavrint() + " -D");
  pane_->SendText("1:234/5");
  ASSERT_TRUE(pane_->WaitForText("Press ESC to end")) << Rows();
  ASSERT_TRUE(WaitForCursor(8, 40)) << Rows();
  EXPECT_EQ(Text(8, 33, 15), "1:234/5        ");
  pane_->SendKeys({"Escape"});
  ASSERT_EQ(pane_->WaitExit(), 0) << Rows();

  // Typed during a run (kept waiting by the lock that the test holds): the shell after it
  // reads them.
  const int lock = HoldRunLock(dir_.path());
  ASSERT_GE(lock, 0);
  Start(Kavrint() + " LOG=SAMPLE.LOG; echo $? > status.txt; read line; echo \"$line\" > line.txt");
  EXPECT_TRUE(pane_->WaitForText("Waiting for another")) << Rows();
  pane_->SendText("typed ");
  // The bytes are in the terminal's input, unread, before the run goes on.
  EXPECT_TRUE(pane_->WaitUntil([&] { return pane_->InputWaiting() >= 6; })) << Rows();
  flock(lock, LOCK_UN);
  close(lock);
  ASSERT_TRUE(pane_->WaitUntil([&] { return dir_.Exists("status.txt"); })) << Rows();
  EXPECT_EQ(dir_.Read("status.txt"), "0\n");
  pane_->SendText("back");
  pane_->SendKeys({"Enter"});
  ASSERT_TRUE(pane_->WaitUntil([&] {
    return ReadIfThere(dir_.File("line.txt")) == "typed back\n";
  })) << ReadIfThere(dir_.File("line.txt"));
}

TEST_F(TerminalE2eTest, TheHelpScreenAndARunLeaveTheCursorShapeAlone) {
  dir_.Write("SAMPLE.LOG", SampleLog());
  for (const char* args : {"", " LOG=SAMPLE.LOG"}) {
    SCOPED_TRACE(args);
    Start(Kavrint() + args);
    ASSERT_EQ(pane_->WaitExit(), 0) << Rows();
    const std::string written = Written();
    EXPECT_NE(written.find("\x1b[?25h"), std::string::npos);  // drawn in terminal mode
    // No DECSCUSR (ESC [ n SP q): the shell's own cursor shape stays.
    for (size_t at = written.find(" q"); at != std::string::npos; at = written.find(" q", at + 1)) {
      const size_t start = written.rfind("\x1b[", at);
      EXPECT_FALSE(start != std::string::npos &&
                   written.find_first_not_of("0123456789", start + 2) == at)
          << "cursor shape sent at byte " << start;
    }
  }
}

TEST_F(TerminalE2eTest, TheKeyThatEndsThePauseAfterNotFoundIsTyped) {
  MakeStats(dir_);
  Start(Kavrint() + " -D");
  ASSERT_TRUE(pane_->WaitForText("Press ESC to end")) << Rows();
  pane_->SendText("9:9/9");
  pane_->SendKeys({"Enter"});
  ASSERT_TRUE(pane_->WaitForText("9:9/9 Not found!")) << Rows();
  pane_->SendText("2:2444/1101");  // at once: the first key ends the pause
  pane_->SendKeys({"Enter"});
  ASSERT_TRUE(pane_->WaitForText("OK to delete this record?  N")) << Rows();
  EXPECT_EQ(Text(8, 33, 15), "2:2444/1101    ");
  EXPECT_EQ(RowWith("Not found"), 0);
  LeaveTheDeletionScreen();
  ASSERT_EQ(pane_->WaitExit(), 0) << Rows();
}

// Marks 2:2444/1101, then interrupts: the screen ends as with Esc, packing, and the program
// then ends by the signal.
void TerminalE2eTest::ExpectInterruptPacks(const InterruptCase& c) {
  TempDir dir;
  MakeStats(dir);
  const std::string stats = dir.Read("KVRTSTAT.DAT");
  pane_ = std::make_unique<TmuxPane>("trap : INT; " + Kavrint() +
                                         " -D; s=$?; stty -a > modes.txt; printf '" + kPrompt +
                                         " '; (exit $s)",
                                     dir.path());
  ShowTheSecondRecord();
  pane_->SendText("y");
  std::string marked = stats;
  marked.replace(29, 15, DeletionMark);
  ASSERT_TRUE(pane_->WaitUntil([&] { return dir.Read("KVRTSTAT.DAT") == marked; }));
  if (c.typed) {
    pane_->SendKeys({"C-c"});
  } else {
    ASSERT_GT(pane_->ForegroundPid(), 0);
    kill(pane_->ForegroundPid(), c.signo);
  }
  ASSERT_EQ(pane_->WaitExit(), 128 + c.signo) << Rows();
  EXPECT_EQ(dir.Read("KVRTSTAT.DAT"), stats.substr(0, 29));
  EXPECT_FALSE(dir.Exists("KVRTSTAT.DA1"));
  EXPECT_EQ(RowWith("Packing File"), 22) << Rows();
  // Below it only the shell: its prompt, or first its word on the signal ("Terminated").
  const std::string below = pane_->Row(23);
  EXPECT_TRUE(below == kPrompt || below == "Terminated" || below == "Hangup") << below;
  ExpectCookedModes(dir);
}

TEST_F(TerminalE2eTest, CtrlCSigtermAndSighupOnTheDeletionScreenPackWhatWasMarked) {
  const InterruptCase cases[] = {
      {"Ctrl+C", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}};
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectInterruptPacks(c);
  }
}

}  // namespace
}  // namespace kavrint::testing
