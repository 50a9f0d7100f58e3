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

  // What the program is about to show: lines (the help screen, the processing run) or a
  // full screen that reads keys (the maintenance screens).
  enum class Need { kLines, kFullScreen };

  // The console of this process. Lines are drawn in terminal mode when standard output is
  // a terminal of at least 80 x 25 and TERM is set and not "dumb", and are written in
  // plain mode otherwise; keys are then read from standard input when it is a terminal.
  // A full screen needs a terminal of at least 80 x 24 on both standard input and output
  // and such a TERM; without them the console touches nothing and CanShowScreens says
  // why. NO_COLOR (set and not empty) turns colours into reverse video and plain text.
  static std::unique_ptr<Console> ForProcess(Need need = Need::kLines);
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
  // Plain mode writes no progress mark (the cursor still moves as the mark would move it).
  bool draws_progress_marks() const { return mode_ != Mode::kPlain; }

  // Sounds the bell (terminal mode only; counted in every mode).
  void Bell();
  // Waits `seconds`; a key press ends the wait early, and that key is the next one
  // ReadKey gives. Plain mode never waits; the in-memory console only counts the pause.
  void Pause(int seconds);
  // Brings the terminal up to date: at once when `force`, otherwise at most about 30
  // times a second; after a window change the whole screen is drawn again. Cheap enough
  // to call once per log line. In plain mode, with `force`, the lines above the cursor
  // not yet written go out at once (a message before a wait).
  void Refresh(bool force = false);
  // The next key, drawing the screen first. After an interrupt taken as Esc (see
  // TakeInterruptsAsEsc) every call gives Esc. REQUIRES: has_keys().
  Key ReadKey();

  bool has_keys() const { return keys_ != nullptr; }
  // Whether the full-screen maintenance screens can run: a terminal of at least 80 x 24
  // for output with a TERM that can address the cursor, and a terminal for input.
  // Otherwise `why` says what is missing.
  bool CanShowScreens(std::string* why) const;

  // From now on Ctrl+C, SIGTERM and SIGHUP end the wait for a key as Esc would, so that the
  // screen finishes its work; EndByTakenInterrupt then ends the process by that signal.
  // Terminal mode only.
  void TakeInterruptsAsEsc();
  // After Finish: when an interrupt was taken as Esc, ends the process by that signal
  // (its default action); otherwise returns.
  void EndByTakenInterrupt();

  // Last drawing and terminal restore: the cursor is left in column 1 of the row below
  // the last one that shows anything. Idempotent; the destructor calls it too.
  void Finish();

  // The errno of the first write to standard output that failed (plain mode), or 0.
  int output_write_error() const { return output_ != nullptr ? output_->write_error() : 0; }

  int bell_count() const { return bells_; }
  int pause_count() const { return pauses_; }

 private:
  // Takes a window change that came: the new size, and the whole screen drawn anew at
  // the next refresh. False when none came.
  bool TakeWindowChange();

  Mode mode_;
  Screen screen_;
  std::unique_ptr<OutputDevice> output_;
  std::unique_ptr<KeySource> keys_;
  int terminal_rows_;
  int terminal_cols_;
  std::string refusal_;          // why a full screen cannot be shown here, empty when it can
  std::optional<Key> held_key_;  // the key that ended a pause
  bool interrupts_as_esc_ = false;
  uint64_t drawn_version_ = UINT64_MAX;
  int64_t last_draw_ns_ = 0;
  bool finished_ = false;
  int bells_ = 0;
  int pauses_ = 0;
};

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_CONSOLE_H_
