// Coloured text written straight into screen cells, and the two entry fields of the
// maintenance screens. Rows and columns count from 1.
#ifndef KAVRINT_CONSOLE_FIELDS_H_
#define KAVRINT_CONSOLE_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"

namespace kavrint::console {

// Attribute 255 writes characters only and keeps each cell's attribute.
constexpr int kKeepAttribute = 255;

// Writes `text` into the cells from the cursor onward in reading order (after column 80
// comes column 1 of the next row), each with `attribute`; characters beyond the last
// cell are not shown. The cursor does not move. `page` is always -1 (the page shown).
void WriteColoredText(Screen& screen, std::string_view text, int attribute, int page = -1);

// Blanks the cells from the cursor to the end of its row with `attribute`. The cursor
// does not move.
void ClearToLineEnd(Screen& screen, int attribute);

// What an edit field keeps from one call to the next, for the resume modes. One per
// screen: the screens share it between their fields as they share their exit key.
struct FieldMemory {
  bool has_field = false;  // an earlier call set up a field
  int row = 0;
  int first_col = 0;
  int width = 0;
  bool upper_case = false;
  bool insert = false;
  int edit_attribute = 0;
  int end_col = 0;               // column where the last edit ended (resume mode 1)
  CursorShape saved_shape;       // the shape kept at the last normal start
  bool saved_shape_set = false;  // false: that was the terminal's own shape
};

// The one-line entry field. `buffer`'s length is the field's width; `exit_key` selects a
// resume mode on entry (1 or 2) and receives the ExitKey of the key that ended the
// edit. `numeric_only` and `upper_case` are on only when exactly 1 (low byte). Keys come
// from `console`; the screen is drawn before each key is awaited. REQUIRES: the console
// has keys.
//
// Normal start: the buffer is shown at (row, column) in `edit_attribute`; an empty buffer
// returns at once and changes nothing. Resume (`exit_key` 1 or 2 and `memory` holds a
// field): the field of `memory` is edited again as the screen shows it, from where the
// last edit ended (1) or from `column` forced into the field (2). At the end `buffer`
// holds every cell of the field and `length` counts up to the last non-blank one; a
// buffer shorter than a resumed field grows to the field's width. Cells beyond the
// screen's last cell are neither shown nor read.
void EditField(Console& console, FieldMemory& memory, std::string& buffer, int& length,
               int& exit_key, int numeric_only, int upper_case, int exit_attribute,
               int edit_attribute, int row, int column);

// A prompt and one answer cell; takes exactly one key. Y or N (either case) become the
// answer's first character; every other key leaves it. `exit_key` gets the key's
// ExitKey (letters upper-cased). An empty answer shows as a blank and gets "Y" or "N".
// REQUIRES: the console has keys.
void AskYesNo(Console& console, std::string& answer, std::string_view prompt, int& exit_key,
              int prompt_attribute, int answer_attribute, int row, int column);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_FIELDS_H_
