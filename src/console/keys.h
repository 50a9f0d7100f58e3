// Keys as the entry fields see them: a character code, or a PC scan code for keys
// without a character.
#ifndef KAVRINT_CONSOLE_KEYS_H_
#define KAVRINT_CONSOLE_KEYS_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace kavrint::console {

// PC scan codes of the keys without a character.
namespace scan {
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66,
                  kF9 = 67, kF10 = 68;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                  kPgDn = 81, kIns = 82, kDel = 83;
constexpr uint8_t kAltR = 19, kAltC = 46;
// Alt with a key that has no letter, as the PC's enhanced keyboard reports them.
constexpr uint8_t kAltBackspace = 14, kAltEnter = 28, kAltUp = 152, kAltLeft = 155, kAltRight = 157,
                  kAltDown = 160;
}  // namespace scan

// One key press. `ch` is the character code (CP437), or 0 for a key without a
// character, which is then told by `scan`.
struct Key {
  uint8_t ch = 0;
  uint8_t scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

inline Key CharKey(uint8_t ch) { return Key{ch, 0}; }
inline Key ScanKey(uint8_t scan_code) { return Key{0, scan_code}; }

// The ExitKey form of a key: its character code, or minus its scan code.
inline int ExitKeyOf(Key key) { return key.ch != 0 ? key.ch : -static_cast<int>(key.scan); }

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key. `timeout_ms` < 0 waits as long as it takes; otherwise gives nullopt
  // when no key came within that time. A terminal's source also gives nullopt, at once,
  // when the wait is broken off (window changed, interrupt taken as a key): the caller
  // looks at what happened and asks again.
  virtual std::optional<Key> ReadKey(int timeout_ms) = 0;
};

// Keys from a list, for tests. A blocking read of an empty list is a test error and
// throws std::logic_error, so that a script that ends too early fails loudly.
class ScriptedKeys : public KeySource {
 public:
  ScriptedKeys() = default;
  void Add(Key key) { keys_.push_back(key); }
  // Each byte of `text` as a character key.
  void AddText(std::string_view text);
  size_t pending() const { return keys_.size(); }
  std::optional<Key> ReadKey(int timeout_ms) override;

 private:
  std::deque<Key> keys_;
};

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_KEYS_H_
