#include "console/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "console/tty.h"
#include "console/tty_keys.h"

namespace kavrint::console {
namespace {

constexpr int64_t kFrameIntervalNs = 33'000'000;  // about 30 frames a second
constexpr uint8_t kEsc = 27;
// The maintenance screens use rows 1 to 22; a terminal of 24 rows (the usual default)
// shows them whole.
constexpr int kFullScreenRows = 24;

int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// What this process's standard input and output are.
struct TerminalFacts {
  bool output_is_terminal = false;
  bool input_is_terminal = false;
  std::string term_problem;  // why TERM cannot address the cursor, empty when it can
  int rows = kRows;
  int cols = kCols;
  bool no_color = false;
};

// The size of the terminal on `fd`; false when it cannot be told.
bool TerminalSize(int fd, int* rows, int* cols) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *cols = size.ws_col;
  return true;
}

TerminalFacts LookAtTerminal() {
  TerminalFacts facts;
  facts.output_is_terminal = isatty(STDOUT_FILENO) == 1;
  facts.input_is_terminal = isatty(STDIN_FILENO) == 1;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    facts.term_problem = "TERM is not set";
  } else if (std::string_view(term) == "dumb") {
    facts.term_problem = "TERM is dumb";
  }
  if (facts.output_is_terminal) TerminalSize(STDOUT_FILENO, &facts.rows, &facts.cols);
  const char* no_color = std::getenv("NO_COLOR");
  facts.no_color = no_color != nullptr && *no_color != '\0';
  return facts;
}

// Why a full screen cannot be shown, empty when it can.
std::string FullScreenRefusal(const TerminalFacts& facts) {
  if (!facts.output_is_terminal) return "standard output is not a terminal";
  if (!facts.input_is_terminal) return "standard input is not a terminal";
  if (!facts.term_problem.empty()) return facts.term_problem;
  if (facts.rows < kFullScreenRows || facts.cols < kCols) {
    return "the terminal is " + std::to_string(facts.cols) + " x " + std::to_string(facts.rows) +
           ", smaller than 80 x 24";
  }
  return {};
}

bool LinesFitTheTerminal(const TerminalFacts& facts) {
  return facts.output_is_terminal && facts.term_problem.empty() && facts.rows >= kRows &&
         facts.cols >= kCols;
}

}  // namespace

std::unique_ptr<Console> Console::ForProcess(Need need) {
  // A closed pipe on standard output must end nothing but that output.
  signal(SIGPIPE, SIG_IGN);
  const TerminalFacts facts = LookAtTerminal();
  if (need == Need::kFullScreen) {
    if (std::string refusal = FullScreenRefusal(facts); !refusal.empty()) {
      // Nothing is drawn, cleared or changed: the terminal stays as the user left it.
      auto refused =
          std::make_unique<Console>(Mode::kPlain, nullptr, nullptr, facts.rows, facts.cols);
      refused->refusal_ = std::move(refusal);
      return refused;
    }
  } else if (!LinesFitTheTerminal(facts)) {
    auto plain = std::make_unique<PlainOutput>(STDOUT_FILENO);
    PlainOutput* observer = plain.get();
    auto console = std::make_unique<Console>(Mode::kPlain, std::move(plain), nullptr, 0, 0);
    console->screen().set_observer(observer);
    return console;
  }
  tty::InstallRestore(STDOUT_FILENO);
  std::unique_ptr<KeySource> keys;
  // Raw mode for the whole run: typed keys neither echo into the screen nor wait in a line.
  if (facts.input_is_terminal && tty::EnterRawMode(STDIN_FILENO)) {
    keys = MakeTtyKeySource(STDIN_FILENO, tty::WakeFd());
  }
  auto output =
      std::make_unique<TerminalOutput>(STDOUT_FILENO, facts.rows, facts.cols, facts.no_color);
  return std::make_unique<Console>(Mode::kTerminal, std::move(output), std::move(keys), facts.rows,
                                   facts.cols);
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
  if (keys_ == nullptr) {
    timespec ts{seconds, 0};
    while (nanosleep(&ts, &ts) != 0) {
      if (TakeWindowChange()) Refresh(true);
    }
    return;
  }
  const int64_t deadline = NowMs() + int64_t{seconds} * 1000;
  for (;;) {
    const int left = static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
    if (std::optional<Key> key = keys_->ReadKey(left)) {
      held_key_ = key;  // handled as typed: the next ReadKey gives it
      return;
    }
    // The time ran out, or an interrupt broke the wait off; a window change only redraws.
    if (!TakeWindowChange()) return;
    Refresh(true);
  }
}

void Console::Refresh(bool force) {
  if (finished_) return;
  if (mode_ == Mode::kPlain && force) output_->WriteDoneLines(screen_);
  if (mode_ != Mode::kTerminal) return;
  if (tty::WindowChangePending()) TakeWindowChange();
  if (screen_.version() == drawn_version_) return;
  int64_t now = MonotonicNs();
  if (!force && now - last_draw_ns_ < kFrameIntervalNs) return;
  output_->Draw(screen_);
  drawn_version_ = screen_.version();
  last_draw_ns_ = now;
}

bool Console::TakeWindowChange() {
  if (mode_ != Mode::kTerminal || !tty::TakeWindowChange()) return false;
  TerminalSize(STDOUT_FILENO, &terminal_rows_, &terminal_cols_);
  output_->Resize(terminal_rows_, terminal_cols_);
  drawn_version_ = UINT64_MAX;  // the whole screen again at the next refresh
  return true;
}

Key Console::ReadKey() {
  for (;;) {
    if (interrupts_as_esc_ && tty::TakenInterrupt() != 0) return CharKey(kEsc);
    if (held_key_) {
      const Key key = *held_key_;
      held_key_.reset();
      return key;
    }
    Refresh(true);
    if (std::optional<Key> key = keys_->ReadKey(-1)) return *key;
    TakeWindowChange();
  }
}

bool Console::CanShowScreens(std::string* why) const {
  if (!refusal_.empty()) {
    *why = refusal_;
    return false;
  }
  if (mode_ == Mode::kPlain) {
    *why = "standard output is not a terminal";
    return false;
  }
  if (keys_ == nullptr) {
    *why = "standard input is not a terminal";
    return false;
  }
  if (terminal_rows_ < kFullScreenRows || terminal_cols_ < kCols) {
    *why = "the terminal is " + std::to_string(terminal_cols_) + " x " +
           std::to_string(terminal_rows_) + ", smaller than 80 x 24";
    return false;
  }
  return true;
}

void Console::TakeInterruptsAsEsc() {
  if (mode_ != Mode::kTerminal) return;
  tty::TakeInterruptsAsKeys();
  interrupts_as_esc_ = true;
}

void Console::EndByTakenInterrupt() {
  if (interrupts_as_esc_) tty::EndByTakenInterrupt();
}

void Console::Finish() {
  if (finished_) return;
  finished_ = true;
  if (output_ != nullptr) output_->Finish(screen_);
  screen_.set_observer(nullptr);
}

}  // namespace kavrint::console
