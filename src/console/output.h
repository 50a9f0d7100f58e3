// Where the screen model goes: a terminal, plain text lines, or nowhere (tests).
#ifndef KAVRINT_CONSOLE_OUTPUT_H_
#define KAVRINT_CONSOLE_OUTPUT_H_

#include <array>
#include <string>

#include "console/screen.h"

namespace kavrint::console {

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Brings the device up to date with `screen`.
  virtual void Draw(const Screen& screen) = 0;
  virtual void Bell() = 0;
  // Last output at the end of the program; nothing is drawn after it.
  virtual void Finish(const Screen& screen) = 0;
};

// Draws the model into the top-left 80 x 25 of a terminal with ANSI/VT sequences: only
// the cells that changed since the last frame, the whole frame in one write.
class TerminalOutput : public OutputDevice {
 public:
  TerminalOutput(int fd, int rows, int cols);
  void Draw(const Screen& screen) override;
  void Bell() override;
  void Finish(const Screen& screen) override;

 private:
  int fd_;
  int rows_;  // size of the terminal, for clipping
  int cols_;
  bool first_frame_ = true;
  std::array<Row, kRows> shown_{};
  int sgr_attr_ = -1;  // attribute the terminal draws with now, -1 unknown
  bool shape_sent_ = false;
  CursorShape shape_shown_;
  std::string frame_;
};

// Writes the screen's text as UTF-8 lines without trailing blanks: rows that scroll off,
// the rows on the screen before it is cleared, and at the end the rows down to the last
// one written. No escape code, no bell.
class PlainOutput : public OutputDevice, public ScreenObserver {
 public:
  explicit PlainOutput(int fd) : fd_(fd) {}
  void Draw(const Screen&) override {}
  void Bell() override {}
  void Finish(const Screen& screen) override;
  void RowScrolledOff(const Row& row) override;
  void BeforeClear(const Screen& screen) override;

 private:
  void EmitRow(const Row& row);
  void EmitRows(const Screen& screen);
  void Flush();
  int fd_;
  std::string pending_;
};

// Writes `size` bytes to `fd`, retrying on EINTR and short writes. Returns false on error.
bool WriteFully(int fd, const char* data, size_t size);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_OUTPUT_H_
