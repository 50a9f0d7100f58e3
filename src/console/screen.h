// The 80 x 25 text screen that everything the program shows is written into.
//
// The model is the one source of truth for what is on the screen: line output (the
// processing run, the help screen) and cell access (the maintenance screens) both change
// it, and the output devices (terminal, plain text, nothing at all in tests) only copy it.
#ifndef KAVRINT_CONSOLE_SCREEN_H_
#define KAVRINT_CONSOLE_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrint::console {

constexpr int kRows = 25;
constexpr int kCols = 80;

// Attribute bytes: high four bits background (0 to 7), low four bits foreground (0 to 15).
constexpr uint8_t kNormalAttribute = 7;  // light grey on black, the colour of line output

struct Cell {
  uint8_t ch = ' ';                 // CP437 code
  uint8_t attr = kNormalAttribute;  // colour attribute
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A cursor shape given by scan lines, as a PC display sets it. An underline is the
// bottom two lines; a shape four or more lines high counts as a block.
struct CursorShape {
  uint8_t start = 6;
  uint8_t end = 7;
  bool IsBlock() const { return end - start >= 4; }
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

using Row = std::array<Cell, kCols>;

class Screen;

// Told about text that leaves the screen, so that plain output can print it in order.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // `row` has just scrolled off the top.
  virtual void RowScrolledOff(const Row& row) = 0;
  // `screen` is about to be cleared; rows 1 to screen.last_written_row() hold text.
  virtual void BeforeClear(const Screen& screen) = 0;
};

class Screen {
 public:
  Screen();

  // --- Line output -------------------------------------------------------------------
  // Every cell becomes a blank in the normal colour; the cursor goes to row 1, column 1.
  void Clear();
  // Rows 1 to 25, columns 1 to 80; values outside are forced into that range.
  void SetCursor(int row, int col);
  // Writes `text` at the cursor in the normal colour and leaves the cursor behind it.
  // A text that runs past column 80 continues on the next row; passing the bottom row
  // scrolls the screen up by one row.
  void Write(std::string_view text);
  // Write, then go on to column 1 of the next row (scrolling at the bottom).
  void WriteLine(std::string_view text = {});

  int cursor_row() const { return cursor_row_; }
  // 1 to 80, or 81 right after a write reached the last column of a row.
  int cursor_col() const { return cursor_col_; }

  // --- Cell access (never scrolls, never moves the cursor) ----------------------------
  const Cell& At(int row, int col) const { return rows_[Index(row)][Index(col)]; }
  void Put(int row, int col, Cell cell);
  void PutChar(int row, int col, uint8_t ch);
  void PutAttr(int row, int col, uint8_t attr);

  CursorShape cursor_shape() const { return shape_; }
  void set_cursor_shape(CursorShape shape);
  // True once a shape was set; until then the terminal keeps its own.
  bool cursor_shape_set() const { return shape_set_; }
  // Gives the cursor back the terminal's own shape, as before any shape was set.
  void ResetCursorShape();

  // --- Reading back -------------------------------------------------------------------
  // The lowest row (1 to 25) that was written since the last clear, 0 when none.
  int last_written_row() const { return last_written_row_; }
  // The 80 CP437 characters of `row`.
  std::string RowText(int row) const;
  // The same without trailing blanks (and trailing zero bytes, which show as blanks).
  std::string RowTextTrimmed(int row) const;
  // Changes with every change of a cell, the cursor or its shape.
  uint64_t version() const { return version_; }

  void set_observer(ScreenObserver* observer) { observer_ = observer; }

 private:
  static size_t Index(int one_based) { return static_cast<size_t>(one_based - 1); }
  void NewLine();
  void Touch(int row);

  std::array<Row, kRows> rows_;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape shape_;
  bool shape_set_ = false;
  int last_written_row_ = 0;
  uint64_t version_ = 0;
  ScreenObserver* observer_ = nullptr;
};

// Trailing blanks and zero bytes removed from a row of cells, as CP437 text.
std::string TrimmedRowText(const Row& row);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_SCREEN_H_
