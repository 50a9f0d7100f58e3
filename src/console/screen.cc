/*
 * Keeps a grid of character cells that changes either by line output at the cursor or by direct
 * access to a cell. Write calls NewLine once a row is full, and NewLine scrolls at the bottom row.
 * Both paths record the lowest row used through Touch and raise version_, which private helpers
 * leave to their callers.
 */
#include "console/screen.h"

#include <algorithm>

namespace kavrint::console {

Screen::Screen() { Clear(); }

void Screen::Clear() {
  // Called before the fill, while the old cells and last_written_row_ can still be read.
  if (observer_ != nullptr) observer_->BeforeClear(*this);
  for (Row& row : rows_) row.fill(Cell{});
  cursor_row_ = 1;
  cursor_col_ = 1;
  last_written_row_ = 0;
  ++version_;
}

void Screen::SetCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_col_ = std::clamp(col, 1, kCols);
  ++version_;
}

void Screen::Touch(int row) { last_written_row_ = std::max(last_written_row_, row); }

void Screen::NewLine() {
  cursor_col_ = 1;
  if (cursor_row_ < kRows) {
    ++cursor_row_;
    return;
  }
  // The observer must get the top row before the move below overwrites it.
  if (observer_ != nullptr) observer_->RowScrolledOff(rows_[0]);
  std::move(rows_.begin() + 1, rows_.end(), rows_.begin());
  rows_[kRows - 1].fill(Cell{});
  // The text moved up with its rows, so a mark of 25 becomes 24; 0 stays 0.
  last_written_row_ = std::max(0, last_written_row_ - 1);
}

void Screen::Write(std::string_view text) {
  for (char c : text) {
    // The wrap is taken when the next character comes, so that a text ending in the
    // last column followed by a line break gives no empty row.
    if (cursor_col_ > kCols) NewLine();
    rows_[Index(cursor_row_)][Index(cursor_col_)] = Cell{static_cast<uint8_t>(c), kNormalAttribute};
    Touch(cursor_row_);
    ++cursor_col_;
  }
  ++version_;
}

void Screen::WriteLine(std::string_view text) {
  Write(text);
  NewLine();
  ++version_;
}

// Row and column are not clamped here, unlike in SetCursor: a 0 would index far outside the array.
void Screen::Put(int row, int col, Cell cell) {
  rows_[Index(row)][Index(col)] = cell;
  Touch(row);
  ++version_;
}

void Screen::PutChar(int row, int col, uint8_t ch) {
  rows_[Index(row)][Index(col)].ch = ch;
  Touch(row);
  ++version_;
}

void Screen::PutAttr(int row, int col, uint8_t attr) {
  rows_[Index(row)][Index(col)].attr = attr;
  Touch(row);
  ++version_;
}

void Screen::set_cursor_shape(CursorShape shape) {
  shape_ = shape;
  shape_set_ = true;
  ++version_;
}

void Screen::ResetCursorShape() {
  shape_ = CursorShape{};
  shape_set_ = false;
  ++version_;
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kCols);
  for (const Cell& cell : rows_[Index(row)]) text.push_back(static_cast<char>(cell.ch));
  return text;
}

std::string Screen::RowTextTrimmed(int row) const { return TrimmedRowText(rows_[Index(row)]); }

std::string TrimmedRowText(const Row& row) {
  // Only characters count, so trailing blanks with a colour of their own are cut too.
  size_t end = row.size();
  while (end > 0 && (row[end - 1].ch == ' ' || row[end - 1].ch == 0)) --end;
  std::string text;
  text.reserve(end);
  for (size_t i = 0; i < end; ++i) text.push_back(static_cast<char>(row[i].ch));
  return text;
}

}  // namespace kavrint::console
