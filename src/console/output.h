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
  // The device is now `rows` x `cols`; the next Draw draws everything.
  virtual void Resize(int /*rows*/, int /*cols*/) {}
  // Last output at the end of the program; nothing is drawn after it.
  virtual void Finish(const Screen& screen) = 0;
  // Line output only: writes out at once the lines above the cursor not yet written, so
  // that a message is seen before a wait. Nothing for a device that draws the screen.
  virtual void WriteDoneLines(const Screen& /*screen*/) {}
  // The errno of the first write that failed, or 0.
  virtual int write_error() const { return 0; }
};

// Draws the model into the top-left 80 x 25 of a terminal with ANSI/VT sequences: only
// the cells that changed since the last frame, the whole frame in one write. With
// `no_color`, cells with a background other than black are drawn in reverse video and
// all others in the terminal's default colours. At the end the cursor is left in column
// 1 of the row below the last one that shows anything, so that the shell's prompt covers
// nothing.
class TerminalOutput : public OutputDevice {
 public:
  TerminalOutput(int fd, int rows, int cols, bool no_color = false);
  void Draw(const Screen& screen) override;
  void Bell() override;
  void Resize(int rows, int cols) override;
  void Finish(const Screen& screen) override;

 private:
  void AppendCells(const Screen& screen);
  void AppendCursor(const Screen& screen);
  int SgrKey(uint8_t attr) const;

  int fd_;
  bool no_color_;
  int rows_;  // size of the terminal, for clipping
  int cols_;
  bool first_frame_ = true;
  std::array<Row, kRows> shown_{};
  int sgr_key_ = -1;  // SgrKey of what the terminal draws with now, -1 unknown
  bool shape_sent_ = false;
  CursorShape shape_shown_;
  std::string frame_;
};

// Writes the screen's text as UTF-8 lines without trailing blanks: rows that scroll off,
// the rows on the screen before it is cleared, and at the end the rows down to the last
// one written; each row once, also when WriteDoneLines wrote it early. No escape code,
// no bell.
class PlainOutput : public OutputDevice, public ScreenObserver {
 public:
  explicit PlainOutput(int fd) : fd_(fd) {}
  void Draw(const Screen&) override {}
  void Bell() override {}
  void Finish(const Screen& screen) override;
  void RowScrolledOff(const Row& row) override;
  void BeforeClear(const Screen& screen) override;
  void WriteDoneLines(const Screen& screen) override;
  int write_error() const override { return write_error_; }

 private:
  void EmitRow(const Row& row);
  // Rows from the first not yet written down to `last`.
  void EmitRows(const Screen& screen, int last);
  void Flush();
  int fd_;
  std::string pending_;
  int written_ = 0;  // rows 1 to written_ of the screen are written already
  int write_error_ = 0;
};

// Writes `size` bytes to `fd`, retrying on EINTR and short writes. Returns false on error.
bool WriteFully(int fd, const char* data, size_t size);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_OUTPUT_H_
