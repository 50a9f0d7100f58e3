#include "console/tty.h"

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
bool g_installed = false;

// SGR reset, the terminal's own cursor shape, cursor visible.
constexpr char kResetSequence[] = "\x1b[0m\x1b[0 q\x1b[?25h";

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void HandleSignal(int signo) {
  int saved_errno = errno;
  Restore();
  errno = saved_errno;
  // SA_RESETHAND gave the signal its default action back: end the way it would have.
  raise(signo);
}

void RestoreAtExit() { Restore(); }

}  // namespace

void InstallRestore(int output_fd) {
  g_output_fd = output_fd;
  g_output_dirty = 1;
  if (g_installed) return;
  g_installed = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = HandleSignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) {
    struct sigaction old;
    sigaction(signo, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // e.g. nohup: keep ignoring
    sigaction(signo, &action, nullptr);
  }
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
  if (tcsetattr(input_fd, TCSAFLUSH, &raw) != 0) return false;
  g_input_fd = input_fd;
  g_raw_active = 1;
  if (!g_installed) InstallRestore(g_output_fd);
  return true;
}

void Restore() {
  if (g_raw_active) {
    tcsetattr(g_input_fd, TCSAFLUSH, &g_saved_modes);
    g_raw_active = 0;
  }
  if (g_output_dirty && g_output_fd >= 0) {
    WriteAll(g_output_fd, kResetSequence, sizeof kResetSequence - 1);
    g_output_dirty = 0;
  }
}

DeferSignals::DeferSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, signo);
  pthread_sigmask(SIG_BLOCK, &block, &old_);
}

DeferSignals::~DeferSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace kavrint::console::tty
