#include "console/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "console/screen.h"

namespace kavrint::console {
namespace {

// A TerminalOutput writing into a pipe, and what came out of it.
class TerminalOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string Frame(TerminalOutput& out) {
    out.Draw(screen_);
    std::string bytes;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    return bytes;
  }
  // The frame without its escape sequences: what the terminal prints as text.
  static std::string Printed(const std::string& frame) {
    return std::regex_replace(frame, std::regex("\x1b\\[[0-9;?]*[ -/]*[@-~]"), "");
  }

  int fds_[2];
  Screen screen_;
};

TEST_F(TerminalOutputTest, FirstFrameDrawsEveryCellLaterFramesOnlyChanges) {
  TerminalOutput out(fds_[1], 25, 80);
  std::string first = Frame(out);
  EXPECT_EQ(first.rfind("\x1b[?25l\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(Printed(first), std::string(kRows * kCols, ' '));

  screen_.Put(8, 33, Cell{'1', 112});
  screen_.SetCursor(8, 34);
  std::string second = Frame(out);
  EXPECT_EQ(second, "\x1b[?25l\x1b[8;33H\x1b[0;30;47m1\x1b[8;34H\x1b[?25h");
  // Erasing would give cells a background that tmux 3.3a does not report; every cell is
  // written instead.
  for (const char* erase : {"\x1b[K", "\x1b[J", "\x1b[2J"}) {
    EXPECT_EQ(second.find(erase), std::string::npos);
  }
  EXPECT_EQ(Frame(out), "\x1b[?25l\x1b[8;34H\x1b[?25h");  // nothing changed
}

TEST_F(TerminalOutputTest, AttributesBecomeSgrColours) {
  const std::pair<uint8_t, const char*> rows[] = {
      {7, "0;37;40"},   {0, "0;30;40"},  {10, "0;92;40"},   {11, "0;96;40"},
      {14, "0;93;40"},  {58, "0;92;46"}, {61, "0;95;46"},   {62, "0;93;46"},
      {112, "0;30;47"}, {31, "0;97;44"}, {0x46, "0;33;41"}, {0xF1, "0;34;47"},
  };
  for (auto [attr, sgr] : rows) {
    TerminalOutput out(fds_[1], 25, 80);
    Frame(out);
    screen_.Put(1, 1, Cell{'x', static_cast<uint8_t>(attr == 7 ? 0 : 7)});
    Frame(out);
    screen_.Put(1, 1, Cell{'x', attr});
    EXPECT_NE(Frame(out).find(std::string("\x1b[") + sgr + "mx"), std::string::npos) << int{attr};
  }
}

TEST_F(TerminalOutputTest, CursorShapesAndTheTerminalsOwn) {
  TerminalOutput out(fds_[1], 25, 80);
  EXPECT_EQ(Frame(out).find(" q"), std::string::npos);  // never set: the terminal's own
  screen_.set_cursor_shape(CursorShape{6, 7});
  EXPECT_NE(Frame(out).find("\x1b[4 q"), std::string::npos);
  screen_.set_cursor_shape(CursorShape{6, 7});
  EXPECT_EQ(Frame(out).find(" q"), std::string::npos);
  screen_.set_cursor_shape(CursorShape{3, 7});
  EXPECT_NE(Frame(out).find("\x1b[2 q"), std::string::npos);
  screen_.ResetCursorShape();
  EXPECT_NE(Frame(out).find("\x1b[0 q"), std::string::npos);
}

TEST_F(TerminalOutputTest, DataBytesNeverReachTheTerminalAsControls) {
  TerminalOutput out(fds_[1], 25, 80);
  Frame(out);
  const std::string data("\x1b[2J\x07\r\n\x08\x7f\x9b\x00", 11);
  for (size_t i = 0; i < data.size(); ++i) {
    screen_.Put(3, static_cast<int>(i) + 1, Cell{static_cast<uint8_t>(data[i]), 7});
  }
  std::string printed = Printed(Frame(out));
  EXPECT_EQ(printed, "\u2190[2J\u2022\u266A\u25D9\u25D8\u2302\u00A2 ");
  for (char c : printed) {
    EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 || c == 0x7f) << int{c};
  }
}

TEST_F(TerminalOutputTest, ASmallerTerminalGetsOnlyItsPart) {
  TerminalOutput out(fds_[1], 10, 20);
  std::string first = Frame(out);
  EXPECT_EQ(Printed(first).size(), 200u);
  screen_.Put(11, 1, Cell{'x', 7});
  screen_.Put(1, 21, Cell{'y', 7});
  screen_.SetCursor(20, 70);
  EXPECT_EQ(Frame(out), "\x1b[?25l\x1b[10;20H\x1b[?25h");
}

// What a PlainOutput writes for a screen that runs `script`; after each step listed in
// `early` the lines done so far are written out at once (WriteDoneLines), and `seen`
// gets what the pipe held right then.
std::string PlainTranscript(const std::vector<std::string>& script,
                            const std::vector<size_t>& early,
                            std::vector<std::string>* seen = nullptr) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string out;
  auto drain = [&] {
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
  };
  {
    Screen screen;
    PlainOutput plain(fds[1]);
    screen.set_observer(&plain);
    for (size_t i = 0; i < script.size(); ++i) {
      if (script[i] == "clear") {
        screen.Clear();
      } else if (script[i] == "part") {
        screen.Write("half a line");
      } else {
        screen.WriteLine(script[i]);
      }
      if (std::find(early.begin(), early.end(), i) != early.end()) {
        plain.WriteDoneLines(screen);
        drain();
        if (seen != nullptr) seen->push_back(out);
      }
    }
    plain.Finish(screen);
  }
  drain();
  close(fds[0]);
  close(fds[1]);
  return out;
}

// Lines written out early are not written again: the transcript is the same, whatever
// scrolls off or is cleared afterwards; a line not ended yet waits.
TEST(PlainOutputTest, LinesWrittenEarlyAppearOnceAndInOrder) {
  std::vector<std::string> script = {
      "Waiting for another Kavrint run in this directory to finish...", "part", "clear",
      "Hello SysOp!"};
  for (int i = 0; i < 30; ++i) script.push_back("line " + std::to_string(i));
  script.push_back("clear");
  script.push_back("last");
  const std::string whole = PlainTranscript(script, {});
  for (const std::vector<size_t>& early : std::vector<std::vector<size_t>>{
           {0}, {1}, {0, 1, 2, 3}, {10, 20, 30}, {33, 34, 35}, {0, 5, 10, 15, 20, 25, 30}}) {
    EXPECT_EQ(PlainTranscript(script, early), whole) << ::testing::PrintToString(early);
  }
  std::vector<std::string> seen;
  PlainTranscript(script, {0, 1}, &seen);
  EXPECT_EQ(seen[0], "Waiting for another Kavrint run in this directory to finish...\n");
  EXPECT_EQ(seen[1], seen[0]);  // the half line is not done yet
}

}  // namespace
}  // namespace kavrint::console
