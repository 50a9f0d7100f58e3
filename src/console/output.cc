#include "console/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/cp437.h"
#include "console/tty.h"
#include "base/write_all.h"

namespace kavrint::console {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI order.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(int n, std::string* out) { out->append(std::to_string(n)); }

void AppendSgr(uint8_t attr, std::string* out) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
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

}  // namespace

bool WriteFully(int fd, const char* data, size_t size) {
  return WriteAll(fd, std::string_view(data, size)) == 0;
}

TerminalOutput::TerminalOutput(int fd, int rows, int cols) : fd_(fd), rows_(rows), cols_(cols) {}

void TerminalOutput::Draw(const Screen& screen) {
  frame_.clear();
  frame_.append("\x1b[?25l");  // hide the cursor while cells change
  if (first_frame_) frame_.append("\x1b[0m\x1b[H\x1b[2J");
  const int last_row = std::min(kRows, rows_);
  const int last_col = std::min(kCols, cols_);
  int at_row = -1;
  int at_col = -1;
  for (int r = 1; r <= last_row; ++r) {
    Row& shown = shown_[static_cast<size_t>(r - 1)];
    for (int c = 1; c <= last_col; ++c) {
      const Cell& cell = screen.At(r, c);
      Cell& old = shown[static_cast<size_t>(c - 1)];
      if (!first_frame_ && cell == old) continue;
      if (r != at_row || c != at_col) AppendMove(r, c, &frame_);
      if (cell.attr != sgr_attr_) {
        AppendSgr(cell.attr, &frame_);
        sgr_attr_ = cell.attr;
      }
      AppendCp437AsUtf8(cell.ch, &frame_);
      old = cell;
      at_row = r;
      at_col = c + 1;
      if (at_col > last_col) at_row = -1;  // the terminal's wrap state is not relied on
    }
  }
  first_frame_ = false;
  AppendMove(std::min(screen.cursor_row(), last_row), std::min(screen.cursor_col(), last_col),
             &frame_);
  if (screen.cursor_shape_set()) {
    if (!shape_sent_ || screen.cursor_shape().IsBlock() != shape_shown_.IsBlock()) {
      // DECSCUSR: steady block for insert, steady underline for overtype.
      frame_.append(screen.cursor_shape().IsBlock() ? "\x1b[2 q" : "\x1b[4 q");
      shape_sent_ = true;
      shape_shown_ = screen.cursor_shape();
    }
  } else if (shape_sent_) {
    frame_.append("\x1b[0 q");  // the terminal's own shape again
    shape_sent_ = false;
  }
  frame_.append("\x1b[?25h");
  tty::DeferSignals whole_frame;
  WriteFully(fd_, frame_.data(), frame_.size());
}

void TerminalOutput::Bell() { WriteFully(fd_, "\a", 1); }

void TerminalOutput::Finish(const Screen& screen) {
  Draw(screen);
  tty::Restore();
}

void PlainOutput::EmitRow(const Row& row) {
  pending_.append(Cp437ToUtf8(TrimmedRowText(row)));
  pending_.push_back('\n');
  if (pending_.size() > (1u << 16)) Flush();
}

void PlainOutput::EmitRows(const Screen& screen) {
  for (int r = 1; r <= screen.last_written_row(); ++r) {
    pending_.append(Cp437ToUtf8(screen.RowTextTrimmed(r)));
    pending_.push_back('\n');
  }
}

void PlainOutput::RowScrolledOff(const Row& row) { EmitRow(row); }

void PlainOutput::BeforeClear(const Screen& screen) { EmitRows(screen); }

void PlainOutput::Finish(const Screen& screen) {
  EmitRows(screen);
  Flush();
}

void PlainOutput::Flush() {
  // A closed pipe or a full disk on standard output must not stop the program's work.
  WriteFully(fd_, pending_.data(), pending_.size());
  pending_.clear();
}

}  // namespace kavrint::console
