// A real terminal for end-to-end tests of the screens: a private tmux server with one
// pane (80 x 25 unless told otherwise), driven with send-keys and read with capture-pane.
#ifndef KAVRINT_TESTS_SUPPORT_TMUX_H_
#define KAVRINT_TESTS_SUPPORT_TMUX_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavrint::testing {

struct PaneOptions {
  int cols = 80;
  int rows = 25;
  // When not empty: every byte the pane's programs write, from the first one on, is also
  // appended to this file (escape sequences included, as the terminal gets them).
  std::string output_log;
};

class TmuxPane {
 public:
  // Starts `shell_command` (run by /bin/sh) in `cwd` in a new pane. The pane stays
  // readable after the command ends.
  TmuxPane(const std::string& shell_command, const std::string& cwd,
           const PaneOptions& options = {});
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Keys by tmux name ("Enter", "Escape", "Left", "M-c", "C-a", "F1", ...).
  void SendKeys(const std::vector<std::string>& keys);
  // Literal text, each character as typed.
  void SendText(const std::string& text);
  // Bytes as they are, in one write (as a terminal sends one key).
  void SendBytes(const std::string& bytes);
  // Gives the pane a new size; its programs get SIGWINCH.
  void Resize(int cols, int rows);

  // The pane's rows as plain text (trailing blanks removed by tmux).
  std::vector<std::string> Capture();
  // The pane's rows with SGR sequences (capture-pane -e -N).
  std::vector<std::string> CaptureWithEscapes();
  // Row `row` (1-based) as plain text.
  std::string Row(int row);
  // Cursor position, 1-based (row, column).
  std::pair<int, int> Cursor();

  // Polls until `done` is true or `timeout_ms` passes; returns whether it became true.
  bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000);
  // Waits until some row contains `text`.
  bool WaitForText(const std::string& text, int timeout_ms = 10000);
  // Waits for the command to end and gives its exit status (128 + the signal number when
  // a signal ended it); nothing when it did not end in time.
  std::optional<int> WaitExit(int timeout_ms = 15000);

  // tmux display-message -p `format` for the pane.
  std::string Display(const std::string& format);
  // The process that the pane's shell runs now (its first child), 0 when there is none.
  int ForegroundPid();
  // The bytes typed into the pane that its programs have not read yet (in raw mode; a
  // terminal in line mode counts only whole lines), -1 when they cannot be asked for.
  int InputWaiting();

 private:
  std::string Tmux(const std::vector<std::string>& args);
  std::string socket_;
  std::string config_;
  int rows_;
};

// One cell as the terminal shows it: its glyph (UTF-8) and its colours as a PC attribute.
struct ShownCell {
  std::string glyph;
  int attr;
  bool reverse = false;  // SGR 7
};

// Splits the rows of TmuxPane::CaptureWithEscapes into cells; the SGR state carries on
// across rows, as capture-pane writes it.
std::vector<std::vector<ShownCell>> ShownCells(const std::vector<std::string>& rows);

// Whether tmux is available on this machine.
bool HaveTmux();

// Single-quotes `text` for /bin/sh.
std::string ShellQuote(const std::string& text);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_TMUX_H_
