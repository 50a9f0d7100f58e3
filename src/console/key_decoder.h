// Turns the bytes a terminal sends for key presses into keys: characters (typed UTF-8
// as CP437), and the keys without a character (arrows, Home, End, Ins, Del, PgUp, PgDn,
// F1 to F10, Alt with a letter) as PC scan codes, from the xterm, VT220, Linux console and
// tmux escape sequences.
#ifndef KAVRINT_CONSOLE_KEY_DECODER_H_
#define KAVRINT_CONSOLE_KEY_DECODER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"

namespace kavrint::console {

// A state machine fed with bytes as they are read and with timeouts; it never reads or
// waits itself. Keys come out in the order they were typed.
//
// - 127 and 8 give Backspace (8); CR gives 13; other bytes below 128 give themselves,
//   except NUL, which gives the PC's Ctrl+@ (scan code 3).
// - UTF-8 gives the CP437 code of the character, or nothing when code page 437 lacks it
//   or the bytes are not valid UTF-8.
// - Modifier forms (ESC [ 1 ; 5 A, ESC [ 3 ; 2 ~) count as the plain key.
// - ESC followed at once by another key is never Esc: ESC and a letter give Alt with the
//   letter; ESC and Backspace, Enter or an arrow (rxvt's ESC ESC [ A) give the PC's scan
//   code of Alt with that key; Alt with any other key gives nothing.
// - A sequence that names no key here (mouse and focus reports, F11, Shift+Tab, Alt with
//   a digit) is consumed to its final byte and gives nothing.
class KeyDecoder {
 public:
  // How long the reader waits for the rest of a sequence before calling Timeout().
  static constexpr int kSequenceWaitMs = 50;

  // Decodes `bytes`, appending the keys they complete to `keys`. A sequence may be split
  // anywhere between two calls.
  void Feed(std::string_view bytes, std::vector<Key>* keys);
  // Nothing more came within kSequenceWaitMs: a lone ESC becomes Esc (27), ESC O becomes
  // Alt+O, and any other unfinished sequence (ESC ESC among them) is dropped.
  void Timeout(std::vector<Key>* keys);
  // True while an unfinished sequence waits for more bytes.
  bool pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEscape, kSequence, kUtf8 };

  void Byte(uint8_t b, std::vector<Key>* keys);
  void Ground(uint8_t b, std::vector<Key>* keys);
  void AfterEscape(uint8_t b, std::vector<Key>* keys);
  void InSequence(uint8_t b, std::vector<Key>* keys);
  void InUtf8(uint8_t b, std::vector<Key>* keys);
  void FinishSequence(std::vector<Key>* keys);

  State state_ = State::kGround;
  std::string sequence_;   // bytes after ESC of the sequence being read
  bool overlong_ = false;  // the sequence outgrew sequence_ and can name no key
  char32_t code_point_ = 0;
  int continuation_left_ = 0;  // UTF-8 continuation bytes still to come
  char32_t smallest_ = 0;      // the least code point the UTF-8 form being read may encode
  bool alt_ = false;           // the sequence or character being read comes with Alt (after ESC)
};

// The PC scan code that Alt gives with `letter` (either case), 0 for any other byte.
uint8_t AltLetterScanCode(uint8_t letter);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_KEY_DECODER_H_
