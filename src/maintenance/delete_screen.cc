#include "base/fixed_file.h"
#include "base/kept_file.h"
#include "maintenance/delete_screen.h"

#include "base/version.h"
#include "console/fields.h"
#include "intake/file_exists.h"
#include "maintenance/packing.h"
#include "tally/number_text.h"

namespace kavrint {
namespace {

using console::Screen;

constexpr int kFrameAttr = 58;
constexpr int kTitleAttr = 14;
constexpr int kHintAttr = 10;  // "Press ESC to end" and the missing-file message
constexpr int kLabelAttr = 11;
constexpr int kBoxAttr = 112;
constexpr int kEraseAttr = 0;

constexpr int kFieldRow = 8;
constexpr int kBoxCol = 33;
constexpr int kMessageCol = 50;
constexpr int kBoxWidth = 15;

constexpr console::FieldOptions kNodeField{
    .exit_attribute = kBoxAttr, .edit_attribute = kBoxAttr, .row = kFieldRow, .column = kBoxCol};
constexpr console::AnswerOptions kConfirmation{
    .prompt_attribute = kLabelAttr, .answer_attribute = kBoxAttr, .row = 19, .column = 7};

struct Label {
  int row;
  int col;
  std::string_view text;
};

// The node-number label and the labels of the four value boxes, in drawing order.
constexpr Label kLabels[] = {
    {8, 10, "Zone:Net/Node Number:"},     {10, 10, "  Time on Line Today:"},
    {12, 6, "Total Sessions Connected:"}, {14, 6, "Accumulated Time on line:"},
    {16, 6, "   Average Time On Line:"},
};

void PutText(Screen& screen, int row, int col, std::string_view text, int attribute) {
  screen.SetCursor(row, col);
  console::WriteColoredText(screen, text, attribute);
}

void DrawFrame(Screen& screen) {
  const std::string bar(68, '\xCD');
  PutText(screen, 2, 5, "\xC9", kFrameAttr);
  PutText(screen, 2, 6, bar, kFrameAttr);
  PutText(screen, 2, 74, "\xBB", kFrameAttr);
  PutText(screen, 3, 5, "\xBA", kFrameAttr);
  PutText(screen, 3, 74, "\xBA", kFrameAttr);
  const std::string title = std::string(kVersionText) + " - KVRTSTATS.DAT Record Delete";
  // Centred on column 40: a title of 40 characters would begin at column 20.
  PutText(screen, 3, 40 - static_cast<int>(title.size()) / 2, title, kTitleAttr);
  PutText(screen, 4, 5, "\xC8", kFrameAttr);
  PutText(screen, 4, 6, bar, kFrameAttr);
  PutText(screen, 4, 74, "\xBC", kFrameAttr);
}

void EraseMessage(Screen& screen) {
  // The node box covers columns 33 to 47, so clearing from 48 removes a message at column 50 and
  // leaves the box whole.
  screen.SetCursor(kFieldRow, 48);
  console::ClearToLineEnd(screen, kEraseAttr);
}

void DrawLabelsAndEmptyBoxes(Screen& screen) {
  const std::string empty_box(kBoxWidth, ' ');
  for (const Label& label : kLabels) {
    PutText(screen, label.row, label.col, label.text, kLabelAttr);
    // Blanks the values of the record shown in the pass before. The node row is left out, as
    // EditField works there.
    if (label.row != kFieldRow) PutText(screen, label.row, kBoxCol, empty_box, kBoxAttr);
  }
}

void ShowRecord(Screen& screen, const StatRecord& record) {
  PutText(screen, 10, kBoxCol, ValueBox(record.CurrentMinutes), kBoxAttr);
  PutText(screen, 12, kBoxCol, ValueBox(record.Periods), kBoxAttr);
  PutText(screen, 14, kBoxCol, ValueBox(record.TotalMinutes), kBoxAttr);
  PutText(screen, 16, kBoxCol, ValueBox(record.AverageMinutes), kBoxAttr);
}

// Fits a number's text to the box: " 12" loses its first blank and gets 13 blanks after it, while
// "-12" keeps its sign. The resize also cuts a text longer than 15 characters, so a new value
// always covers the old one exactly.
std::string BoxFrom(std::string text) {
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  text.resize(kBoxWidth, ' ');
  return text;
}

}  // namespace

std::string ValueBox(float value) { return BoxFrom(NumberText(value)); }
std::string ValueBox(int16_t value) { return BoxFrom(NumberText(value)); }

std::string_view TrimBlanks(std::string_view text) {
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  constexpr std::string_view kTrimmed(" \0", 2);
  size_t first = text.find_first_not_of(kTrimmed);
  // Nothing but blanks and zero bytes: answered here, so that the search from the back is sure to
  // find a character.
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kTrimmed);
  return text.substr(first, last - first + 1);
}

int64_t FindNode(const StatsFile& file, std::string_view looked_up) {
  for (size_t i = 0; i < file.records.size(); ++i) {
    // Only the record's side is trimmed, so a blank typed before or after the address prevents a
    // match. Among records with the same node the first one wins.
    if (TrimBlanks(file.records[i].NodeText()) == looked_up) return static_cast<int64_t>(i) + 1;
  }
  return 0;
}

int RunDeletionScreen(console::Console& console) {
  Screen& screen = console.screen();
  bool records_marked = false;
  // Refused before the screen is drawn: anything but a regular file at KVRTSTAT.DAT (or a
  // link the rules do not follow), and anything planted at the packing file's name, which
  // would otherwise show only at packing, after records were marked.
  ResolveKeptFile(kStatsFileName);
  RequireRegularFixedFile(kPackingFileName, kPackingFileName, Links::kRefuse);
  DrawFrame(screen);
  if (!FileExists(kStatsFileName)) {
    console.Bell();
    PutText(screen, 12, 22, "Data File: KVRTSTAT.DAT not found!.", kHintAttr);
    return 0;
  }
  StatsFile file = ReadStatsFile(kStatsFileName);
  PutText(screen, 6, 33, "Press ESC to end", kHintAttr);

  // Ctrl+C, SIGTERM and SIGHUP end the screen as Esc does, so that what was marked is
  // packed rather than left behind as node 9:999/9.
  console.TakeInterruptsAsEsc();
  // One field memory and one exit key for both fields, kept over all passes: a field or
  // answer ended with Ctrl+A or Ctrl+B makes the next node field resume the last edit.
  console::FieldMemory memory;
  int exit_key = 0;
  for (;;) {
    EraseMessage(screen);
    DrawLabelsAndEmptyBoxes(screen);
    std::string node_entry(kBoxWidth, ' ');
    int entry_length = 0;
    console::EditField(console, memory, node_entry, entry_length, exit_key, kNodeField);
    if (exit_key == 27) break;

    const std::string looked_up = node_entry.substr(0, static_cast<size_t>(entry_length));
    const int64_t found = FindNode(file, looked_up);
    if (found == 0) {
      console.Bell();
      PutText(screen, kFieldRow, kMessageCol, looked_up + " Not found!", kLabelAttr);
      // A key pressed during the pause ends it and is then typed into the next field.
      console.Pause(1);
      EraseMessage(screen);
      continue;
    }
    StatRecord& record = file.records[static_cast<size_t>(found - 1)];
    ShowRecord(screen, record);

    std::string answer = "N";
    console::AskYesNo(console, answer, "OK to delete this record?  ", exit_key, kConfirmation);
    if (answer != "Y" && answer != "y") continue;
    record.MarkForDeletion();
    WriteRecordNode(kStatsFileName, file, found);
    records_marked = true;
  }
  FinishDeletionScreen(screen, file, records_marked);
  return 0;
}

}  // namespace kavrint
