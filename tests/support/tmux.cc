#include "support/tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/child.h"
#include "support/run_binary.h"

namespace kavrint::testing {
namespace {

std::atomic<int> g_pane_counter{0};

// The pane's title that the shell sets once the command has ended, followed by its status.
constexpr char kEndedTitle[] = "kavrint-test-ended";

std::string TrimNewline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::vector<std::vector<ShownCell>> ShownCells(const std::vector<std::string>& rows) {
  static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::vector<std::vector<ShownCell>> cells;
  int fg = 7, bg = 0;
  bool reverse = false;
  for (const std::string& row : rows) {
    std::vector<ShownCell>& out = cells.emplace_back();
    for (size_t i = 0; i < row.size();) {
      if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
        size_t end = row.find('m', i);
        std::string params = row.substr(i + 2, end - i - 2);
        for (size_t at = 0; at != std::string::npos;) {
          size_t semi = params.find(';', at);
          int code = std::atoi(params.substr(at, semi - at).c_str());
          if (code == 0) fg = 7, bg = 0, reverse = false;
          if (code == 7 || code == 27) reverse = code == 7;
          if (code >= 30 && code <= 37) fg = kAnsiToPc[code - 30];
          if (code == 39) fg = 7;
          if (code >= 90 && code <= 97) fg = 8 + kAnsiToPc[code - 90];
          if (code >= 40 && code <= 47) bg = kAnsiToPc[code - 40];
          if (code == 49) bg = 0;
          at = semi == std::string::npos ? semi : semi + 1;
        }
        i = end + 1;
        continue;
      }
      unsigned char lead = static_cast<unsigned char>(row[i]);
      size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      out.push_back({row.substr(i, len), bg * 16 + fg, reverse});
      i += len;
    }
  }
  return cells;
}

bool HaveTmux() { return RunProgram("tmux", {"-V"}, "/").exit_code == 0; }

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TmuxPane::TmuxPane(const std::string& shell_command, const std::string& cwd,
                   const PaneOptions& options)
    : rows_(options.rows) {
  socket_ = "kavrint-" + std::to_string(getpid()) + "-" + std::to_string(g_pane_counter++);
  config_ = "/tmp/" + socket_ + ".conf";
  std::ofstream conf(config_);
  conf << "set -g status off\n"
          "set -g escape-time 0\n"
          "set -g default-terminal tmux-256color\n"
          "set -g remain-on-exit on\n"
          "set -g remain-on-exit-format \"\"\n"
          "set -g history-limit 0\n";
  conf.close();
  // tmux 3.3a closes a pane's terminal as soon as it reaps the pane's process, dropping
  // output it has not read yet: a program that draws its last screen and exits at once can
  // leave the pane blank. So the shell outlives the command: it puts the command's status
  // in the pane's title, which tmux reads only after everything the command wrote, and
  // then waits to be killed with the server.
  const std::string wrapped = shell_command + "\nprintf '\\033]2;%s %d\\033\\\\' " + kEndedTitle +
                              " \"$?\"\nexec sleep 86400";
  // The server that new-session starts would hold a captured pipe open for ever, so this
  // one command runs with its output sent to /dev/null.
  std::string start = "exec tmux -L " + socket_ + " -f " + ShellQuote(config_) +
                      " new-session -d -x " + std::to_string(options.cols) + " -y " +
                      std::to_string(options.rows) + " -c " + ShellQuote(cwd) + " /bin/sh -c " +
                      ShellQuote(wrapped);
  // In the same command, so that the pipe is there before the pane's first byte is read.
  if (!options.output_log.empty()) {
    start += " \\; pipe-pane -o " + ShellQuote("cat >> " + ShellQuote(options.output_log));
  }
  start += " >/dev/null 2>&1";
  RunProgram("/bin/sh", {"-c", start}, "/");
}

TmuxPane::~TmuxPane() {
  Tmux({"kill-server"});
  unlink(config_.c_str());
}

std::string TmuxPane::Tmux(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"-L", socket_, "-f", config_};
  full.insert(full.end(), args.begin(), args.end());
  return RunProgram("tmux", full, "/").out;
}

void TmuxPane::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxPane::SendText(const std::string& text) { Tmux({"send-keys", "-t", "0", "-l", text}); }

void TmuxPane::SendBytes(const std::string& bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "0", "-H"};
  char hex[3];
  for (char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    args.push_back(hex);
  }
  Tmux(args);
}

void TmuxPane::Resize(int cols, int rows) {
  rows_ = rows;
  Tmux({"resize-window", "-t", "0", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

int TmuxPane::ForegroundPid() {
  const std::string shell = Display("#{pane_pid}");
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  int pid = 0;
  children >> pid;
  return pid;
}

int TmuxPane::InputWaiting() {
  const std::string tty = Display("#{pane_tty}");
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int waiting = -1;
  if (ioctl(fd, TIOCINQ, &waiting) != 0) waiting = -1;
  close(fd);
  return waiting;
}

std::vector<std::string> TmuxPane::Capture() {
  std::vector<std::string> rows = SplitLines(Tmux({"capture-pane", "-p", "-t", "0"}));
  rows.resize(static_cast<size_t>(rows_));
  return rows;
}

std::vector<std::string> TmuxPane::CaptureWithEscapes() {
  std::vector<std::string> rows = SplitLines(Tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"}));
  rows.resize(static_cast<size_t>(rows_));
  return rows;
}

std::string TmuxPane::Row(int row) { return Capture()[static_cast<size_t>(row - 1)]; }

std::pair<int, int> TmuxPane::Cursor() {
  std::string text = Display("#{cursor_y} #{cursor_x}");
  int y = 0, x = 0;
  std::sscanf(text.c_str(), "%d %d", &y, &x);
  return {y + 1, x + 1};
}

std::string TmuxPane::Display(const std::string& format) {
  return TrimNewline(Tmux({"display-message", "-p", "-t", "0", format}));
}

bool TmuxPane::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  return WaitFor(done, std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(30));
}

bool TmuxPane::WaitForText(const std::string& text, int timeout_ms) {
  return WaitUntil(
      [&] {
        for (const std::string& row : Capture()) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout_ms);
}

std::optional<int> TmuxPane::WaitExit(int timeout_ms) {
  const std::string ended = std::string(kEndedTitle) + " ";
  std::optional<int> code;
  WaitUntil(
      [&] {
        std::string title = Display("#{pane_title}");
        if (title.rfind(ended, 0) == 0) {
          code = std::atoi(title.c_str() + ended.size());
          return true;
        }
        // The shell itself ended (a signal that it did not survive). The pane counts as
        // dead once its terminal is closed, which can come before tmux has reaped the
        // child; until then both the status and the signal read empty.
        if (Display("#{pane_dead}") == "1") {
          std::string status = Display("#{pane_dead_status}");
          if (!status.empty()) code = std::atoi(status.c_str());
          std::string signal = Display("#{pane_dead_signal}");
          if (!signal.empty()) code = 128 + std::atoi(signal.c_str());
          if (code) return true;
          // tmux 3.3a can be slow to notice its child's end; a SIGCHLD makes it reap.
          std::string pid = Display("#{pid}");
          if (!pid.empty()) kill(std::atoi(pid.c_str()), SIGCHLD);
        }
        return false;
      },
      timeout_ms);
  return code;
}

}  // namespace kavrint::testing
