#include "console/tty.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace kavrint::console::tty {
namespace {

// State the signal handlers need; plain globals because a handler can reach nothing else.
int g_output_fd = -1;
int g_input_fd = -1;
termios g_saved_modes;
volatile sig_atomic_t g_raw_active = 0;
volatile sig_atomic_t g_output_dirty = 0;
volatile sig_atomic_t g_shape_set = 0;
volatile sig_atomic_t g_exit_row = 0;
volatile sig_atomic_t g_exit_terminal_rows = 0;
volatile sig_atomic_t g_window_changed = 0;
volatile sig_atomic_t g_interrupts_as_keys = 0;
volatile sig_atomic_t g_taken_interrupt = 0;
int g_wake_read = -1;
int g_wake_write = -1;
bool g_installed = false;

// Text built without allocation, for the restore that a signal handler may run.
class FixedText {
 public:
  void Add(const char* text) {
    while (*text != '\0' && size_ < sizeof data_) data_[size_++] = *text++;
  }
  void AddNumber(int n) {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0 && count < 11);
    while (count > 0 && size_ < sizeof data_) data_[size_++] = digits[--count];
  }
  // Writes everything, retrying after EINTR and short writes; errors are given up on.
  void WriteTo(int fd) const {
    size_t done = 0;
    while (done < size_) {
      ssize_t n = write(fd, data_ + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  char data_[64];
  size_t size_ = 0;
};

void Wake() {
  if (g_wake_write < 0) return;
  const char byte = 1;
  // A full pipe already wakes the reader.
  [[maybe_unused]] ssize_t n = write(g_wake_write, &byte, 1);
}

// Restores the terminal, then ends the way the signal would have: its default action,
// delivered when the handler returns.
void EndInHandler(int signo) {
  Restore();
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigaction(signo, &default_action, nullptr);
  raise(signo);
}

void HandleInterrupt(int signo) {
  const int saved_errno = errno;
  if (g_interrupts_as_keys) {
    if (g_taken_interrupt == 0) g_taken_interrupt = signo;
    Wake();
  } else {
    EndInHandler(signo);
  }
  errno = saved_errno;
}

// An abort (a failed assertion, std::terminate) is never taken as a key.
void HandleAbort(int signo) {
  const int saved_errno = errno;
  EndInHandler(signo);
  errno = saved_errno;
}

void HandleWindowChange(int) {
  const int saved_errno = errno;
  g_window_changed = 1;
  Wake();
  errno = saved_errno;
}

void RestoreAtExit() { Restore(); }

void Install(int signo, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  // Other system calls go on after a handler that returns; the key wait (poll) and the
  // pause (nanosleep) are broken off all the same and look at what happened.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction old;
  sigaction(signo, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;  // e.g. nohup: keep ignoring
  sigaction(signo, &action, nullptr);
}

}  // namespace

void InstallRestore(int output_fd) {
  g_output_fd = output_fd;
  if (g_installed) return;
  g_installed = true;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    g_wake_read = fds[0];
    g_wake_write = fds[1];
  }
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) Install(signo, HandleInterrupt);
  Install(SIGABRT, HandleAbort);
  Install(SIGWINCH, HandleWindowChange);
  std::atexit(RestoreAtExit);
}

bool EnterRawMode(int input_fd) {
  if (g_raw_active) return true;
  if (tcgetattr(input_fd, &g_saved_modes) != 0) return false;
  termios raw = g_saved_modes;
  // Input: no CR to LF mapping, no flow control, no parity stripping.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | ISTRIP | INPCK | BRKINT);
  // Local: no echo, no line editing, no extended input processing; ISIG stays on so that
  // Ctrl+C interrupts through the signal handler, which restores the terminal first.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  // Control: 8-bit characters.
  raw.c_cflag |= CS8;
  // Reads return as soon as one byte is there; timeouts are done with poll().
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl+Z and Ctrl+\ arrive as keys (26 and 28) rather than stopping or dumping the
  // process: a stopped run would leave the shell with a terminal in raw mode.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  // TCSANOW, not TCSAFLUSH: keys typed before the program took the terminal are meant
  // for it and stay to be read.
  if (tcsetattr(input_fd, TCSANOW, &raw) != 0) return false;
  g_input_fd = input_fd;
  g_raw_active = 1;
  if (!g_installed) InstallRestore(g_output_fd);
  return true;
}

void Restore() {
  if (g_raw_active) {
    // TCSADRAIN: what was drawn goes out first, and keys typed meanwhile (during a run,
    // meant for the shell) are kept.
    tcsetattr(g_input_fd, TCSADRAIN, &g_saved_modes);
    g_raw_active = 0;
  }
  if (!g_output_dirty || g_output_fd < 0) return;
  g_output_dirty = 0;
  FixedText reset;
  reset.Add("\x1b[0m");
  if (g_shape_set) reset.Add("\x1b[0 q");  // the terminal's own shape
  const int row = g_exit_row;
  const int rows = g_exit_terminal_rows;
  if (row > 0 && rows > 0) {
    reset.Add("\x1b[");
    reset.AddNumber(row <= rows ? row : rows);
    reset.Add(";1H");
    if (row > rows) reset.Add("\r\n");
  }
  reset.Add("\x1b[?25h");
  reset.WriteTo(g_output_fd);
}

void NoteDrawn() { g_output_dirty = 1; }

void NoteCursorShapeSet() { g_shape_set = 1; }

void SetExitPlace(int row, int terminal_rows) {
  g_exit_terminal_rows = terminal_rows;
  g_exit_row = row;
}

int WakeFd() { return g_wake_read; }

bool TakeWindowChange() {
  if (g_wake_read >= 0) {
    char bytes[64];
    while (read(g_wake_read, bytes, sizeof bytes) > 0) {
    }
  }
  // Emptied first: a change that comes now leaves both the flag and a byte behind.
  const bool changed = g_window_changed != 0;
  g_window_changed = 0;
  return changed;
}

bool WindowChangePending() { return g_window_changed != 0; }

void TakeInterruptsAsKeys() { g_interrupts_as_keys = 1; }

int TakenInterrupt() { return g_taken_interrupt; }

void EndByTakenInterrupt() {
  const int signo = g_taken_interrupt;
  if (signo == 0) return;
  Restore();
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigaction(signo, &default_action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
}

DeferSignals::DeferSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&block, signo);
  pthread_sigmask(SIG_BLOCK, &block, &old_);
}

DeferSignals::~DeferSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace kavrint::console::tty
