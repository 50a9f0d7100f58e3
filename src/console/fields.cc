#include "console/fields.h"

#include <algorithm>

#include "console/keys.h"

namespace kavrint::console {
namespace {

// Cursor shapes of a colour display; a terminal has no monochrome adapter.
constexpr CursorShape kOvertypeShape{6, 7};
constexpr CursorShape kInsertShape{3, 7};

constexpr int kCellCount = kRows * kCols;

// Arguments are 16-bit values of which only the low byte counts.
int LowByte(int value) { return value & 0xFF; }
bool FlagOn(int value) { return LowByte(value) == 1; }

uint8_t UpperAscii(uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// Cells are addressed by their place in reading order (0 is row 1, column 1), so that a
// text or a field that runs past column 80 goes on in the next row as on the PC screen.
// Places outside the screen read as a blank and take no writes.
int PlaceOf(int row, int col) { return (row - 1) * kCols + (col - 1); }
bool OnScreen(int place) { return place >= 0 && place < kCellCount; }
int RowOf(int place) { return place / kCols + 1; }
int ColOf(int place) { return place % kCols + 1; }

uint8_t CharAt(const Screen& screen, int place) {
  return OnScreen(place) ? screen.At(RowOf(place), ColOf(place)).ch : uint8_t{' '};
}
void SetChar(Screen& screen, int place, uint8_t ch) {
  if (OnScreen(place)) screen.PutChar(RowOf(place), ColOf(place), ch);
}
void SetAttr(Screen& screen, int place, uint8_t attr) {
  if (OnScreen(place)) screen.PutAttr(RowOf(place), ColOf(place), attr);
}
void SetCell(Screen& screen, int place, uint8_t ch, uint8_t attr) {
  if (OnScreen(place)) screen.Put(RowOf(place), ColOf(place), Cell{ch, attr});
}
void MoveCursorTo(Screen& screen, int place) {
  if (OnScreen(place)) screen.SetCursor(RowOf(place), ColOf(place));
}

// The cells `first` .. `first + width - 1` of a field and what it does to them.
class FieldCells {
 public:
  FieldCells(Screen& screen, int first, int width)
      : screen_(screen), first_(first), width_(width) {}

  int width() const { return width_; }
  uint8_t Char(int i) const { return CharAt(screen_, first_ + i); }
  void SetChar(int i, uint8_t ch) { console::SetChar(screen_, first_ + i, ch); }
  void SetAttr(int i, uint8_t attr) { console::SetAttr(screen_, first_ + i, attr); }
  void SetCell(int i, uint8_t ch, uint8_t attr) { console::SetCell(screen_, first_ + i, ch, attr); }
  void PlaceCursor(int i) { MoveCursorTo(screen_, first_ + i); }

  void SetAllAttrs(uint8_t attr) {
    for (int i = 0; i < width_; ++i) SetAttr(i, attr);
  }
  // Writes the characters of `text` (at most the field's width) with `attr`.
  void Show(std::string_view text, bool upper_case, uint8_t attr) {
    int n = std::min(width_, static_cast<int>(text.size()));
    for (int i = 0; i < n; ++i) {
      uint8_t ch = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
      SetCell(i, upper_case ? UpperAscii(ch) : ch, attr);
    }
  }
  // Characters right of `i` move one cell left; the last cell becomes a blank.
  void DeleteAt(int i) {
    for (int j = i; j < width_ - 1; ++j) SetChar(j, Char(j + 1));
    SetChar(width_ - 1, ' ');
  }
  // Characters from `i` to the cell before the last move one cell right.
  void OpenAt(int i) {
    for (int j = width_ - 1; j > i; --j) SetChar(j, Char(j - 1));
  }
  // Cells up to and including the last one that is not a blank.
  int TextLength() const {
    int n = width_;
    while (n > 0 && Char(n - 1) == ' ') --n;
    return n;
  }

 private:
  Screen& screen_;
  int first_;
  int width_;
};

bool NumericChar(uint8_t ch) {
  return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.' || ch == 'E' || ch == 'e';
}

}  // namespace

void WriteColoredText(Screen& screen, std::string_view text, int attribute, int /*page*/) {
  int attr = LowByte(attribute);
  int place = PlaceOf(screen.cursor_row(), screen.cursor_col());
  for (char c : text) {
    uint8_t ch = static_cast<uint8_t>(c);
    if (attr == kKeepAttribute) {
      SetChar(screen, place, ch);
    } else {
      SetCell(screen, place, ch, static_cast<uint8_t>(attr));
    }
    ++place;
    if (place >= kCellCount) break;
  }
}

void ClearToLineEnd(Screen& screen, int attribute) {
  int col = std::min(screen.cursor_col(), kCols + 1);
  WriteColoredText(screen, std::string(static_cast<size_t>(kCols - col + 1), ' '), attribute);
}

void EditField(Console& console, FieldMemory& memory, std::string& buffer, int& length,
               int& exit_key, int numeric_only, int upper_case, int exit_attribute,
               int edit_attribute, int row, int column) {
  Screen& screen = console.screen();
  const bool numeric = FlagOn(numeric_only);
  const bool resume = (exit_key == 1 || exit_key == 2) && memory.has_field;
  int cursor = 0;  // cell of the field the cursor is on, 0 = first
  if (resume) {
    if (exit_key == 1) {
      cursor = std::clamp(memory.end_col - memory.first_col, 0, memory.width - 1);
    } else {
      cursor = std::clamp(LowByte(column) - memory.first_col, 0, memory.width - 1);
    }
  } else {
    if (buffer.empty()) return;
    memory.saved_shape = screen.cursor_shape();
    memory.saved_shape_set = screen.cursor_shape_set();
    memory.insert = memory.saved_shape.IsBlock();
    memory.row = LowByte(row);
    memory.first_col = LowByte(column);
    memory.width = static_cast<int>(std::min<size_t>(buffer.size(), kCellCount));
    memory.upper_case = FlagOn(upper_case);
    memory.edit_attribute = LowByte(edit_attribute);
    memory.has_field = true;
  }
  FieldCells field(screen, PlaceOf(memory.row, memory.first_col), memory.width);
  // What Alt+R brings back: the text as it came into this call.
  const std::string original = buffer;
  if (resume) {
    field.SetAllAttrs(static_cast<uint8_t>(LowByte(edit_attribute)));
  } else {
    field.Show(original, memory.upper_case, static_cast<uint8_t>(memory.edit_attribute));
  }
  const uint8_t fill_attr = static_cast<uint8_t>(memory.edit_attribute);
  const int last = field.width() - 1;

  int ended_with = 0;
  for (;;) {
    screen.set_cursor_shape(memory.insert ? kInsertShape : kOvertypeShape);
    field.PlaceCursor(cursor);
    Key key = console.ReadKey();
    if (key.ch >= 32) {
      uint8_t ch = key.ch;
      if (numeric && !NumericChar(ch)) continue;
      if (memory.upper_case) ch = UpperAscii(ch);
      if (memory.insert) field.OpenAt(cursor);
      field.SetChar(cursor, ch);
      if (cursor == last) {
        ended_with = ch;
        break;
      }
      ++cursor;
    } else if (key.ch == 8) {
      if (cursor == 0) {
        ended_with = 8;
        break;
      }
      --cursor;
      field.DeleteAt(cursor);
    } else if (key.ch != 0) {
      ended_with = key.ch;
      break;
    } else if (key.scan == scan::kLeft) {
      if (cursor == 0) {
        ended_with = -scan::kLeft;
        break;
      }
      --cursor;
    } else if (key.scan == scan::kRight) {
      if (cursor == last) {
        ended_with = -scan::kRight;
        break;
      }
      ++cursor;
    } else if (key.scan == scan::kDel) {
      field.DeleteAt(cursor);
    } else if (key.scan == scan::kHome) {
      cursor = 0;
    } else if (key.scan == scan::kEnd) {
      cursor = std::min(field.TextLength(), last);
    } else if (key.scan == scan::kAltC) {
      for (int i = 0; i <= last; ++i) field.SetCell(i, ' ', fill_attr);
      cursor = 0;
    } else if (key.scan == scan::kAltR) {
      field.Show(original, memory.upper_case, fill_attr);
    } else if (key.scan == scan::kIns) {
      memory.insert = !memory.insert;
    } else {
      ended_with = -static_cast<int>(key.scan);
      break;
    }
  }

  memory.end_col = memory.first_col + cursor;
  exit_key = ended_with;
  length = field.TextLength();
  // A resumed field may be wider than the buffer now given; the buffer grows to hold
  // every cell rather than losing the tail of the text.
  if (buffer.size() < static_cast<size_t>(field.width())) {
    buffer.resize(static_cast<size_t>(field.width()), ' ');
  }
  for (int i = 0; i <= last; ++i) buffer[static_cast<size_t>(i)] = static_cast<char>(field.Char(i));
  field.SetAllAttrs(static_cast<uint8_t>(LowByte(exit_attribute)));
  if (memory.saved_shape_set) {
    screen.set_cursor_shape(memory.saved_shape);
  } else {
    screen.ResetCursorShape();
  }
  field.PlaceCursor(cursor);
}

void AskYesNo(Console& console, std::string& answer, std::string_view prompt, int& exit_key,
              int prompt_attribute, int answer_attribute, int row, int column) {
  Screen& screen = console.screen();
  const CursorShape saved_shape = screen.cursor_shape();
  const bool saved_shape_set = screen.cursor_shape_set();
  const uint8_t prompt_attr = static_cast<uint8_t>(LowByte(prompt_attribute));
  const int start = PlaceOf(LowByte(row), LowByte(column));
  for (size_t i = 0; i < prompt.size(); ++i) {
    SetCell(screen, start + static_cast<int>(i), static_cast<uint8_t>(prompt[i]), prompt_attr);
  }
  const int answer_cell = start + static_cast<int>(prompt.size());
  // An empty answer shows as a blank; Y or N then give it its first character.
  auto current = [&] { return answer.empty() ? uint8_t{' '} : static_cast<uint8_t>(answer[0]); };
  screen.set_cursor_shape(kOvertypeShape);
  MoveCursorTo(screen, answer_cell);
  SetCell(screen, answer_cell, current(), static_cast<uint8_t>(LowByte(answer_attribute)));

  Key key = console.ReadKey();
  if (key.ch == 0) {
    exit_key = -static_cast<int>(key.scan);
  } else {
    uint8_t ch = UpperAscii(key.ch);
    if (ch == 'Y' || ch == 'N') {
      if (answer.empty()) answer.push_back(' ');
      answer[0] = static_cast<char>(ch);
    }
    exit_key = ch;
  }

  SetCell(screen, answer_cell, current(), prompt_attr);
  if (saved_shape_set) {
    screen.set_cursor_shape(saved_shape);
  } else {
    screen.ResetCursorShape();
  }
  MoveCursorTo(screen, answer_cell);
}

}  // namespace kavrint::console
