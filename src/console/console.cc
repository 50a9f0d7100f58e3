#include "console/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "console/tty.h"
#include "console/tty_keys.h"

namespace kavrint::console {
namespace {

constexpr int64_t kFrameIntervalNs = 33'000'000;  // about 30 frames a second

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::unique_ptr<Console> Console::ForProcess() {
  // A closed pipe on standard output must end nothing but that output.
  signal(SIGPIPE, SIG_IGN);
  if (!isatty(STDOUT_FILENO)) {
    auto plain = std::make_unique<PlainOutput>(STDOUT_FILENO);
    PlainOutput* observer = plain.get();
    auto console = std::make_unique<Console>(Mode::kPlain, std::move(plain), nullptr, 0, 0);
    console->screen().set_observer(observer);
    return console;
  }
  winsize size{};
  int rows = kRows;
  int cols = kCols;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    cols = size.ws_col;
  }
  tty::InstallRestore(STDOUT_FILENO);
  std::unique_ptr<KeySource> keys;
  // Raw mode for the whole run: typed keys neither echo into the screen nor wait in a line.
  if (isatty(STDIN_FILENO) && tty::EnterRawMode(STDIN_FILENO))
    keys = MakeTtyKeySource(STDIN_FILENO);
  return std::make_unique<Console>(Mode::kTerminal,
                                   std::make_unique<TerminalOutput>(STDOUT_FILENO, rows, cols),
                                   std::move(keys), rows, cols);
}

std::unique_ptr<Console> Console::InMemory(std::unique_ptr<KeySource> keys) {
  return std::make_unique<Console>(Mode::kMemory, nullptr, std::move(keys), kRows, kCols);
}

Console::Console(Mode mode, std::unique_ptr<OutputDevice> output, std::unique_ptr<KeySource> keys,
                 int terminal_rows, int terminal_cols)
    : mode_(mode),
      output_(std::move(output)),
      keys_(std::move(keys)),
      terminal_rows_(terminal_rows),
      terminal_cols_(terminal_cols) {}

Console::~Console() { Finish(); }

void Console::Bell() {
  ++bells_;
  if (mode_ != Mode::kTerminal) return;
  Refresh(true);
  output_->Bell();
}

void Console::Pause(int seconds) {
  ++pauses_;
  if (mode_ != Mode::kTerminal) return;
  Refresh(true);
  if (keys_ != nullptr) {
    keys_->ReadKey(seconds * 1000);
  } else {
    timespec ts{seconds, 0};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
}

void Console::Refresh(bool force) {
  if (mode_ != Mode::kTerminal || finished_) return;
  if (screen_.version() == drawn_version_) return;
  int64_t now = MonotonicNs();
  if (!force && now - last_draw_ns_ < kFrameIntervalNs) return;
  output_->Draw(screen_);
  drawn_version_ = screen_.version();
  last_draw_ns_ = now;
}

Key Console::ReadKey() {
  Refresh(true);
  for (;;) {
    if (std::optional<Key> key = keys_->ReadKey(-1)) return *key;
  }
}

bool Console::CanShowScreens(std::string* why) const {
  if (mode_ == Mode::kPlain) {
    *why = "standard output is not a terminal";
    return false;
  }
  if (keys_ == nullptr) {
    *why = "standard input is not a terminal";
    return false;
  }
  if (terminal_rows_ < kRows || terminal_cols_ < kCols) {
    *why = "the terminal is " + std::to_string(terminal_cols_) + " x " +
           std::to_string(terminal_rows_) + ", smaller than 80 x 25";
    return false;
  }
  return true;
}

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  if (output_ != nullptr) output_->Finish(screen_);
  screen_.set_observer(nullptr);
}

}  // namespace kavrint::console
