/*
 * Exercises the in-memory screen, its cursor, wrapping, scrolling, clearing and direct cell
 * access, and then the code page 437 conversions, all without a terminal. Rows and columns count
 * from 1 on a screen of 25 by 80. A recorder has to be attached before any output, because it
 * learns of a row only when that row scrolls off or the screen is about to be cleared.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/output.h"

namespace kavrint::console {
namespace {

// Collects what plain output would print, without a file descriptor.
class Recorder : public ScreenObserver {
 public:
  void RowScrolledOff(const Row& row) override { lines.push_back(TrimmedRowText(row)); }
  void BeforeClear(const Screen& screen) override {
    // On an unwritten screen last_written_row() is 0, so the loop body does not run and nothing is
    // recorded.
    for (int r = 1; r <= screen.last_written_row(); ++r) lines.push_back(screen.RowTextTrimmed(r));
  }
  std::vector<std::string> lines;
};

TEST(ScreenTest, LineOutputMovesTheCursorAndWraps) {
  Screen s;
  s.Write("Hello");
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 6);
  s.WriteLine(" SysOp!");
  EXPECT_EQ(s.RowTextTrimmed(1), "Hello SysOp!");
  EXPECT_EQ(s.cursor_row(), 2);
  EXPECT_EQ(s.cursor_col(), 1);
  // Exactly 80 characters and a line break give no empty row.
  s.WriteLine(std::string(80, 'x'));
  EXPECT_EQ(s.cursor_row(), 3);
  // The first 80 characters fill row 3 and the other 5 continue on row 4.
  s.Write(std::string(85, 'y'));
  EXPECT_EQ(s.RowTextTrimmed(3), std::string(80, 'y'));
  EXPECT_EQ(s.RowTextTrimmed(4), "yyyyy");
  EXPECT_EQ(s.last_written_row(), 4);
  EXPECT_EQ(s.At(3, 1).attr, kNormalAttribute);
}

TEST(ScreenTest, ScrollsWhenTheBottomRowIsPassed) {
  Screen s;
  Recorder recorder;
  s.set_observer(&recorder);
  for (int i = 1; i <= 27; ++i) s.WriteLine("line " + std::to_string(i));
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"line 1", "line 2", "line 3"}));
  EXPECT_EQ(s.RowTextTrimmed(1), "line 4");
  EXPECT_EQ(s.RowTextTrimmed(24), "line 27");
  EXPECT_EQ(s.RowTextTrimmed(25), "");
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.last_written_row(), 24);
}

TEST(ScreenTest, ClearReportsTheWrittenRowsFirst) {
  Screen s;
  Recorder recorder;
  s.set_observer(&recorder);
  s.Clear();  // nothing written yet: nothing to print
  EXPECT_TRUE(recorder.lines.empty());
  s.WriteLine("Kavrint Version .04");
  s.WriteLine();
  s.WriteLine("No logfiles indicated on the command line.");
  s.Clear();
  // The blank second row is kept because a written row follows it; row 4, where the cursor waits,
  // is not reported.
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{"Kavrint Version .04", "",
                                      "No logfiles indicated on the command line."}));
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.last_written_row(), 0);
}

TEST(ScreenTest, CellAccessNeverMovesTheCursor) {
  Screen s;
  s.SetCursor(6, 33);
  s.Put(6, 33, Cell{'P', 10});
  // PutChar keeps the cell's attribute and PutAttr keeps its character, so each changes one half
  // of a blank cell.
  s.PutChar(6, 34, 'r');
  s.PutAttr(6, 35, 112);
  EXPECT_EQ(s.cursor_row(), 6);
  EXPECT_EQ(s.cursor_col(), 33);
  EXPECT_EQ(s.At(6, 33), (Cell{'P', 10}));
  EXPECT_EQ(s.At(6, 34), (Cell{'r', kNormalAttribute}));
  EXPECT_EQ(s.At(6, 35), (Cell{' ', 112}));
  // Positions off the screen are clamped to the nearest edge: row 0 becomes 1, column 99 becomes
  // 80.
  s.SetCursor(0, 99);
  EXPECT_EQ(s.cursor_row(), 1);
  EXPECT_EQ(s.cursor_col(), 80);
}

TEST(Cp437Test, GlyphsForEveryByteAndNoControlCharacters) {
  EXPECT_EQ(Cp437ToUtf8("A"), "A");
  EXPECT_EQ(Cp437ToUtf8("\xC4\xB3\xDA"), "\u2500\u2502\u250C");
  EXPECT_EQ(Cp437ToUtf8("\xFE"), "\u25A0");
  // Built with an explicit length, since a plain literal would end at the zero byte and pass an
  // empty string.
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");
  EXPECT_EQ(Cp437ToUtf8("\x1b"), "\u2190");
  EXPECT_EQ(Cp437ToUtf8("\x07"), "\u2022");
  EXPECT_EQ(Cp437ToUtf8("\x7f"), "\u2302");
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(cp >= 32 && cp != 127 && !(cp >= 0x80 && cp < 0xA0)) << b;
    if (b >= 32) {
      EXPECT_EQ(UnicodeToCp437(cp), b) << b;  // every glyph drawn for data can be typed
    }
  }
  EXPECT_EQ(UnicodeToCp437(U'\u263A'), -1);  // a glyph of a control code stays out
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);  // no euro sign in code page 437
}

}  // namespace
}  // namespace kavrint::console
