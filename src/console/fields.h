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

// How an edit field is set up. Attributes, rows, columns and flags use their low byte
// only; a flag is on only when that byte is exactly 1.
struct FieldOptions {
  int numeric_only = 0;  // on: only "-", "+", ".", "E", "e" and 0 to 9 can be typed
  int upper_case = 0;    // on: a to z are shown and stored as A to Z
  int exit_attribute = kNormalAttribute;  // the field's cells when the edit ends
  int edit_attribute = kNormalAttribute;  // the field's cells while editing
  int row = 1;                            // the field's first cell, counted from 1
  int column = 1;
};

// The one-line entry field. `buffer`'s length is the field's width; `exit_key` selects a
// resume mode on entry (1 or 2) and receives the ExitKey of the key that ended the
// edit. Keys come from `console`; the screen is drawn before each key is awaited.
// REQUIRES: the console has keys.
//
// Normal start: the buffer is shown at (options.row, options.column) in the edit
// attribute; an empty buffer returns at once and changes nothing. Resume (`exit_key` 1
// or 2 and `memory` holds a field): the field of `memory` is edited again as the screen
// shows it, from where the last edit ended (1) or from options.column forced into the
// field (2). At the end `buffer` holds every cell of the field and `length` counts up to
// the last non-blank one; a buffer shorter than a resumed field grows to the field's
// width. Cells beyond the screen's last cell are neither shown nor read.
void EditField(Console& console, FieldMemory& memory, std::string& buffer, int& length,
               int& exit_key, const FieldOptions& options);

// Where a yes/no answer is asked and in which colours (low bytes only, as for fields).
struct AnswerOptions {
  int prompt_attribute = kNormalAttribute;  // the prompt, and the answer cell afterwards
  int answer_attribute = kNormalAttribute;  // the answer cell while the key is awaited
  int row = 1;                              // where the prompt starts, counted from 1
  int column = 1;
};

// A prompt and one answer cell right after it; takes exactly one key. Y or N (either
// case) become the answer's first character; every other key leaves it. `exit_key` gets
// the key's ExitKey (letters upper-cased). An empty answer shows as a blank and gets "Y"
// or "N". REQUIRES: the console has keys.
void AskYesNo(Console& console, std::string& answer, std::string_view prompt, int& exit_key,
              const AnswerOptions& options);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_FIELDS_H_
