/*
 * Feeds byte strings to the key decoder as a terminal would send them and compares the keys that
 * come out. Each case in the table is a list of reads, passed in order to a decoder of its own,
 * with a marker entry for the silence that ends an unfinished sequence. A sequence split over
 * several reads still gives its one key, while a lone ESC becomes a key only after the silence.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrint::console {
namespace {

// One read from the terminal, or the silence after which the reader gives up waiting for
// the rest of a sequence.
const std::string kWait = "<wait>";

struct DecodeCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<Key> keys;
};

std::vector<Key> Decode(const std::vector<std::string>& reads) {
  // Bytes still pending after the last read are not flushed, so a case that wants them resolved
  // ends with kWait: a single ESC gives no key without it and Esc with it.
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const std::string& read : reads) {
    if (read == kWait) {
      decoder.Timeout(&keys);
    } else {
      decoder.Feed(read, &keys);
    }
  }
  return keys;
}

// Turns each key into its exit code and a blank, so that a mismatch prints as readable numbers; an
// empty list gives an empty string.
std::string KeysText(const std::vector<Key>& keys) {
  std::string text;
  for (Key k : keys) text += std::to_string(ExitKeyOf(k)) + " ";
  return text;
}

// Set up at program start in the order of definition, so these have to stand above the table that
// copies them.
const Key kUp = ScanKey(scan::kUp), kDown = ScanKey(scan::kDown), kLeft = ScanKey(scan::kLeft),
          kRight = ScanKey(scan::kRight), kHome = ScanKey(scan::kHome), kEnd = ScanKey(scan::kEnd),
          kIns = ScanKey(scan::kIns), kDel = ScanKey(scan::kDel), kPgUp = ScanKey(scan::kPgUp),
          kPgDn = ScanKey(scan::kPgDn), kEsc = CharKey(27);

// The literals are cut after \x1b where c or 5 follows, because a hex escape takes in every hex
// digit behind it; r, R and x need no cut. NUL is built with a count, since a literal would end at
// the zero and give an empty read. Alt puts one ESC in front of the key's own bytes: ESC ESC [ A
// is Alt with Up and gives scan code 152, not Esc followed by Up. A k, q or z behind swallowed
// bytes shows that the decoder is back in step.
const DecodeCase kCases[] = {
    {"plain text",
     {"aZ9 ~"},
     {CharKey('a'), CharKey('Z'), CharKey('9'), CharKey(' '), CharKey('~')}},
    {"enter, tab, ctrl letters",
     {"\r\t\x01\x02\n"},
     {CharKey(13), CharKey(9), CharKey(1), CharKey(2), CharKey(10)}},
    {"backspace as 127 and as 8", {"\x7f\x08"}, {CharKey(8), CharKey(8)}},
    {"NUL is Ctrl+@", {std::string(1, '\0')}, {ScanKey(3)}},
    {"arrows CSI", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {kUp, kDown, kRight, kLeft}},
    {"arrows SS3", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {kUp, kDown, kRight, kLeft}},
    {"home forms", {"\x1b[H\x1bOH\x1b[1~\x1b[7~"}, {kHome, kHome, kHome, kHome}},
    {"end forms", {"\x1b[F\x1bOF\x1b[4~\x1b[8~"}, {kEnd, kEnd, kEnd, kEnd}},
    {"ins del pgup pgdn", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {kIns, kDel, kPgUp, kPgDn}},
    {"F1-F4 SS3",
     {"\x1bOP\x1bOQ\x1bOR\x1bOS"},
     {ScanKey(59), ScanKey(60), ScanKey(61), ScanKey(62)}},
    {"F1-F4 VT220",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"},
     {ScanKey(59), ScanKey(60), ScanKey(61), ScanKey(62)}},
    {"F1-F5 Linux console",
     {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     {ScanKey(59), ScanKey(60), ScanKey(61), ScanKey(62), ScanKey(63)}},
    {"F5-F10",
     {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
     {ScanKey(63), ScanKey(64), ScanKey(65), ScanKey(66), ScanKey(67), ScanKey(68)}},
    {"modifier forms are the plain key",
     {"\x1b[1;5A\x1b[1;2D\x1b[3;5~\x1b[1;2P\x1b[15;3~"},
     {kUp, kLeft, kDel, ScanKey(59), ScanKey(63)}},
    {"Alt+letter",
     {"\x1b"
      "c\x1br\x1bR\x1bx"},
     {ScanKey(scan::kAltC), ScanKey(scan::kAltR), ScanKey(scan::kAltR), ScanKey(45)}},
    {"lone Esc after the wait", {"\x1b", kWait}, {kEsc}},
    {"no key before the wait", {"\x1b"}, {}},
    {"ESC and Enter at once is Alt+Enter", {"\x1b\r"}, {ScanKey(28)}},
    {"ESC ESC at once is Alt+Esc, no key", {"\x1b\x1b", kWait}, {}},
    {"ESC and a sequence at once is Alt with its key", {"\x1b\x1b[A"}, {ScanKey(152)}},
    {"Alt+Backspace as 127 and as 8", {"\x1b\x7f\x1b\x08"}, {ScanKey(14), ScanKey(14)}},
    {"Alt+arrows, CSI and SS3",
     {"\x1b\x1b[A\x1b\x1b[B\x1b\x1b[D\x1b\x1b[C\x1b\x1bOA\x1b\x1bOD"},
     {ScanKey(152), ScanKey(160), ScanKey(155), ScanKey(157), ScanKey(152), ScanKey(155)}},
    {"Alt+arrow with a modifier form", {"\x1b\x1b[1;3B"}, {ScanKey(160)}},
    {"Alt forms split over reads",
     {"\x1b", "\x7f", "\x1b", "\x1b", "[", "A"},
     {ScanKey(14), ScanKey(152)}},
    {"Alt with other keys gives nothing",
     {"\x1b\t\x1b\x01\x1b\n\x1b\x1b[3~\x1b\x1b[H\x1b\x1bOP\x1b\xc3\xa9", "k"},
     {CharKey('k')}},
    {"Alt+Esc then a key", {"\x1b\x1bq\x1b\x1b\x1b", kWait}, {CharKey('q'), kEsc}},
    {"ESC and a lone O after Alt is no key", {"\x1b\x1bO", kWait, "a"}, {CharKey('a')}},
    {"Esc when the next key comes late", {"\x1b", kWait, "\r"}, {kEsc, CharKey(13)}},
    {"split after ESC", {"\x1b", "[A"}, {kUp}},
    {"split inside the parameters", {"\x1b[1", "5", "~x"}, {ScanKey(63), CharKey('x')}},
    {"split after ESC [ [", {"\x1b[[", "A"}, {ScanKey(59)}},
    {"ESC O alone is Alt+O", {"\x1bO", kWait}, {ScanKey(24)}},
    {"unfinished CSI is dropped at the wait", {"\x1b[1;", kWait, "a"}, {CharKey('a')}},
    {"unknown CSI swallowed whole", {"\x1b[23~\x1b[Z\x1b[E", "q"}, {CharKey('q')}},
    {"mouse and focus reports swallowed",
     {"\x1b[<0;12;5M\x1b[I\x1b[O\x1b[?1;2c", "k"},
     {CharKey('k')}},
    {"unknown SS3 swallowed", {"\x1bOM\x1bOx", "k"}, {CharKey('k')}},
    {"Alt with a digit is no key",
     {"\x1b"
      "5k"},
     {CharKey('k')}},
    {"a sequence broken off by a control byte", {"\x1b[1\r"}, {CharKey(13)}},
    {"an endless sequence stays bounded",
     {"\x1b[" + std::string(1000, '1') + "~z"},
     {CharKey('z')}},
    {"UTF-8 to CP437",
     {"\xc3\xa9\xc3\x84\xe2\x94\x80\xc2\xa0"},
     {CharKey(0x82), CharKey(0x8e), CharKey(0xc4), CharKey(0xff)}},
    {"UTF-8 split over reads", {"\xe2", "\x96", "\x91"}, {CharKey(0xb0)}},
    {"UTF-8 without a CP437 form is ignored", {"\xe2\x82\xac\xf0\x9f\x98\x80x"}, {CharKey('x')}},
    {"control-code glyphs do not become controls", {"\xe2\x98\xba\xe2\x86\x90"}, {}},
    {"the house glyph is 127, typed", {"\xe2\x8c\x82"}, {CharKey(127)}},
    {"invalid UTF-8 is dropped", {"\x80\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xc3y"}, {CharKey('y')}},
};

TEST(KeyDecoderTest, Sequences) {
  for (const DecodeCase& c : kCases) {
    EXPECT_EQ(KeysText(Decode(c.reads)), KeysText(c.keys)) << c.name;
  }
}

TEST(KeyDecoderTest, PendingUntilTheSequenceEnds) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  EXPECT_FALSE(decoder.pending());
  decoder.Feed("\x1b", &keys);
  EXPECT_TRUE(decoder.pending());
  decoder.Feed("[3", &keys);
  EXPECT_TRUE(decoder.pending());
  decoder.Feed("~", &keys);
  EXPECT_FALSE(decoder.pending());
  // C3 opens a two-byte UTF-8 character, so the decoder waits for the second byte; the timeout
  // drops it without a key, and the final list holds only Del.
  decoder.Feed("\xc3", &keys);
  EXPECT_TRUE(decoder.pending());
  decoder.Timeout(&keys);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(KeysText(keys), KeysText({ScanKey(scan::kDel)}));
}

TEST(KeyDecoderTest, AltLetterScanCodes) {
  // The small letters are the ends of the three letter rows of a QWERTY keyboard, whose codes run
  // from 16 to 25, 30 to 38 and 44 to 50. C and R check that capitals are accepted too.
  const std::pair<char, int> rows[] = {{'q', 16}, {'p', 25}, {'a', 30}, {'l', 38},
                                       {'z', 44}, {'m', 50}, {'C', 46}, {'R', 19}};
  for (auto [letter, code] : rows) {
    EXPECT_EQ(AltLetterScanCode(static_cast<uint8_t>(letter)), code) << letter;
  }
  // 0 is the answer for a character that is not a letter.
  EXPECT_EQ(AltLetterScanCode('1'), 0);
}

}  // namespace
}  // namespace kavrint::console
