// The terminal's own modes: saved once, changed for key reading, and put back on every
// way out (normal end, error trap, SIGINT, SIGTERM, SIGHUP, SIGABRT, exit()).
#ifndef KAVRINT_CONSOLE_TTY_H_
#define KAVRINT_CONSOLE_TTY_H_

#include <signal.h>

namespace kavrint::console::tty {

// Installs the restore for `output_fd` (the terminal the screen is drawn on): at restore
// the colours, cursor shape and cursor visibility are reset there. Also installs the
// signal handlers and an atexit backstop. Safe to call more than once.
void InstallRestore(int output_fd);

// Puts `input_fd` (a terminal) into raw mode: no echo, no line editing, bytes as they
// come. Ctrl+C still raises SIGINT. Returns false when the modes cannot be read or set.
bool EnterRawMode(int input_fd);

// Restores the saved input modes and resets the output terminal. Idempotent and
// async-signal-safe.
void Restore();

// Holds SIGINT, SIGTERM and SIGHUP back while it lives, so that the restore never lands
// in the middle of an escape sequence being written; a signal that came meanwhile is
// handled when it ends.
class DeferSignals {
 public:
  DeferSignals();
  ~DeferSignals();
  DeferSignals(const DeferSignals&) = delete;
  DeferSignals& operator=(const DeferSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace kavrint::console::tty

#endif  // KAVRINT_CONSOLE_TTY_H_
