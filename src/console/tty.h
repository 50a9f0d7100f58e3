// The terminal's own modes: saved once, changed for key reading, and put back on every
// way out (normal end, error trap, SIGINT, SIGTERM, SIGHUP, SIGABRT, exit()). Also the
// events that break off a wait for a key: a window change (SIGWINCH) and, on the screens
// that ask for it, an interrupt taken as a key.
#ifndef KAVRINT_CONSOLE_TTY_H_
#define KAVRINT_CONSOLE_TTY_H_

#include <signal.h>

namespace kavrint::console::tty {

// Installs the restore for `output_fd` (the terminal the screen is drawn on), the signal
// handlers (SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGWINCH) and an atexit backstop. Safe to call more
// than once.
void InstallRestore(int output_fd);

// Puts `input_fd` (a terminal) into raw mode: no echo, no line editing, bytes as they
// come. Ctrl+C still raises SIGINT. Bytes typed before stay to be read. Returns false
// when the modes cannot be read or set.
bool EnterRawMode(int input_fd);

// Restores the saved input modes (keys typed meanwhile stay for the next reader) and, when
// something was drawn, resets the output terminal: colours, cursor visible, the cursor
// shape when the program changed it, and the cursor at the place SetExitPlace gave.
// Idempotent and async-signal-safe.
void Restore();

// Notes that something was drawn on the output terminal, so the restore resets it.
void NoteDrawn();
// Notes that the program set a cursor shape, so the restore gives back the terminal's own.
void NoteCursorShapeSet();
// Where the restore leaves the cursor: column 1 of `row`, counted from 1, on a terminal of
// `terminal_rows` rows. A row below the terminal's last puts the cursor on the last row
// and scrolls it up by one line.
void SetExitPlace(int row, int terminal_rows);

// A descriptor that becomes readable when a window change or an interrupt taken as a key
// wants the attention of whoever waits for a key; -1 before InstallRestore. Reading it is
// left to TakeWindowChange.
int WakeFd();
// True once after each window change; also empties the wake descriptor.
bool TakeWindowChange();
// Cheap check, e.g. once per log line: a window change waits to be taken.
bool WindowChangePending();

// From now on SIGINT, SIGTERM and SIGHUP only note themselves and wake the key wait; the
// program then ends its screen as with Esc and calls EndByTakenInterrupt.
void TakeInterruptsAsKeys();
// The first signal noted so, 0 when none.
int TakenInterrupt();
// Ends the process by the signal that TakenInterrupt names, with its default action, as
// it would have ended at once. Returns only when no signal was taken.
void EndByTakenInterrupt();

// Holds SIGINT, SIGTERM, SIGHUP and SIGWINCH back in the calling thread while it lives,
// so that the restore never lands in the middle of an escape sequence being written; a
// signal that came meanwhile is handled when it ends.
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
