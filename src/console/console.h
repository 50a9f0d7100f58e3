// The console of the program: the screen model, where it is shown, the keyboard, the
// bell and the pause.
#ifndef KAVRINT_CONSOLE_CONSOLE_H_
#define KAVRINT_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/keys.h"
#include "console/output.h"
#include "console/screen.h"

namespace kavrint::console {

class Console {
 public:
  enum class Mode {
    kMemory,    // tests: the model only, keys from a script
    kPlain,     // standard output is not a terminal: text lines, no escape code, no waits
    kTerminal,  // standard output is a terminal: the model drawn with VT sequences
  };

  // The console of this process: terminal mode when standard output is a terminal,
  // plain mode otherwise. Keys are read from standard input when it is a terminal.
  static std::unique_ptr<Console> ForProcess();
  // A console that only keeps the model; keys come from `keys` (may be null).
  static std::unique_ptr<Console> InMemory(std::unique_ptr<KeySource> keys = nullptr);

  Console(Mode mode, std::unique_ptr<OutputDevice> output, std::unique_ptr<KeySource> keys,
          int terminal_rows, int terminal_cols);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Mode mode() const { return mode_; }
  // Plain mode draws the progress mark as blanks.
  bool draws_progress_marks() const { return mode_ != Mode::kPlain; }

  // Sounds the bell (terminal mode only; counted in every mode).
  void Bell();
  // Waits `seconds`; a key press ends the wait early and is consumed. Plain mode never
  // waits; the in-memory console only counts the pause.
  void Pause(int seconds);
  // Brings the terminal up to date: at once when `force`, otherwise at most about 30
  // times a second. Cheap enough to call once per log line.
  void Refresh(bool force = false);
  // The next key, drawing the screen first. REQUIRES: has_keys().
  Key ReadKey();

  bool has_keys() const { return keys_ != nullptr; }
  // Whether the full-screen maintenance screens can run: a terminal of at least 80 x 25
  // for output and a terminal for input. Otherwise `why` says what is missing.
  bool CanShowScreens(std::string* why) const;

  // Last drawing and terminal restore. Idempotent; the destructor calls it too.
  void Finish();

  int bell_count() const { return bells_; }
  int pause_count() const { return pauses_; }

 private:
  Mode mode_;
  Screen screen_;
  std::unique_ptr<OutputDevice> output_;
  std::unique_ptr<KeySource> keys_;
  int terminal_rows_;
  int terminal_cols_;
  uint64_t drawn_version_ = UINT64_MAX;
  int64_t last_draw_ns_ = 0;
  bool finished_ = false;
  int bells_ = 0;
  int pauses_ = 0;
};

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_CONSOLE_H_
