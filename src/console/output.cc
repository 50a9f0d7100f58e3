#include "console/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/write_all.h"
#include "console/cp437.h"
#include "console/tty.h"

namespace kavrint::console {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI order.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(int n, std::string* out) { out->append(std::to_string(n)); }

// The low four bits choose the foreground and the next three the background; bit 7 is not used.
// The leading 0 resets earlier settings, so each sequence stands by itself. Example: 0x1E has
// foreground 14 and background 1, which become 93 and 44.
void AppendSgr(uint8_t attr, bool no_color, std::string* out) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  if (no_color) {
    out->append(bg != 0 ? "\x1b[0;7m" : "\x1b[0m");
    return;
  }
  out->append("\x1b[0;");
  AppendNumber(fg < 8 ? 30 + kPcToAnsi[fg] : 90 + kPcToAnsi[fg - 8], out);
  out->push_back(';');
  AppendNumber(40 + kPcToAnsi[bg], out);
  out->push_back('m');
}

void AppendMove(int row, int col, std::string* out) {
  out->append("\x1b[");
  AppendNumber(row, out);
  out->push_back(';');
  AppendNumber(col, out);
  out->push_back('H');
}

// The lowest row that shows anything: a character other than a blank, or a background
// other than black; 0 when the screen is empty.
int LastShownRow(const Screen& screen, int last_row) {
  for (int r = last_row; r >= 1; --r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = screen.At(r, c);
      if ((cell.ch != ' ' && cell.ch != 0) || (cell.attr & 0x70) != 0) return r;
    }
  }
  return 0;
}

}  // namespace

bool WriteFully(int fd, const char* data, size_t size) {
  return WriteAll(fd, std::string_view(data, size)) == 0;
}

TerminalOutput::TerminalOutput(int fd, int rows, int cols, bool no_color)
    : fd_(fd), no_color_(no_color), rows_(rows), cols_(cols) {}

// Attributes that look the same without colour share a key: 0x07 and 0x0E both give 0, so no
// sequence is sent between them.
int TerminalOutput::SgrKey(uint8_t attr) const {
  if (!no_color_) return attr;
  return (attr & 0x70) != 0 ? 1 : 0;
}

void TerminalOutput::AppendCells(const Screen& screen) {
  const int last_row = std::min(kRows, rows_);
  const int last_col = std::min(kCols, cols_);
  int at_row = -1;
  int at_col = -1;
  for (int r = 1; r <= last_row; ++r) {
    Row& shown = shown_[static_cast<size_t>(r - 1)];
    for (int c = 1; c <= last_col; ++c) {
      const Cell& cell = screen.At(r, c);
      Cell& old = shown[static_cast<size_t>(c - 1)];
      // On a first frame the remembered cells say nothing about the terminal, so even equal ones
      // are drawn.
      if (!first_frame_ && cell == old) continue;
      // Printing a character already advances the terminal's cursor, so changed columns 5 and 6
      // need one move, while 5 and 9 need two.
      if (r != at_row || c != at_col) AppendMove(r, c, &frame_);
      if (SgrKey(cell.attr) != sgr_key_) {
        AppendSgr(cell.attr, no_color_, &frame_);
        sgr_key_ = SgrKey(cell.attr);
      }
      AppendCp437AsUtf8(cell.ch, &frame_);
      old = cell;
      at_row = r;
      at_col = c + 1;
      if (at_col > last_col) at_row = -1;  // the terminal's wrap state is not relied on
    }
  }
}

void TerminalOutput::AppendCursor(const Screen& screen) {
  AppendMove(std::min(screen.cursor_row(), std::min(kRows, rows_)),
             std::min(screen.cursor_col(), std::min(kCols, cols_)), &frame_);
  if (screen.cursor_shape_set()) {
    if (!shape_sent_ || screen.cursor_shape().IsBlock() != shape_shown_.IsBlock()) {
      // DECSCUSR: steady block for insert, steady underline for overtype.
      frame_.append(screen.cursor_shape().IsBlock() ? "\x1b[2 q" : "\x1b[4 q");
      shape_sent_ = true;
      shape_shown_ = screen.cursor_shape();
      tty::NoteCursorShapeSet();
    }
  } else if (shape_sent_) {
    frame_.append("\x1b[0 q");  // the terminal's own shape again
    shape_sent_ = false;
  }
}

void TerminalOutput::Draw(const Screen& screen) {
  frame_.clear();
  frame_.append("\x1b[?25l");  // hide the cursor while cells change
  if (first_frame_) {
    frame_.append("\x1b[0m\x1b[H\x1b[2J");
    // Matches no key, so the first cell drawn sends its colours after the reset above.
    sgr_key_ = -1;
  }
  AppendCells(screen);
  first_frame_ = false;
  AppendCursor(screen);
  frame_.append("\x1b[?25h");
  tty::DeferSignals whole_frame;
  tty::NoteDrawn();
  WriteFully(fd_, frame_.data(), frame_.size());
  tty::SetExitPlace(LastShownRow(screen, std::min(kRows, rows_)) + 1, rows_);
}

void TerminalOutput::Bell() { WriteFully(fd_, "\a", 1); }

void TerminalOutput::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  first_frame_ = true;
}

void TerminalOutput::Finish(const Screen& screen) {
  Draw(screen);
  tty::Restore();
}

void PlainOutput::EmitRow(const Row& row) {
  pending_.append(Cp437ToUtf8(TrimmedRowText(row)));
  pending_.push_back('\n');
  if (pending_.size() > (1u << 16)) Flush();
}

void PlainOutput::EmitRows(const Screen& screen, int last) {
  for (int r = written_ + 1; r <= last; ++r) {
    pending_.append(Cp437ToUtf8(screen.RowTextTrimmed(r)));
    pending_.push_back('\n');
  }
  // `last` can be below the count, for instance when the cursor has moved up; the count must not
  // fall then, or rows would be written twice.
  written_ = std::max(written_, last);
}

void PlainOutput::RowScrolledOff(const Row& row) {
  if (written_ > 0) {
    --written_;  // written early; the rows below move up
    return;
  }
  EmitRow(row);
}

// The rows go into the buffer only; they reach the descriptor with a later flush.
void PlainOutput::BeforeClear(const Screen& screen) {
  EmitRows(screen, screen.last_written_row());
  written_ = 0;
}

void PlainOutput::WriteDoneLines(const Screen& screen) {
  // The cursor's own row is left out because its text may still grow, and a line once written
  // cannot be changed.
  EmitRows(screen, std::min(screen.cursor_row() - 1, screen.last_written_row()));
  Flush();
}

void PlainOutput::Finish(const Screen& screen) {
  EmitRows(screen, screen.last_written_row());
  Flush();
}

void PlainOutput::Flush() {
  // A closed or full standard output must not stop the program's work; the failure is
  // kept for the end of the run to report.
  if (const int err = WriteAll(fd_, pending_); err != 0 && write_error_ == 0) write_error_ = err;
  pending_.clear();
}

}  // namespace kavrint::console
