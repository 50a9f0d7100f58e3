#include "console/key_decoder.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "console/cp437.h"

namespace kavrint::console {
namespace {

constexpr uint8_t kEsc = 0x1b;
constexpr size_t kLongestSequence = 32;
constexpr uint8_t kCtrlAtScanCode = 3;

// The sequences that name keys, after ESC, in their plain form: CSI and SS3 sequences
// whose final byte is a letter lose their parameters, "~" sequences keep their first one.
struct Sequence {
  std::string_view bytes;
  uint8_t scan;
};
constexpr Sequence kSequences[] = {
    {"[A", scan::kUp},   {"[B", scan::kDown}, {"[C", scan::kRight}, {"[D", scan::kLeft},
    {"OA", scan::kUp},   {"OB", scan::kDown}, {"OC", scan::kRight}, {"OD", scan::kLeft},
    {"[H", scan::kHome}, {"OH", scan::kHome}, {"[1~", scan::kHome}, {"[7~", scan::kHome},
    {"[F", scan::kEnd},  {"OF", scan::kEnd},  {"[4~", scan::kEnd},  {"[8~", scan::kEnd},
    {"[2~", scan::kIns}, {"[3~", scan::kDel}, {"[5~", scan::kPgUp}, {"[6~", scan::kPgDn},
    {"OP", scan::kF1},   {"OQ", scan::kF2},   {"OR", scan::kF3},    {"OS", scan::kF4},
    {"[P", scan::kF1},   {"[Q", scan::kF2},   {"[R", scan::kF3},    {"[S", scan::kF4},
    {"[11~", scan::kF1}, {"[12~", scan::kF2}, {"[13~", scan::kF3},  {"[14~", scan::kF4},
    {"[[A", scan::kF1},  {"[[B", scan::kF2},  {"[[C", scan::kF3},   {"[[D", scan::kF4},
    {"[[E", scan::kF5},  {"[15~", scan::kF5}, {"[17~", scan::kF6},  {"[18~", scan::kF7},
    {"[19~", scan::kF8}, {"[20~", scan::kF9}, {"[21~", scan::kF10},
};

// The PC keyboard's scan codes of the letters A to Z.
constexpr uint8_t kLetterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Alt with a key that has no letter: the PC's scan code for it, 0 where there is none here.
struct AltForm {
  uint8_t key;  // the byte of a control key, or the scan code of a key without a character
  uint8_t alt_scan;
};
constexpr AltForm kAltControls[] = {
    {0x7f, scan::kAltBackspace}, {0x08, scan::kAltBackspace}, {0x0d, scan::kAltEnter}};
constexpr AltForm kAltKeys[] = {{scan::kUp, scan::kAltUp},
                                {scan::kDown, scan::kAltDown},
                                {scan::kLeft, scan::kAltLeft},
                                {scan::kRight, scan::kAltRight}};

uint8_t AltScanCode(const AltForm* first, const AltForm* last, uint8_t key) {
  for (const AltForm* form = first; form != last; ++form) {
    if (form->key == key) return form->alt_scan;
  }
  return 0;
}
uint8_t AltControlScanCode(uint8_t byte) {
  return AltScanCode(std::begin(kAltControls), std::end(kAltControls), byte);
}
uint8_t AltKeyScanCode(uint8_t scan_code) {
  return AltScanCode(std::begin(kAltKeys), std::end(kAltKeys), scan_code);
}

bool IsPrintableAscii(uint8_t b) { return b >= 0x20 && b < 0x7f; }

// `sequence` (after ESC, final byte included) in the form the table uses, or "" when it
// cannot name a key.
std::string PlainForm(const std::string& sequence) {
  if (sequence.size() == 3 && sequence[1] == '[') return sequence;  // Linux console F1-F5
  std::string_view params(sequence.data() + 1, sequence.size() - 2);
  char final_byte = sequence.back();
  if (!std::all_of(params.begin(), params.end(),
                   [](char c) { return (c >= '0' && c <= '9') || c == ';'; })) {
    return {};  // private markers (mouse, replies) or intermediate bytes
  }
  if (final_byte != '~') return std::string{sequence[0], final_byte};
  std::string_view first = params.substr(0, params.find(';'));
  if (first.empty()) return {};
  return std::string(1, sequence[0]).append(first).append(1, '~');
}

}  // namespace

uint8_t AltLetterScanCode(uint8_t letter) {
  if (letter >= 'a' && letter <= 'z') return kLetterScanCodes[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kLetterScanCodes[letter - 'A'];
  return 0;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>* keys) {
  for (char c : bytes) Byte(static_cast<uint8_t>(c), keys);
}

void KeyDecoder::Timeout(std::vector<Key>* keys) {
  // A lone ESC is Esc; ESC ESC alone is Alt+Esc, which names no key here.
  if (state_ == State::kEscape && !alt_) keys->push_back(CharKey(kEsc));
  // ESC O alone is what Alt+Shift+O sends; the terminal finishes real SS3 sequences at once.
  if (state_ == State::kSequence && sequence_ == "O" && !alt_) {
    keys->push_back(ScanKey(AltLetterScanCode('O')));
  }
  state_ = State::kGround;
  alt_ = false;
}

void KeyDecoder::Byte(uint8_t b, std::vector<Key>* keys) {
  switch (state_) {
    case State::kGround:
      Ground(b, keys);
      return;
    case State::kEscape:
      AfterEscape(b, keys);
      return;
    case State::kSequence:
      InSequence(b, keys);
      return;
    case State::kUtf8:
      InUtf8(b, keys);
      return;
  }
}

void KeyDecoder::AfterEscape(uint8_t b, std::vector<Key>* keys) {
  if (b == kEsc && !alt_) {
    alt_ = true;  // ESC ESC: Alt with the key the second ESC begins (rxvt's Alt+Up)
    return;
  }
  if (b == '[' || b == 'O') {
    state_ = State::kSequence;
    sequence_.assign(1, static_cast<char>(b));
    overlong_ = false;
    return;
  }
  state_ = State::kGround;
  if (alt_) {
    // ESC ESC and no sequence: Alt+Esc, no key here; the byte starts afresh.
    alt_ = false;
    Ground(b, keys);
  } else if (IsPrintableAscii(b)) {
    // Alt with a letter; Alt with anything else names no key here.
    if (uint8_t code = AltLetterScanCode(b); code != 0) keys->push_back(ScanKey(code));
  } else if (b < 0x80) {
    // ESC followed at once by a control byte is Alt with that key, never Esc.
    if (uint8_t code = AltControlScanCode(b); code != 0) keys->push_back(ScanKey(code));
  } else {
    // Alt with a character beyond ASCII: read whole, then dropped.
    alt_ = true;
    Ground(b, keys);
    alt_ = state_ == State::kUtf8;
  }
}

void KeyDecoder::InSequence(uint8_t b, std::vector<Key>* keys) {
  if (!IsPrintableAscii(b)) {
    // Broken off: what was read is dropped and the byte starts afresh.
    if (sequence_ == "O" && !alt_) keys->push_back(ScanKey(AltLetterScanCode('O')));
    state_ = State::kGround;
    alt_ = false;
    Ground(b, keys);
    return;
  }
  if (sequence_.size() == 2 && sequence_ == "[[") {
    sequence_.push_back(static_cast<char>(b));
    FinishSequence(keys);
    return;
  }
  if (sequence_ == "[" && b == '[') {
    sequence_.push_back('[');
    return;
  }
  if (sequence_.size() < kLongestSequence) {
    sequence_.push_back(static_cast<char>(b));
  } else {
    overlong_ = true;
    sequence_.back() = static_cast<char>(b);
  }
  // Parameter and intermediate bytes are 0x20 to 0x3F; anything above ends it.
  if (b >= 0x40) FinishSequence(keys);
}

void KeyDecoder::InUtf8(uint8_t b, std::vector<Key>* keys) {
  if ((b & 0xC0) != 0x80) {
    state_ = State::kGround;  // an incomplete character is dropped
    alt_ = false;
    Ground(b, keys);
    return;
  }
  code_point_ = (code_point_ << 6) | (b & 0x3Fu);
  if (--continuation_left_ > 0) return;
  state_ = State::kGround;
  const bool with_alt = std::exchange(alt_, false);
  if (with_alt || code_point_ < smallest_ || (code_point_ >= 0xD800 && code_point_ <= 0xDFFF) ||
      code_point_ > 0x10FFFF) {
    return;
  }
  if (int code = UnicodeToCp437(code_point_); code >= 0) {
    keys->push_back(CharKey(static_cast<uint8_t>(code)));
  }
}

void KeyDecoder::Ground(uint8_t b, std::vector<Key>* keys) {
  if (b == kEsc) {
    state_ = State::kEscape;
  } else if (b == 127 || b == 8) {
    keys->push_back(CharKey(8));
  } else if (b == 0) {
    keys->push_back(ScanKey(kCtrlAtScanCode));
  } else if (b < 0x80) {
    keys->push_back(CharKey(b));
  } else if (b >= 0xC2 && b <= 0xDF) {
    state_ = State::kUtf8;
    code_point_ = b & 0x1Fu;
    continuation_left_ = 1;
    smallest_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    state_ = State::kUtf8;
    code_point_ = b & 0x0Fu;
    continuation_left_ = 2;
    smallest_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    state_ = State::kUtf8;
    code_point_ = b & 0x07u;
    continuation_left_ = 3;
    smallest_ = 0x10000;
  }
  // Other bytes (stray continuation bytes, invalid leads) are not characters.
}

void KeyDecoder::FinishSequence(std::vector<Key>* keys) {
  state_ = State::kGround;
  const bool with_alt = std::exchange(alt_, false);
  if (overlong_) return;
  std::string plain = PlainForm(sequence_);
  for (const Sequence& s : kSequences) {
    if (s.bytes != plain) continue;
    const uint8_t code = with_alt ? AltKeyScanCode(s.scan) : s.scan;
    if (code != 0) keys->push_back(ScanKey(code));
    return;
  }
}

}  // namespace kavrint::console
