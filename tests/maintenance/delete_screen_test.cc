/*
 * Drives the record deletion screen with scripted keys and checks the screen cells, the statistics
 * file, the bell and the pauses. A key source takes a copy of the screen and of the file each time
 * the program asks for a key, so a test can look at moments in the middle of a run and not just at
 * the end. The fixture builds the console around that key source, runs the screen and finds the
 * copies by key or pause number. Marking writes into the file at once, while packing follows when
 * the screen ends, so the tests compare the file at both moments.
 */
#include "maintenance/delete_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/error.h"
#include "console/keys.h"
#include "maintenance/packing.h"
#include "maintenance/stat_file_fixture.h"
#include "shell/app.h"

namespace kavrint::testing {
namespace {

using console::CharKey;
using console::Key;
using console::ScanKey;
using console::Screen;

const Key kEnter = CharKey(13);
const Key kEsc = CharKey(27);
const Key kBackspace = CharKey(8);
const Key kCtrlA = CharKey(1);
const Key kF1 = ScanKey(console::scan::kF1);

// What the program showed, and what the statistics file held, when it asked for a key.
struct Seen {
  Screen screen;
  std::string stats;
  bool timed;  // a wait with a time limit (the pause), not a blocking read
};

// Keys from a script, recording the screen and the file at every read. A timed read
// (the pause after " Not found!") runs out without a key unless the script has a key
// meant for it next.
class RecordingKeys : public console::KeySource {
 public:
  // Keys are used in the order they are added. One meant for a pause has to stand at the front of
  // the script when that pause begins.
  void Add(Key key, bool during_pause = false) { script_.push_back({key, during_pause}); }
  // The console owns its key source, so the source has to exist first and learn of the console
  // afterwards. This must be called before the first read, which copies the console's screen.
  void set_console(console::Console* console) { console_ = console; }
  const std::vector<Seen>& seen() const { return seen_; }
  size_t pending() const { return script_.size(); }

  std::optional<Key> ReadKey(int timeout_ms) override {
    // The copy is made before the script is looked at, so it shows what the program had drawn
    // before the key had any effect. Reads that run out without a key are recorded too. A negative
    // timeout means a blocking read.
    seen_.push_back({console_->screen(), StatsNow(), timeout_ms >= 0});
    bool pause_key_next = !script_.empty() && script_.front().during_pause;
    if (timeout_ms >= 0 && !pause_key_next) return std::nullopt;
    // A blocking read with no key left, or with a pause key next, means the script and the program
    // have drifted apart. Throwing stops the run, where returning no key could leave the program
    // asking again forever.
    if (script_.empty() || pause_key_next != (timeout_ms >= 0)) {
      throw std::logic_error("the key script does not fit the program's reads");
    }
    Key key = script_.front().key;
    script_.pop_front();
    return key;
  }

 private:
  struct Step {
    Key key;
    bool during_pause;
  };
  // Opens the file anew for each copy, so it sees what has reached the file and not what the
  // program still holds in a buffer. A missing file gives an empty string.
  static std::string StatsNow() {
    std::string bytes;
    if (std::FILE* f = std::fopen("KVRTSTAT.DAT", "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
      std::fclose(f);
    }
    return bytes;
  }
  std::deque<Step> script_;
  std::vector<Seen> seen_;
  console::Console* console_ = nullptr;
};

// Draws nothing: the console behaves as in a terminal (the pause waits for a key) while
// the test reads the screen model.
class NoDevice : public console::OutputDevice {
 public:
  void Draw(const Screen&) override {}
  void Bell() override {}
  void Finish(const Screen&) override {}
};

// One expected run of cells: `text` from (row, col), every cell in `attr`.
struct Cells {
  int row;
  int col;
  std::string text;
  int attr;
};

void ExpectCells(const Screen& screen, const Cells& c) {
  for (size_t i = 0; i < c.text.size(); ++i) {
    const console::Cell& cell = screen.At(c.row, c.col + static_cast<int>(i));
    // The cast to an unsigned byte matters for frame characters such as \xCD, which are negative
    // where char is signed.
    EXPECT_EQ(cell.ch, static_cast<uint8_t>(c.text[i]))
        << "row " << c.row << " col " << c.col + static_cast<int>(i) << " of \"" << c.text << "\"";
    EXPECT_EQ(cell.attr, c.attr) << "row " << c.row << " col " << c.col + static_cast<int>(i)
                                 << " of \"" << c.text << "\"";
  }
}

void ExpectCells(const Screen& screen, const std::vector<Cells>& table) {
  for (const Cells& c : table) ExpectCells(screen, c);
}

std::string Blanks(size_t n) { return std::string(n, ' '); }
// A value box: `text` padded with blanks to 15.
std::string Box(const std::string& text) { return text + Blanks(15 - text.size()); }

// The row 8 area of the not-found message, from column 48 to the end, erased.
const Cells kMessageAreaErased = {8, 48, Blanks(33), 0};

// These are the four figure boxes in rows 10 to 16. The input field in row 8 is left out, since
// its text often differs from theirs at the same moment.
std::vector<Cells> EmptyBoxes() {
  return {{10, 33, Blanks(15), 112},
          {12, 33, Blanks(15), 112},
          {14, 33, Blanks(15), 112},
          {16, 33, Blanks(15), 112}};
}

class DeleteScreenTest : public InTempDirTest {
 protected:
  void Type(const std::string& text) {
    for (char c : text) keys_->Add(CharKey(static_cast<uint8_t>(c)));
  }
  void Press(Key key) { keys_->Add(key); }
  // A key pressed while the one-second pause runs.
  void PressDuringPause(Key key) { keys_->Add(key, true); }
  // Runs the screen with the keys scripted so far; every key must be used.
  int Run() {
    // Terminal mode makes the pause a timed read that the key source can see. The console takes
    // over the keys here, leaving owned_keys_ null; keys_ stays valid for as long as console_
    // lives. A test that runs more than once therefore has to make new keys before it types again.
    console_ = std::make_unique<console::Console>(console::Console::Mode::kTerminal,
                                                  std::make_unique<NoDevice>(),
                                                  std::move(owned_keys_), 25, 80);
    keys_->set_console(console_.get());
    int code = RunDeletionScreen(*console_);
    // Keys left over would mean the screen ended earlier than the script expected, even when the
    // final picture looks right.
    EXPECT_EQ(keys_->pending(), 0u) << "keys left over";
    return code;
  }

  const Screen& screen() const { return console_->screen(); }
  // The screen and the file when the script's key number `i` (from 0) was read.
  const Seen& AtKey(size_t i) const {
    size_t n = 0;
    for (const Seen& s : keys_->seen()) {
      // Timed reads are not counted, so a key pressed during a pause does not shift the numbers of
      // the keys after it.
      if (s.timed) continue;
      if (n++ == i) return s;
    }
    throw std::logic_error("no such key read");
  }
  // The screen during pause number `i` (from 0).
  const Seen& AtPause(size_t i) const {
    size_t n = 0;
    for (const Seen& s : keys_->seen()) {
      // The counter moves on for timed reads alone, because && skips n++ for the others.
      if (s.timed && n++ == i) return s;
    }
    throw std::logic_error("no such pause");
  }

  std::unique_ptr<RecordingKeys> owned_keys_ = std::make_unique<RecordingKeys>();
  // Members are initialized in the order they are declared, so this line has to stay behind
  // owned_keys_.
  RecordingKeys* keys_ = owned_keys_.get();
  std::unique_ptr<console::Console> console_;
};

TEST_F(DeleteScreenTest, LayoutWithNothingMarkedEndsInProgramEnd) {
  const std::string stats = Record("1:2/3", 4, 2, 8, 4);
  WriteStats(stats);
  // The layout needs no copies from the middle of a run, so plain scripted keys and an in-memory
  // console are enough.
  auto scripted = std::make_unique<console::ScriptedKeys>();
  scripted->Add(kEsc);
  auto memory_console = console::Console::InMemory(std::move(scripted));
  EXPECT_EQ(RunDeletionScreen(*memory_console), 0);
  const Screen& s = memory_console->screen();
  // The bar fills columns 6 to 73, between the frame corners in columns 5 and 74.
  const std::string bar(68, '\xCD');
  ExpectCells(s, {
                     {2, 5, "\xC9", 58},
                     {2, 6, bar, 58},
                     {2, 74, "\xBB", 58},
                     {3, 5, "\xBA", 58},
                     {3, 6, Blanks(10), 7},
                     {3, 16, "Kavrint Version .04 - KVRTSTATS.DAT Record Delete", 14},
                     {3, 65, Blanks(9), 7},
                     {3, 74, "\xBA", 58},
                     {4, 5, "\xC8", 58},
                     {4, 6, bar, 58},
                     {4, 74, "\xBC", 58},
                     {6, 33, "Press ESC to end", 10},
                     {8, 10, "Zone:Net/Node Number:", 11},
                     {8, 33, Blanks(15), 112},
                     kMessageAreaErased,
                     {10, 10, "  Time on Line Today:", 11},
                     {12, 6, "Total Sessions Connected:", 11},
                     {14, 6, "Accumulated Time on line:", 11},
                     {16, 6, "   Average Time On Line:", 11},
                     {19, 1, Blanks(80), 7},
                     {22, 1, Blanks(34), 7},
                     {22, 35, "Program End", 61},
                 });
  ExpectCells(s, EmptyBoxes());
  EXPECT_EQ(memory_console->bell_count(), 0);
  EXPECT_EQ(ReadStats(), stats);
}

TEST_F(DeleteScreenTest, MissingFileRingsAndShowsItsMessageUnderTheFrame) {
  EXPECT_EQ(Run(), 0);
  // With no file the screen must end without asking for a key, so not even Esc is scripted.
  EXPECT_TRUE(keys_->seen().empty());  // no field was offered
  EXPECT_EQ(console_->bell_count(), 1);
  ExpectCells(screen(), {{2, 5, "\xC9", 58},
                         {3, 16, "Kavrint Version .04 - KVRTSTATS.DAT Record Delete", 14},
                         {4, 74, "\xBC", 58},
                         {6, 1, Blanks(80), 7},
                         {8, 1, Blanks(80), 7},
                         {12, 22, "Data File: KVRTSTAT.DAT not found!.", 10}});
  EXPECT_FALSE(dir_.Exists("KVRTSTAT.DAT"));
}

TEST_F(DeleteScreenTest, FoundRecordShowsItsFiguresAndARefusalChangesNothing) {
  // The wanted record stands between two others, so figures taken from the wrong record would
  // show. Its values also cover a fraction, which appears without the leading zero, and a negative
  // number.
  const std::string stats =
      Record("1:1/1") + Record("1:2/3", 12.5f, 3, 0.3333333f, -2) + Record("1:1/2");
  // Everything tried here other than y or Y counts as no, including Enter, Esc and a function key.
  const Key refusals[] = {CharKey('n'), CharKey('N'), kEnter, kEsc, CharKey('q'), kF1};
  for (Key refusal : refusals) {
    SCOPED_TRACE(console::ExitKeyOf(refusal));
    // The previous run gave its keys to the console, so each round needs a new script.
    owned_keys_ = std::make_unique<RecordingKeys>();
    keys_ = owned_keys_.get();
    WriteStats(stats);
    Type("1:2/3");
    Press(kEnter);
    Press(refusal);  // key 6
    Press(kEsc);
    EXPECT_EQ(Run(), 0);
    // The text takes keys 0 to 4 and Enter is key 5, so key 6 is the answer. Its copy shows the
    // question with the preset N, before the answer is taken.
    const Screen& asking = AtKey(6).screen;
    ExpectCells(asking, {{8, 33, Box("1:2/3"), 112},
                         {10, 33, Box("12.5"), 112},
                         {12, 33, Box("3"), 112},
                         {14, 33, Box(".3333333"), 112},
                         {16, 33, Box("-2"), 112},
                         {19, 7, "OK to delete this record?  ", 11},
                         {19, 34, "N", 112}});
    // The next pass blanks the field and the boxes; the confirmation line stays.
    ExpectCells(AtKey(7).screen,
                {{8, 33, Blanks(15), 112}, {19, 7, "OK to delete this record?  N", 11}});
    ExpectCells(AtKey(7).screen, EmptyBoxes());
    ExpectCells(screen(),
                {{19, 7, "OK to delete this record?  N", 11}, {22, 35, "Program End", 61}});
    EXPECT_EQ(console_->bell_count(), 0);
    EXPECT_EQ(ReadStats(), stats);
  }
}

TEST_F(DeleteScreenTest, ConfirmingMarksTheNodeBytesAtOnceAndEscPacks) {
  const std::string r1 = Record("1:1/1", 1, 1, 1, 1);
  const std::string r2 = Record("1:2/3", 12.5f, 3, 7, 2.5f);
  const std::string r3 = Record("1:1/2", 2, 2, 2, 2);
  for (char yes : {'y', 'Y'}) {
    SCOPED_TRACE(yes);
    owned_keys_ = std::make_unique<RecordingKeys>();
    keys_ = owned_keys_.get();
    WriteStats(r1 + r2 + r3);
    Type("1:2/3");
    Press(kEnter);
    Press(CharKey(static_cast<uint8_t>(yes)));
    Press(kEsc);  // key 7
    EXPECT_EQ(Run(), 0);
    std::string marked = r1 + r2 + r3;
    // A record is 29 bytes long and begins with its 15 node bytes, so the second node starts at
    // byte 29. The figures behind it stay as they were.
    marked.replace(29, 15, DeletionMark);
    // Key 7 is the closing Esc, so this copy shows the file after the mark was written and before
    // packing.
    EXPECT_EQ(AtKey(7).stats, marked);
    ExpectCells(AtKey(7).screen, {{19, 7, "OK to delete this record?  Y", 11}});
    // Packing drops the marked record and keeps the others in their order.
    EXPECT_EQ(ReadStats(), r1 + r3);
    ExpectCells(screen(), {{22, 35, "Packing File", 62}});
    // No KVRTSTAT.DA1 may be left in the directory once packing is done.
    EXPECT_FALSE(dir_.Exists("KVRTSTAT.DA1"));
  }
}

TEST_F(DeleteScreenTest, NotFoundRingsShowsTheTextPausesAndIsErased) {
  struct Case {
    std::string stats;
    std::string typed;
    std::string message;
  };
  const std::string stats = Record("1:2/3") + Record("Ab:1/1") + Record("1:2/30x");
  // The last case holds 28 bytes, one short of a record, so there is nothing to search.
  const Case cases[] = {
      {stats, " 1:2/3", " 1:2/3 Not found!"},  // a leading blank belongs to the text
      {stats, "1:2/", "1:2/ Not found!"},      // no prefix match
      {stats, "1:2/30", "1:2/30 Not found!"},
      {stats, "ab:1/1", "ab:1/1 Not found!"},               // letter case counts
      {stats, "", " Not found!"},                           // no record of blanks only
      {std::string(28, 'x'), "1:2/3", "1:2/3 Not found!"},  // no whole record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    owned_keys_ = std::make_unique<RecordingKeys>();
    keys_ = owned_keys_.get();
    WriteStats(c.stats);
    Type(c.typed);
    Press(kEnter);
    Press(kEsc);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(console_->bell_count(), 1);
    // One miss gives one bell and one pause, and after it the field is offered again.
    EXPECT_EQ(console_->pause_count(), 1);
    const Screen& pausing = AtPause(0).screen;
    ExpectCells(pausing, {{8, 48, "  ", 0}, {8, 50, c.message, 11}});
    ExpectCells(pausing, EmptyBoxes());
    // Counting from 0, the text and Enter use up size() + 1 keys, so this is the read that gets
    // Esc. By then both the message and the typed text are gone.
    ExpectCells(AtKey(c.typed.size() + 1).screen, {kMessageAreaErased, {8, 33, Blanks(15), 112}});
    ExpectCells(screen(), {{19, 1, Blanks(80), 7}, {22, 35, "Program End", 61}});
    EXPECT_EQ(ReadStats(), c.stats);
  }
}

TEST_F(DeleteScreenTest, KeyThatEndsThePauseIsTypedIntoTheNextField) {
  WriteStats(Record("1:2/3"));
  Type("9:9/9");
  Press(kEnter);
  // The pause takes this key out of the blocking count, so the closing Esc is still key 6, after
  // five characters and Enter.
  PressDuringPause(CharKey('x'));
  Press(kEsc);
  EXPECT_EQ(Run(), 0);
  ExpectCells(AtPause(0).screen, {{8, 50, "9:9/9 Not found!", 11}});
  ExpectCells(AtKey(6).screen, {kMessageAreaErased, {8, 33, Box("x"), 112}});
  // The field begins in column 33, so one typed character puts the cursor in column 34.
  EXPECT_EQ(AtKey(6).screen.cursor_col(), 34);
  ExpectCells(screen(), {{22, 35, "Program End", 61}});
}

TEST_F(DeleteScreenTest, ZeroPaddedAndBlankNodesAreFound) {
  using namespace std::string_literals;
  struct Case {
    std::string node;  // 15 bytes as stored
    std::string typed;
  };
  // Zero bytes at either end count as blanks, and both are trimmed before comparing. A node of
  // blanks or zeros is thus found by typing nothing. The s suffix keeps the zeros, where a plain
  // literal would end at the first one.
  const Case cases[] = {
      {"1:2/3\0\0\0\0\0\0\0\0\0\0"s, "1:2/3"},
      {"\0\0 1:2/3\0      "s, "1:2/3"},
      {Blanks(15), ""},
      {std::string(15, '\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.node));
    owned_keys_ = std::make_unique<RecordingKeys>();
    keys_ = owned_keys_.get();
    const std::string stats = Record("1:1/1", 1) + Record(c.node, 42) + Record("1:1/2", 3);
    WriteStats(stats);
    Type(c.typed);
    Press(kEnter);
    Press(CharKey('y'));
    Press(kEsc);
    EXPECT_EQ(Run(), 0);
    ExpectCells(AtKey(c.typed.size() + 1).screen, {{10, 33, Box("42"), 112}});
    EXPECT_EQ(console_->bell_count(), 0);
    // Only the middle record goes, which shows that the file is changed at the place where the
    // node was found.
    EXPECT_EQ(ReadStats(), Record("1:1/1", 1) + Record("1:1/2", 3));
  }
}

TEST_F(DeleteScreenTest, TwoEqualNodesAreFoundLowerFirstThenTheOther) {
  const std::string r1 = Record("1:2/3", 1);
  const std::string r2 = Record("1:2/3", 2);
  const std::string r3 = Record("1:1/1", 3);
  // Both equal nodes stand before the third record. After the first is marked its node no longer
  // matches, so the same text finds the second, and the third try finds none.
  WriteStats(r1 + r2 + r3);
  Type("1:2/3");
  Press(kEnter);
  Press(CharKey('y'));  // key 6
  Type("1:2/3");
  Press(kEnter);
  Press(CharKey('y'));  // key 13
  Type("1:2/3");
  Press(kEnter);
  Press(kEsc);
  EXPECT_EQ(Run(), 0);
  std::string first_marked = r1 + r2 + r3;
  first_marked.replace(0, 15, DeletionMark);
  std::string both_marked = first_marked;
  both_marked.replace(29, 15, DeletionMark);
  ExpectCells(AtKey(6).screen, {{10, 33, Box("1"), 112}});
  ExpectCells(AtKey(13).screen, {{10, 33, Box("2"), 112}});
  EXPECT_EQ(AtKey(13).stats, first_marked);
  // Key 14 is the first character of the third try, the first read after the second answer, so the
  // second mark is already in the file.
  EXPECT_EQ(AtKey(14).stats, both_marked);
  ExpectCells(AtPause(0).screen, {{8, 50, "1:2/3 Not found!", 11}});
  EXPECT_EQ(ReadStats(), r3);
}

TEST_F(DeleteScreenTest, DeletionMarkFindsTheFirstMarkedRecord) {
  const std::string stats = Record("1:1/1", 1) + Record(DeletionMark, 5) + Record(DeletionMark, 6);
  WriteStats(stats);
  Type("9:999/9");
  Press(kEnter);
  // The answer is no, so this screen marks nothing itself and the closing Esc must leave the older
  // marks alone.
  Press(CharKey('n'));  // key 8
  Press(kEsc);
  EXPECT_EQ(Run(), 0);
  ExpectCells(AtKey(8).screen, {{10, 33, Box("5"), 112}});
  // Marks left from an earlier screen are packed only when this one marks something.
  ExpectCells(screen(), {{22, 35, "Program End", 61}});
  EXPECT_EQ(ReadStats(), stats);
}

TEST_F(DeleteScreenTest, CtrlAWithNotFoundResumesTheTextThenAnAnswerStartsAnew) {
  WriteStats(Record("1:1/1", 1) + Record("1:2/3", 7));
  Type("1:2/9");
  Press(kCtrlA);      // ends the field with ExitKey 1
  // Backspace removes the 9 from the resumed "1:2/9", and the 3 typed next makes it "1:2/3", which
  // exists. Without the resumed text the field would hold just "3".
  Press(kBackspace);  // key 6: the next field resumes behind "1:2/9"
  Type("3");
  Press(kCtrlA);  // key 8: found, so the answer replaces the exit key
  Press(CharKey('n'));
  Press(kEsc);  // key 10: a fresh field
  EXPECT_EQ(Run(), 0);
  ExpectCells(AtPause(0).screen, {{8, 50, "1:2/9 Not found!", 11}});
  ExpectCells(AtKey(6).screen, {kMessageAreaErased, {8, 33, Box("1:2/9"), 112}});
  ExpectCells(AtKey(9).screen, {{8, 33, Box("1:2/3"), 112}, {10, 33, Box("7"), 112}});
  ExpectCells(AtKey(10).screen, {{8, 33, Blanks(15), 112}});
  // The cursor back in column 33 shows an empty field: the answer "n" has replaced Ctrl-A as the
  // last exit key, so nothing is resumed.
  EXPECT_EQ(AtKey(10).screen.cursor_col(), 33);
  EXPECT_EQ(console_->pause_count(), 1);
}

TEST_F(DeleteScreenTest, DamagedFiguresAreShownInTheirTextForm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Values that are not finite must still fit the boxes as text, and -32768 is the lowest 16-bit
  // integer.
  WriteStats(Record("1:2/3", nan, -32768, inf, -inf));
  Type("1:2/3");
  Press(kEnter);
  // This Esc answers the question with no; the next one ends the screen.
  Press(kEsc);  // key 6
  Press(kEsc);
  EXPECT_EQ(Run(), 0);
  ExpectCells(AtKey(6).screen, {{10, 33, Box("NaN"), 112},
                                {12, 33, Box("-32768"), 112},
                                {14, 33, Box("Inf"), 112},
                                {16, 33, Box("-Inf"), 112}});
}

TEST_F(DeleteScreenTest, ReadOnlyFileIsShownAndTheFirstMarkBombs) {
  const std::string stats = Record("1:2/3", 9);
  WriteStats(stats);
  ReadOnlyFile read_only(dir_.File("KVRTSTAT.DAT"));
  if (!read_only.ok()) GTEST_SKIP() << "cannot make a file read-only here";
  Type("1:2/3");
  Press(kEnter);
  Press(CharKey('y'));  // key 6
  // Run() is not used here because it calls the deletion screen directly. The failure has to pass
  // through RunApp, which turns it into exit code 2, a message on the screen and a line in the
  // error stream.
  console_ = std::make_unique<console::Console>(console::Console::Mode::kTerminal,
                                                std::make_unique<NoDevice>(),
                                                std::move(owned_keys_), 25, 80);
  keys_->set_console(console_.get());
  AppState state;
  state.tail = MakeCommandTail({"-D"});
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(RunApp(state, *console_, errors), 2);
  // The record was still found and shown, so reading works and the failure belongs to the first
  // write.
  ExpectCells(AtKey(6).screen, {{10, 33, Box("9"), 112}});
  EXPECT_NE(console_->screen().RowText(19).find("Program bombed.!"), std::string::npos)
      << console_->screen().RowText(19);
  // The stream was just written to, so it must be repositioned before it can be read.
  std::rewind(errors);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, errors), nullptr);
  std::fclose(errors);
  EXPECT_EQ(std::string(line), std::string("kavrint: cannot write file KVRTSTAT.DAT: ") +
                                   strerror(read_only.open_errno()) + "\n");
  EXPECT_EQ(ReadStats(), stats);
}

TEST(FindNodeTest, FirstRecordWhoseTrimmedNodeEqualsTheText) {
  using namespace std::string_literals;
  TempDir dir;
  // The records are numbered from 1 to 6 in this order. The two bytes "xx" at the end are no whole
  // record and cannot be found.
  dir.Write("S.DAT", Record("1:2/3") + Record("1:2/3") + Record("Ab:1/1") + Record("1:2/30\0"s) +
                         Record(Blanks(15)) + Record(DeletionMark) + "xx");
  const StatsFile file = ReadStatsFile(dir.File("S.DAT"));
  struct Case {
    std::string typed;
    int64_t found;
  };
  // The result is the record number, or 0 for none. Of the two equal nodes the first is given.
  // Stored nodes are trimmed but the typed text is not, so " 1:2/3" finds nothing.
  const Case cases[] = {
      {"1:2/3", 1},  {"Ab:1/1", 3}, {"AB:1/1", 0},  {"1:2/30", 4}, {"1:2/", 0},
      {" 1:2/3", 0}, {"", 5},       {"9:999/9", 6}, {"xx", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindNode(file, c.typed), c.found) << c.typed;
}

TEST(ValueBoxTest, NumberTextWithoutTheSignBlankPaddedToFifteen) {
  struct Case {
    std::string box;
    std::string want;
  };
  // A float has at most seven significant digits here, so 12345678 is rounded and written with an
  // exponent. Fractions below 1 have no leading zero, and both ends of the 16-bit range fit the
  // box.
  const Case cases[] = {
      {ValueBox(12.5f), "12.5"},
      {ValueBox(0.3333333f), ".3333333"},
      {ValueBox(0.0f), "0"},
      {ValueBox(-2.0f), "-2"},
      {ValueBox(12345678.0f), "1.234568E+07"},
      {ValueBox(std::numeric_limits<float>::quiet_NaN()), "NaN"},
      {ValueBox(-std::numeric_limits<float>::infinity()), "-Inf"},
      {ValueBox(int16_t{3}), "3"},
      {ValueBox(int16_t{0}), "0"},
      {ValueBox(int16_t{32767}), "32767"},
      {ValueBox(int16_t{-32768}), "-32768"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.box, Box(c.want));
}

}  // namespace
}  // namespace kavrint::testing
