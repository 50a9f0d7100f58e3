#include "console/fields.h"

#include <algorithm>
#include <optional>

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

namespace {

// Whether this call resumes the field that `memory` holds.
bool Resumes(const FieldMemory& memory, int exit_key) {
  return (exit_key == 1 || exit_key == 2) && memory.has_field;
}

// A normal start: the field of `options` over `buffer` becomes the one `memory` holds,
// with the cursor shape found now kept for the end.
void SetUpField(const Screen& screen, FieldMemory& memory, const std::string& buffer,
                const FieldOptions& options) {
  memory.saved_shape = screen.cursor_shape();
  memory.saved_shape_set = screen.cursor_shape_set();
  memory.insert = memory.saved_shape.IsBlock();
  memory.row = LowByte(options.row);
  memory.first_col = LowByte(options.column);
  memory.width = static_cast<int>(std::min<size_t>(buffer.size(), kCellCount));
  memory.upper_case = FlagOn(options.upper_case);
  memory.edit_attribute = LowByte(options.edit_attribute);
  memory.has_field = true;
}

// The cell a resumed edit starts on: where the last edit ended (mode 1), or `column`
// forced into the field (mode 2).
int ResumeCursor(const FieldMemory& memory, int exit_key, int column) {
  const int col = exit_key == 1 ? memory.end_col : LowByte(column);
  return std::clamp(col - memory.first_col, 0, memory.width - 1);
}

void RestoreCursorShape(Screen& screen, CursorShape shape, bool shape_set) {
  if (shape_set) {
    screen.set_cursor_shape(shape);
  } else {
    screen.ResetCursorShape();
  }
}

// One edit of the field that `memory` holds: the cursor's cell (0 is the first) and the
// text that Alt+R brings back.
class FieldEdit {
 public:
  FieldEdit(Screen& screen, FieldMemory& memory, const std::string& original, bool numeric,
            int cursor)
      : screen_(screen),
        memory_(memory),
        field_(screen, PlaceOf(memory.row, memory.first_col), memory.width),
        original_(original),
        numeric_(numeric),
        last_(memory.width - 1),
        cursor_(cursor) {}

  FieldCells& cells() { return field_; }

  // Takes keys until one ends the edit; gives that key's ExitKey.
  int Run(Console& console) {
    for (;;) {
      screen_.set_cursor_shape(memory_.insert ? kInsertShape : kOvertypeShape);
      field_.PlaceCursor(cursor_);
      if (std::optional<int> ended = HandleKey(console.ReadKey())) return *ended;
    }
  }

  // The end of the edit: the cursor's column kept for resume mode 1, `buffer` and
  // `length` filled from the cells, the cells repainted, the kept cursor shape back.
  void End(std::string& buffer, int& length, int exit_attribute) {
    memory_.end_col = memory_.first_col + cursor_;
    length = field_.TextLength();
    // A resumed field may be wider than the buffer now given; the buffer grows to hold
    // every cell rather than losing the tail of the text.
    if (buffer.size() < static_cast<size_t>(field_.width())) {
      buffer.resize(static_cast<size_t>(field_.width()), ' ');
    }
    for (int i = 0; i <= last_; ++i)
      buffer[static_cast<size_t>(i)] = static_cast<char>(field_.Char(i));
    field_.SetAllAttrs(static_cast<uint8_t>(LowByte(exit_attribute)));
    RestoreCursorShape(screen_, memory_.saved_shape, memory_.saved_shape_set);
    field_.PlaceCursor(cursor_);
  }

 private:
  // Acts on `key`; gives its ExitKey when it ends the edit.
  std::optional<int> HandleKey(Key key) {
    if (key.ch >= 32) return TypeChar(key.ch);
    if (key.ch == 8) return Backspace();
    if (key.ch != 0) return key.ch;
    return HandleScanKey(key.scan);
  }

  std::optional<int> TypeChar(uint8_t ch) {
    if (numeric_ && !NumericChar(ch)) return std::nullopt;
    if (memory_.upper_case) ch = UpperAscii(ch);
    if (memory_.insert) field_.OpenAt(cursor_);
    field_.SetChar(cursor_, ch);
    if (cursor_ == last_) return ch;
    ++cursor_;
    return std::nullopt;
  }

  std::optional<int> Backspace() {
    if (cursor_ == 0) return 8;
    --cursor_;
    field_.DeleteAt(cursor_);
    return std::nullopt;
  }

  std::optional<int> HandleScanKey(uint8_t scan_code) {
    const uint8_t fill_attr = static_cast<uint8_t>(memory_.edit_attribute);
    switch (scan_code) {
      case scan::kLeft:
        if (cursor_ == 0) return -scan::kLeft;
        --cursor_;
        break;
      case scan::kRight:
        if (cursor_ == last_) return -scan::kRight;
        ++cursor_;
        break;
      case scan::kDel:
        field_.DeleteAt(cursor_);
        break;
      case scan::kHome:
        cursor_ = 0;
        break;
      case scan::kEnd:
        cursor_ = std::min(field_.TextLength(), last_);
        break;
      case scan::kAltC:
        for (int i = 0; i <= last_; ++i) field_.SetCell(i, ' ', fill_attr);
        cursor_ = 0;
        break;
      case scan::kAltR:
        field_.Show(original_, memory_.upper_case, fill_attr);
        break;
      case scan::kIns:
        memory_.insert = !memory_.insert;
        break;
      default:
        return -static_cast<int>(scan_code);
    }
    return std::nullopt;
  }

  Screen& screen_;
  FieldMemory& memory_;
  FieldCells field_;
  const std::string original_;
  const bool numeric_;
  const int last_;  // the field's last cell
  int cursor_;
};

}  // namespace

void EditField(Console& console, FieldMemory& memory, std::string& buffer, int& length,
               int& exit_key, const FieldOptions& options) {
  Screen& screen = console.screen();
  const bool resume = Resumes(memory, exit_key);
  int cursor = 0;
  if (resume) {
    cursor = ResumeCursor(memory, exit_key, options.column);
  } else {
    if (buffer.empty()) return;
    SetUpField(screen, memory, buffer, options);
  }
  FieldEdit edit(screen, memory, buffer, FlagOn(options.numeric_only), cursor);
  if (resume) {
    edit.cells().SetAllAttrs(static_cast<uint8_t>(LowByte(options.edit_attribute)));
  } else {
    edit.cells().Show(buffer, memory.upper_case, static_cast<uint8_t>(memory.edit_attribute));
  }
  exit_key = edit.Run(console);
  edit.End(buffer, length, options.exit_attribute);
}

void AskYesNo(Console& console, std::string& answer, std::string_view prompt, int& exit_key,
              const AnswerOptions& options) {
  Screen& screen = console.screen();
  const CursorShape saved_shape = screen.cursor_shape();
  const bool saved_shape_set = screen.cursor_shape_set();
  const uint8_t prompt_attr = static_cast<uint8_t>(LowByte(options.prompt_attribute));
  const int start = PlaceOf(LowByte(options.row), LowByte(options.column));
  for (size_t i = 0; i < prompt.size(); ++i) {
    SetCell(screen, start + static_cast<int>(i), static_cast<uint8_t>(prompt[i]), prompt_attr);
  }
  const int answer_cell = start + static_cast<int>(prompt.size());
  // An empty answer shows as a blank; Y or N then give it its first character.
  auto current = [&] { return answer.empty() ? uint8_t{' '} : static_cast<uint8_t>(answer[0]); };
  screen.set_cursor_shape(kOvertypeShape);
  MoveCursorTo(screen, answer_cell);
  SetCell(screen, answer_cell, current(), static_cast<uint8_t>(LowByte(options.answer_attribute)));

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
  RestoreCursorShape(screen, saved_shape, saved_shape_set);
  MoveCursorTo(screen, answer_cell);
}

}  // namespace kavrint::console
