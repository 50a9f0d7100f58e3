/*
 * Runs the edit field and the yes/no question on an in-memory console with scripted keys and
 * checks the buffer, length, exit key, cells, attributes and cursor they leave. Script turns a
 * text into keys and places them behind the console's key source; the call under test pulls them
 * one at a time, and the screen is noted at each pull. A script has to end the call by itself,
 * because a blocking read past its last key throws. Exit key and field memory carry over between
 * calls: a 1 or 2 left in the exit key resumes the remembered field.
 */
#include "console/fields.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrint::console {
namespace {

// "ab{Left}{Enter}": characters as typed, named keys in braces.
std::vector<Key> Keys(std::string_view script) {
  static const std::map<std::string, Key, std::less<>> kNamed = {{"Enter", CharKey(13)},
                                                                 {"Esc", CharKey(27)},
                                                                 {"BS", CharKey(8)},
                                                                 {"Tab", CharKey(9)},
                                                                 {"CtrlA", CharKey(1)},
                                                                 {"CtrlB", CharKey(2)},
                                                                 {"Left", ScanKey(scan::kLeft)},
                                                                 {"Right", ScanKey(scan::kRight)},
                                                                 {"Up", ScanKey(scan::kUp)},
                                                                 {"Down", ScanKey(scan::kDown)},
                                                                 {"Home", ScanKey(scan::kHome)},
                                                                 {"End", ScanKey(scan::kEnd)},
                                                                 {"Ins", ScanKey(scan::kIns)},
                                                                 {"Del", ScanKey(scan::kDel)},
                                                                 {"AltC", ScanKey(scan::kAltC)},
                                                                 {"AltR", ScanKey(scan::kAltR)},
                                                                 {"F1", ScanKey(scan::kF1)},
                                                                 {"PgDn", ScanKey(scan::kPgDn)},
                                                                 {"AltX", ScanKey(45)}};
  std::vector<Key> keys;
  for (size_t i = 0; i < script.size(); ++i) {
    // An opening brace always starts a key name, so a script cannot type that character; a case
    // that needs one puts it in the buffer instead.
    if (script[i] != '{') {
      keys.push_back(CharKey(static_cast<uint8_t>(script[i])));
      continue;
    }
    size_t close = script.find('}', i);
    auto it = kNamed.find(script.substr(i + 1, close - i - 1));
    if (it == kNamed.end()) throw std::logic_error("unknown key name in script");
    keys.push_back(it->second);
    i = close;
  }
  return keys;
}

// Scripted keys that also note, at every key awaited, where the cursor stood, its shape
// and the attribute under it, so that tests can look inside an edit.
class WatchedKeys : public KeySource {
 public:
  // One look at the screen, taken before the awaited key is handed out. sights[n] therefore shows
  // the result of the first n keys of the script, and sights[0] the state before any of them.
  struct Sight {
    int row, col;
    CursorShape shape;
    bool shape_set;
    uint8_t attr;
  };
  WatchedKeys(const Screen* screen, std::vector<Key> keys)
      : screen_(screen), keys_(keys.begin(), keys.end()) {}
  std::optional<Key> ReadKey(int timeout_ms) override {
    // A negative timeout asks for a wait without end, which an empty script could never satisfy,
    // so the throw breaks it off. With a timeout of 0 or more the empty script acts as silence.
    if (keys_.empty()) {
      if (timeout_ms < 0) throw std::logic_error("key script ended while a key was awaited");
      return std::nullopt;
    }
    // The column is held to kCols for this lookup only; the sight still records the cursor's
    // column as it is.
    const Cell& under = screen_->At(screen_->cursor_row(), std::min(screen_->cursor_col(), kCols));
    sights.push_back({screen_->cursor_row(), screen_->cursor_col(), screen_->cursor_shape(),
                      screen_->cursor_shape_set(), under.attr});
    Key key = keys_.front();
    keys_.pop_front();
    return key;
  }
  size_t pending() const { return keys_.size(); }
  std::vector<Sight> sights;

 private:
  const Screen* screen_;
  std::deque<Key> keys_;
};

// A console over the in-memory model whose keys tests set per call.
class FieldTest : public ::testing::Test {
 protected:
  FieldTest() {
    auto keys = std::make_unique<Feed>();
    // The pointer is taken before the move, since the console owns the Feed from the next line on.
    // It stays valid as long as console_ lives.
    feed_ = keys.get();
    console_ = Console::InMemory(std::move(keys));
  }

  Screen& screen() { return console_->screen(); }
  // Keys for the next call; the previous call must have used all of its keys.
  WatchedKeys& Script(std::string_view script) {
    // The check is not fatal: the new script replaces the old one either way, and leftovers of one
    // table case are reported at the next case's call, under that case's trace.
    EXPECT_TRUE(feed_->keys == nullptr || feed_->keys->pending() == 0) << "keys left over";
    // This destroys the previous script, so a reference returned by an earlier Script call must
    // not be used from here on.
    feed_->keys = std::make_unique<WatchedKeys>(&screen(), Keys(script));
    return *feed_->keys;
  }
  std::string Cells(int row, int first, int width) {
    return screen().RowText(row).substr(static_cast<size_t>(first - 1), static_cast<size_t>(width));
  }
  bool AllAttrs(int row, int first, int width, uint8_t attr) {
    for (int c = first; c < first + width; ++c) {
      if (screen().At(row, c).attr != attr) return false;
    }
    return true;
  }

  // The console is given one key source at its creation; this one passes every read on to the
  // script of the moment. keys is null until the first Script call, so a test has to call Script
  // before anything reads a key.
  struct Feed : KeySource {
    std::optional<Key> ReadKey(int timeout_ms) override { return keys->ReadKey(timeout_ms); }
    std::unique_ptr<WatchedKeys> keys;
  };
  Feed* feed_;
  std::unique_ptr<Console> console_;
  FieldMemory memory_;
};

TEST_F(FieldTest, WriteColoredTextFillsCellsAndLeavesTheCursor) {
  screen().SetCursor(6, 33);
  WriteColoredText(screen(), "Press ESC to end", 10);
  EXPECT_EQ(Cells(6, 33, 16), "Press ESC to end");
  EXPECT_TRUE(AllAttrs(6, 33, 16, 10));
  EXPECT_EQ(screen().At(6, 32), Cell{});
  EXPECT_EQ(screen().At(6, 49), Cell{});
  EXPECT_EQ(screen().cursor_row(), 6);
  EXPECT_EQ(screen().cursor_col(), 33);

  // 255 writes characters only.
  WriteColoredText(screen(), "Prest", 255);
  EXPECT_EQ(Cells(6, 33, 16), "Prest ESC to end");
  EXPECT_TRUE(AllAttrs(6, 33, 16, 10));

  // Past column 80 the text goes on in the next row; past the last cell it is dropped,
  // and nothing scrolls.
  screen().SetCursor(3, 78);
  WriteColoredText(screen(), "ABCDE", 14);
  EXPECT_EQ(Cells(3, 78, 3), "ABC");
  EXPECT_EQ(Cells(4, 1, 3), "DE ");
  EXPECT_EQ(screen().At(4, 2).attr, 14);
  screen().SetCursor(25, 79);
  WriteColoredText(screen(), "XYZ", 14);
  EXPECT_EQ(Cells(25, 79, 2), "XY");
  // An empty row 1 shows that Z did not wrap to the top, and "Prest" still in row 6 that nothing
  // scrolled up.
  EXPECT_EQ(screen().RowTextTrimmed(1), "");
  EXPECT_EQ(Cells(6, 33, 5), "Prest");
  EXPECT_EQ(screen().cursor_row(), 25);
  EXPECT_EQ(screen().cursor_col(), 79);
}

TEST_F(FieldTest, ClearToLineEndBlanksTheRestOfTheRow) {
  for (int r = 7; r <= 9; ++r) {
    screen().SetCursor(r, 1);
    WriteColoredText(screen(), std::string(80, '#'), 58);
  }
  screen().SetCursor(8, 48);
  // Columns 48 to 80 are 33 cells. They take attribute 0, while column 47 keeps its # and its 58,
  // and row 9 stays full.
  ClearToLineEnd(screen(), 0);
  EXPECT_EQ(Cells(8, 47, 34), "#" + std::string(33, ' '));
  EXPECT_TRUE(AllAttrs(8, 48, 33, 0));
  EXPECT_EQ(screen().At(8, 47).attr, 58);
  EXPECT_EQ(screen().RowText(9), std::string(80, '#'));
  EXPECT_EQ(screen().cursor_row(), 8);
  EXPECT_EQ(screen().cursor_col(), 48);

  screen().SetCursor(7, 75);
  // 255 leaves the attributes alone: the six cells from 75 to 80 turn blank but keep 58.
  ClearToLineEnd(screen(), 255);
  EXPECT_EQ(Cells(7, 74, 7), "#      ");
  EXPECT_TRUE(AllAttrs(7, 75, 6, 58));
}

struct EditCase {
  const char* name;
  std::string initial;  // the buffer, whose length is the width
  std::string keys;
  // The table tries 0, 1 and -1, and only 1 turns the filter on; upper_case follows the same rule.
  int numeric_only;
  int upper_case;
  std::string buffer;  // afterwards
  // The position of the last character that is not a blank, so blanks in front or between count: "
  // AB" and "A B" both give 3, an all-blank buffer 0.
  int length;
  // The code of the character that ended the edit, or the negated scan code for a key without a
  // character: 13 for Enter, -75 for Left.
  int exit_key;
  int end_col;  // where the cursor stands afterwards
};

// The field of the deletion screen's node number: row 8 from column 33, edited black on
// light grey, left light grey on black.
constexpr FieldOptions kNodeField{
    .exit_attribute = 7, .edit_attribute = 112, .row = 8, .column = 33};

// Width 15 at row 8, column 33 (columns 33 to 47), as on the deletion screen.
const std::string kBlank15(15, ' ');
// Takes at most 15 characters: for a longer text the unsigned 15 - text.size() would wrap round to
// a huge count and append would throw.
std::string Pad15(std::string text) { return text.append(15 - text.size(), ' '); }
std::string Repeat(std::string_view keys, int n) {
  std::string all;
  for (int i = 0; i < n; ++i) all += keys;
  return all;
}

// The array is filled at program start from kBlank15, which works because kBlank15 is defined
// above it in the same source file. Columns follow from the width: 14 steps right lead from 33 to
// 47, and the fifteenth ends the edit with -77. In "backspace deletes left of the cursor" two
// steps lead to 35, {BS} takes B out, and the cursor ends on 34 with "ACD". The code 0 case passes
// a length to std::string, since a plain literal would stop at the zero. A character typed into
// the last cell is itself the exit key.
const EditCase kEditCases[] = {
    {"fifteen characters end the edit", kBlank15, "ABCDEFGHIJKLMNO", 0, 0, "ABCDEFGHIJKLMNO", 15,
     'O', 47},
    {"backspace on the first cell", Pad15("AB"), "{BS}", 0, 0, Pad15("AB"), 2, 8, 33},
    {"left on the first cell", Pad15("AB"), "{Left}", 0, 0, Pad15("AB"), 2, -75, 33},
    {"right on the last cell", Pad15("AB"), "{End}{Home}" + Repeat("{Right}", 15), 0, 0,
     Pad15("AB"), 2, -77, 47},
    {"up anywhere", Pad15("AB"), "{Right}{Right}{Right}{Up}", 0, 0, Pad15("AB"), 2, -72, 36},
    {"backspace deletes left of the cursor", Pad15("ABCD"), "{Right}{Right}{BS}{Enter}", 0, 0,
     Pad15("ACD"), 3, 13, 34},
    {"del pulls the rest left", Pad15("ABCD"), "{Right}{Del}{Del}{Enter}", 0, 0, Pad15("AD"), 2, 13,
     34},
    {"del on the last cell blanks it", "ABCDEFGHIJKLMNO", "{End}{Del}{Tab}", 0, 0,
     "ABCDEFGHIJKLMN ", 14, 9, 47},
    {"overtype replaces", Pad15("ABCD"), "xy{Enter}", 0, 0, Pad15("xyCD"), 4, 13, 35},
    {"insert pushes the last character out", "ABCDEFGHIJKLMNO", "{Ins}XY{Enter}", 0, 0,
     "XYABCDEFGHIJKLM", 15, 13, 35},
    {"insert twice is overtype", Pad15("ABCD"), "{Ins}{Ins}x{Enter}", 0, 0, Pad15("xBCD"), 4, 13,
     34},
    {"typing into the last cell in insert", Pad15("AB"), "{Ins}" + Repeat("{Right}", 14) + "Z", 0,
     0, "AB" + std::string(12, ' ') + "Z", 15, 'Z', 47},
    {"A B gives 3", Pad15("A B"), "{Enter}", 0, 0, Pad15("A B"), 3, 13, 33},
    {"a leading blank counts", Pad15(" AB"), "{Esc}", 0, 0, Pad15(" AB"), 3, 27, 33},
    {"all blank gives 0 and End goes to the first cell", kBlank15, "{End}{Enter}", 0, 0, kBlank15,
     0, 13, 33},
    {"End goes behind the text", Pad15("A B"), "{End}{Enter}", 0, 0, Pad15("A B"), 3, 13, 36},
    {"End onto a full last cell", "ABCDEFGHIJKLMNO", "{End}{Enter}", 0, 0, "ABCDEFGHIJKLMNO", 15,
     13, 47},
    {"code 0 counts as text", Pad15(std::string("A\0", 2)), "{End}{Enter}", 0, 0,
     Pad15(std::string("A\0", 2)), 2, 13, 35},
    {"Home", Pad15("ABC"), "{End}{Home}x{Enter}", 0, 0, Pad15("xBC"), 3, 13, 34},
    {"numericOnly ignores x, takes e and -", kBlank15, "xe-x1.E+{Enter}", 1, 0, Pad15("e-1.E+"), 6,
     13, 39},
    {"numericOnly only when 1", kBlank15, "x{Enter}", -1, 0, Pad15("x"), 1, 13, 34},
    {"upperCase shows and stores A to Z", Pad15("ab{"), "{End}cd{Enter}", 0, 1, Pad15("AB{CD"), 5,
     13, 38},
    {"upperCase -1 keeps the letters as typed", Pad15("ab"), "{End}cd{Enter}", 0, -1, Pad15("abcd"),
     4, 13, 37},
    {"upper-cased code of the last character", "abcdefghijklmn ", "{End}z", 0, 1, "ABCDEFGHIJKLMNZ",
     15, 'Z', 47},
    {"Alt+C then Enter", Pad15("NODE"), "{Right}{AltC}{Enter}", 0, 0, kBlank15, 0, 13, 33},
    {"Alt+R brings the opening text back", Pad15("1:234/5"), "99999{AltR}{Enter}", 0, 0,
     Pad15("1:234/5"), 7, 13, 38},
    {"other Ctrl codes end", Pad15("A"), "{CtrlB}", 0, 0, Pad15("A"), 1, 2, 33},
    {"function keys end", Pad15("A"), "{F1}", 0, 0, Pad15("A"), 1, -59, 33},
    {"other Alt keys end", Pad15("A"), "{AltX}", 0, 0, Pad15("A"), 1, -45, 33},
    {"PgDn ends", Pad15("A"), "{PgDn}", 0, 0, Pad15("A"), 1, -81, 33},
};

TEST_F(FieldTest, EditFieldKeys) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a cleared screen, an empty memory and exit key 0, so nothing of the
    // case before can be resumed or show through.
    screen().Clear();
    memory_ = FieldMemory{};
    Script(c.keys);
    std::string buffer = c.initial;
    int length = -1;
    int exit_key = 0;
    try {
      EditField(*console_, memory_, buffer, length, exit_key,
                {.numeric_only = c.numeric_only,
                 .upper_case = c.upper_case,
                 .exit_attribute = 11,
                 .edit_attribute = 112,
                 .row = 8,
                 .column = 33});
    } catch (const std::logic_error& e) {
      // A script that does not end the edit leads here through the exception from ReadKey; the
      // case counts as failed and the loop goes on with the next one.
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(buffer, c.buffer);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(exit_key, c.exit_key);
    EXPECT_EQ(screen().cursor_row(), 8);
    EXPECT_EQ(screen().cursor_col(), c.end_col);
    EXPECT_EQ(Cells(8, 33, 15), c.buffer);
    EXPECT_TRUE(AllAttrs(8, 33, 15, 11));  // repainted in the exit attribute
    EXPECT_EQ(screen().At(8, 32), Cell{});
    EXPECT_EQ(screen().At(8, 48), Cell{});
  }
}

TEST_F(FieldTest, EditFieldShowsTheEditStateWhileItWaits) {
  // x replaces a, {Ins} switches to insert, y goes in front of b, and the second {Ins} switches
  // back, which gives "xyb". Five keys make five sights, the last one taken while {Enter} is
  // awaited.
  WatchedKeys& keys = Script("x{Ins}y{Ins}{Enter}");
  std::string buffer = Pad15("ab");
  int length = 0, exit_key = 0;
  EditField(*console_, memory_, buffer, length, exit_key, kNodeField);
  ASSERT_EQ(keys.sights.size(), 5u);
  // Overtype (underline) from the usual cursor, insert (block) after Ins.
  const CursorShape under{6, 7}, block{3, 7};
  EXPECT_EQ(keys.sights[0].shape, under);
  EXPECT_EQ(keys.sights[2].shape, block);
  EXPECT_EQ(keys.sights[4].shape, under);
  EXPECT_EQ(keys.sights[0].attr, 112);
  EXPECT_EQ(keys.sights[0].col, 33);
  EXPECT_EQ(keys.sights[1].col, 34);
  EXPECT_EQ(keys.sights[3].col, 35);
  EXPECT_EQ(buffer, Pad15("xyb"));
  // The terminal's own shape comes back at the end.
  EXPECT_FALSE(screen().cursor_shape_set());

  // A block cursor at the start means insert; that shape is put back afterwards.
  screen().set_cursor_shape(CursorShape{2, 7});
  WatchedKeys& again = Script("q{Enter}");
  buffer = Pad15("ab");
  exit_key = 0;
  EditField(*console_, memory_, buffer, length, exit_key, kNodeField);
  // The field shows its own block {3, 7} although the cursor came in as {2, 7}: the given shape
  // decides the mode, not what is shown.
  EXPECT_EQ(again.sights[0].shape, block);
  EXPECT_EQ(buffer, Pad15("qab"));
  EXPECT_EQ(screen().cursor_shape(), (CursorShape{2, 7}));
}

TEST_F(FieldTest, NumericOnlyIgnoredCharacterLeavesTheCursor) {
  WatchedKeys& keys = Script("1x{Enter}");
  std::string buffer = kBlank15;
  int length = 0, exit_key = 0;
  EditField(
      *console_, memory_, buffer, length, exit_key,
      {.numeric_only = 1, .exit_attribute = 7, .edit_attribute = 112, .row = 8, .column = 33});
  // After 1 the cursor is on 34; the ignored x leaves it there, and no bell sounds.
  EXPECT_EQ(keys.sights[1].col, 34);
  EXPECT_EQ(keys.sights[2].col, 34);
  EXPECT_EQ(console_->bell_count(), 0);
}

TEST_F(FieldTest, EmptyBufferReturnsAtOnce) {
  Script("");
  screen().SetCursor(3, 3);
  // An unchanged version stands for an untouched screen. 42 and 13 are start values that must
  // survive, and has_field must stay false so that a later exit key of 1 or 2 finds nothing to
  // resume.
  uint64_t before = screen().version();
  std::string buffer;
  int length = 42, exit_key = 13;
  EditField(*console_, memory_, buffer, length, exit_key, kNodeField);
  EXPECT_EQ(length, 42);
  EXPECT_EQ(exit_key, 13);
  EXPECT_EQ(screen().version(), before);
  EXPECT_FALSE(memory_.has_field);
}

TEST_F(FieldTest, ResumeAfterCtrlA) {
  std::string buffer = Pad15("12345");
  int length = 0, exit_key = 0;
  // {Ins} makes A and B push the digits right, so the text ends in column 39 and the cursor on 35.
  // Ctrl+A leaves 1 in exit_key, and that same variable makes the next call resume.
  Script("{Ins}ab{CtrlA}");
  EditField(*console_, memory_, buffer, length, exit_key,
            {.upper_case = 1, .exit_attribute = 11, .edit_attribute = 112, .row = 8, .column = 33});
  EXPECT_EQ(exit_key, 1);
  EXPECT_EQ(buffer, Pad15("AB12345"));

  // Mode 1: the same field, its text left on the screen, the cursor where it ended, still
  // in insert and upper case; the buffer now given is not shown but receives the text.
  screen().PutChar(8, 40, '!');  // the cells are the truth, not the old buffer
  std::string other = Pad15("zzz");
  WatchedKeys& keys = Script("c{End}{CtrlA}");
  // Row 1 and column 1 have no effect in this mode, as the sights on row 8 show. upper_case is
  // left out here, yet c arrives as C because the first call's setting still holds.
  EditField(*console_, memory_, other, length, exit_key,
            {.exit_attribute = 7, .edit_attribute = 113, .row = 1, .column = 1});
  EXPECT_EQ(keys.sights[0].row, 8);
  EXPECT_EQ(keys.sights[0].col, 35);
  EXPECT_EQ(keys.sights[0].attr, 113);  // the edit attribute given now
  EXPECT_EQ(keys.sights[0].shape, (CursorShape{3, 7}));
  // C goes in at column 35 of "AB12345!", whose last character came from the screen, so nine
  // characters fill columns 33 to 41 and {End} stops on 42.
  EXPECT_EQ(other, Pad15("ABC12345!"));
  EXPECT_EQ(length, 9);
  EXPECT_EQ(screen().At(8, 33).attr, 7);
  EXPECT_EQ(screen().cursor_col(), 42);

  // Alt+R in a resumed field shows the buffer of this call, upper-cased.
  other = Pad15("zzz");
  // exit_key is still 1 from the second {CtrlA}, so this call resumes again; {Enter} then sets 13
  // and ends the chain.
  Script("{AltR}{Enter}");
  EditField(*console_, memory_, other, length, exit_key,
            {.exit_attribute = 7, .edit_attribute = 112, .row = 1, .column = 1});
  EXPECT_EQ(other, Pad15("ZZZ"));
  EXPECT_EQ(exit_key, 13);

  // A normal start afterwards, since the last exit key was 13.
  buffer = Pad15("new");
  Script("{Enter}");
  EditField(*console_, memory_, buffer, length, exit_key, kNodeField);
  EXPECT_EQ(Cells(8, 33, 15), Pad15("new"));
}

TEST_F(FieldTest, ResumeModeTwoStartsInTheGivenColumn) {
  std::string buffer = "ABCDE";  // columns 33 to 37
  int length = 0, exit_key = 0;
  Script("{CtrlB}");
  EditField(*console_, memory_, buffer, length, exit_key, kNodeField);
  ASSERT_EQ(exit_key, 2);
  // The start column is held inside the field: 35 is taken as given, 60 becomes 37 and 3 becomes
  // 33. Each round ends with {CtrlB}, which keeps exit_key at 2 for the next.
  for (auto [column, expected] : {std::pair{35, 35}, {60, 37}, {3, 33}}) {
    SCOPED_TRACE(column);
    WatchedKeys& keys = Script("{CtrlB}");
    EditField(*console_, memory_, buffer, length, exit_key,
              {.exit_attribute = 7, .edit_attribute = 112, .row = 8, .column = column});
    EXPECT_EQ(keys.sights[0].col, expected);
    EXPECT_EQ(exit_key, 2);
  }
  // Alt+C uses the edit attribute of the call that set the field up, not the one now.
  WatchedKeys& keys = Script("{AltC}{Enter}");
  EditField(*console_, memory_, buffer, length, exit_key,
            {.exit_attribute = 7, .edit_attribute = 99, .row = 8, .column = 35});
  EXPECT_EQ(keys.sights[0].attr, 99);
  EXPECT_EQ(keys.sights[1].attr, 112);
  EXPECT_EQ(buffer, "     ");
  EXPECT_EQ(length, 0);
}

TEST_F(FieldTest, ResumeWithAShorterBufferKeepsTheWholeField) {
  std::string buffer = Pad15("1:234/5678");
  int length = 0, exit_key = 0;
  Script("{CtrlA}");
  EditField(*console_, memory_, buffer, length, exit_key, kNodeField);
  std::string shorter = "x";
  Script("{Enter}");
  // The call gets one character but hands back all 15 cells of the remembered field, so the
  // caller's string grows and its "x" is overwritten.
  EditField(*console_, memory_, shorter, length, exit_key, kNodeField);
  EXPECT_EQ(shorter, Pad15("1:234/5678"));
  EXPECT_EQ(length, 10);
}

TEST_F(FieldTest, ResumeWithoutAnEarlierFieldIsANormalStart) {
  std::string buffer = Pad15("AB");
  // A 1 alone does not resume: memory_ is still empty here, so the buffer is shown as usual, {End}
  // stands on 35 and C lands there.
  int length = 0, exit_key = 1;
  Script("{End}C{Enter}");
  EditField(*console_, memory_, buffer, length, exit_key, kNodeField);
  EXPECT_EQ(buffer, Pad15("ABC"));
}

TEST_F(FieldTest, CtrlAInTheAnswerMakesTheNextFieldResume) {
  // The screens keep one exit key for both kinds of field.
  int exit_key = 0, length = 0;
  std::string node = Pad15("1:2/3");
  Script("{End}{Enter}");
  EditField(*console_, memory_, node, length, exit_key,
            {.exit_attribute = 112, .edit_attribute = 112, .row = 8, .column = 33});
  std::string answer = "N";
  Script("{CtrlA}");
  AskYesNo(*console_, answer, "OK to delete this record?  ", exit_key,
           {.prompt_attribute = 11, .answer_attribute = 112, .row = 19, .column = 7});
  EXPECT_EQ(exit_key, 1);
  // The blanked buffer is not shown: exit_key 1 came from the question, but EditField takes it
  // like its own and returns the text still in the cells.
  node = kBlank15;
  WatchedKeys& keys = Script("{Enter}");
  EditField(*console_, memory_, node, length, exit_key,
            {.exit_attribute = 112, .edit_attribute = 112, .row = 8, .column = 33});
  EXPECT_EQ(keys.sights[0].col, 38);  // where the first edit ended
  EXPECT_EQ(node, Pad15("1:2/3"));
}

// Only y and n, small or capital, change the answer. exit_key is the character's code after
// upper-casing, so q gives 81 and leaves the answer as it was.
struct AskCase {
  const char* keys;
  char before;
  int exit_key;
  char after;
};

TEST_F(FieldTest, AskYesNoTakesExactlyOneKey) {
  const AskCase cases[] = {
      {"y", 'N', 89, 'Y'},     {"Y", 'N', 89, 'Y'},       {"n", 'Y', 78, 'N'},
      {"q", 'N', 81, 'N'},     {"{Enter}", 'N', 13, 'N'}, {"{Esc}", 'N', 27, 'N'},
      {"{F1}", 'N', -59, 'N'}, {"{CtrlA}", 'N', 1, 'N'},
  };
  for (const AskCase& c : cases) {
    SCOPED_TRACE(c.keys);
    screen().Clear();
    WatchedKeys& keys = Script(c.keys);
    std::string answer(1, c.before);
    answer += "rest";
    int exit_key = 0;
    AskYesNo(*console_, answer, "OK?  ", exit_key,
             {.prompt_attribute = 7, .answer_attribute = 112, .row = 15, .column = 1});
    EXPECT_EQ(exit_key, c.exit_key);
    EXPECT_EQ(answer, std::string(1, c.after) + "rest");
    // The prompt is five characters long, so from column 1 the answer stands in column 6. It shows
    // in 112 while the key is awaited and in the prompt's 7 afterwards.
    EXPECT_EQ(Cells(15, 1, 6), std::string("OK?  ") + c.after);
    EXPECT_TRUE(AllAttrs(15, 1, 6, 7));
    ASSERT_EQ(keys.sights.size(), 1u);
    EXPECT_EQ(keys.sights[0].row, 15);
    EXPECT_EQ(keys.sights[0].col, 6);
    EXPECT_EQ(keys.sights[0].attr, 112);
    EXPECT_EQ(keys.sights[0].shape, (CursorShape{6, 7}));
    EXPECT_TRUE(keys.sights[0].shape_set);
    EXPECT_EQ(screen().cursor_row(), 15);
    EXPECT_EQ(screen().cursor_col(), 6);
    EXPECT_FALSE(screen().cursor_shape_set());
  }
}

TEST_F(FieldTest, AskYesNoWithAnEmptyAnswer) {
  Script("y");
  // There is no first character to replace, so the string has to grow to hold the answer.
  std::string answer;
  int exit_key = 0;
  AskYesNo(*console_, answer, "OK?  ", exit_key,
           {.prompt_attribute = 7, .answer_attribute = 112, .row = 15, .column = 1});
  EXPECT_EQ(answer, "Y");
  EXPECT_EQ(Cells(15, 1, 6), "OK?  Y");
}

}  // namespace
}  // namespace kavrint::console
