#include "shell/app.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <new>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/version.h"
#include "history/history_store.h"
#include "maintenance/delete_screen.h"
#include "maintenance/managed_executable.h"
#include "maintenance/system_name.h"
#include "maintenance/system_name_field.h"
#include "report/export.h"
#include "report/node_export.h"
#include "shell/help.h"
#include "shell/processing_run.h"
#include "shell/run_lock.h"
#include "shell/run_record.h"

namespace kavrint {
namespace {

std::string WithoutControlBytes(std::string_view text);

// The system-name update rewrites the executable. One that belongs to the installed
// software is refused before anything is drawn, with the set-up that works instead.
bool MayRewriteOwnExecutable(console::Console& console, std::FILE* errors) {
  const std::string exe = OwnExecutablePath();
  const std::optional<std::string> reason = ManagedExecutableReason(exe);
  if (!reason) return true;
  console.Finish();
  for (const std::string& line : SystemNameRefusal(exe, *reason)) {
    std::fprintf(errors, "kavrint: %s\n", WithoutControlBytes(line).c_str());
  }
  return false;
}

// The maintenance screens take the whole terminal and read keys; without a terminal of
// 80 x 24 or more on both sides that can address the cursor they refuse before drawing
// anything.
bool ScreensAvailable(console::Console& console, std::FILE* errors, const char* road) {
  std::string why;
  if (console.CanShowScreens(&why)) return true;
  console.Finish();
  std::fprintf(errors, "kavrint: %s needs a terminal of at least 80 x 24: %s\n", road, why.c_str());
  return false;
}

int Dispatch(AppState& state, console::Console& console, std::FILE* errors,
             std::vector<std::string>& problems) {
  switch (ChooseRoad(state.tail.text)) {
    case Road::kHelp:
      ShowHelp(console.screen());
      return 0;
    case Road::kSystemName:
      if (!MayRewriteOwnExecutable(console, errors)) return 2;
      if (!ScreensAvailable(console, errors, "the system-name screen (-SN)")) return 2;
      console.screen().Clear();
      return RunSystemNameConfiguration(console);
    case Road::kDeletion: {
      if (!ScreensAvailable(console, errors, "the record deletion screen (-D)")) return 2;
      RunLock lock(ShowWaitingForLock(console), console.mode() == console::Console::Mode::kPlain);
      if (lock.waited()) console.screen().Clear();
      // The screen changes KVRTSTAT.DAT by hand; the record of what was read keeps the
      // state that belongs with it, and the history settles a killed run's rows by it.
      history::SettleHistoryOfKilledRun(StampOfStatsHere);
      SettleReadRecordBeforeEditing();
      const int code = RunDeletionScreen(console);
      RestampReadRecordAfterEditing();
      return code;
    }
    case Road::kNodesExport:
      return ExportNodes(state.tail.text, STDOUT_FILENO, errors, StampOfStatsHere);
    case Road::kCsvExport:
      return ExportStatistics(ExportFormat::kCsv, STDOUT_FILENO, errors);
    case Road::kJsonExport:
      return ExportStatistics(ExportFormat::kJson, STDOUT_FILENO, errors);
    case Road::kProcessing:
      break;
  }
  return RunProcessing(state, console, problems);
}

// The cause names files, and file names are data (any bytes, from the command line).
// Standard error is often the terminal, so control bytes (C0, DEL, and C1 in its 8-bit
// or its UTF-8 form) and bytes that are not valid UTF-8 are written as \xNN; the line
// stays one line and cannot act on the terminal.
std::string WithoutControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    const size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
    bool valid = len > 0 && i + len <= text.size();
    uint32_t code = static_cast<uint32_t>(b) & (0x7Fu >> len);
    for (size_t k = 1; valid && k < len; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      valid = (t & 0xC0u) == 0x80u;
      code = (code << 6) | (t & 0x3Fu);
    }
    if (len == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (len == 4 && (code < 0x10000 || code > 0x10FFFF)) valid = false;
    if (code >= 0x80 && code <= 0x9F) valid = false;
    if (!valid) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

// What the road noted for standard error, one line each, once the screen is done with.
void WriteProblems(std::FILE* errors, const std::vector<std::string>& problems) {
  for (const std::string& line : problems) {
    std::fprintf(errors, "kavrint: %s\n", WithoutControlBytes(line).c_str());
  }
  std::fflush(errors);
}

// The trap's last words: the screen message at the cursor, the terminal put back, then
// what the road noted and the cause on standard error.
int Bomb(console::Console& console, std::FILE* errors, const std::vector<std::string>& problems,
         const std::string& cause) {
  console.screen().WriteLine("Program bombed.!");
  console.Finish();
  WriteProblems(errors, problems);
  std::fprintf(errors, "kavrint: %s\n", WithoutControlBytes(cause).c_str());
  std::fflush(errors);
  return 2;
}

// 0 once all of `text` is written and flushed, 2 when standard output refused it.
int WriteToStandardOutput(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0
             ? 0
             : 2;
}

}  // namespace

Road ChooseRoad(const std::string& tail) {
  if (tail.empty()) return Road::kHelp;
  if (tail.find("-SN") != std::string::npos) return Road::kSystemName;
  if (tail.find("-D") != std::string::npos) return Road::kDeletion;
  if (tail.find("-NODES") != std::string::npos) return Road::kNodesExport;
  if (tail.find("-CSV") != std::string::npos) return Road::kCsvExport;
  if (tail.find("-JSON") != std::string::npos) return Road::kJsonExport;
  return Road::kProcessing;
}

CommandTail MakeCommandTail(const std::vector<std::string>& args) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined.append(args[i]);
  }
  size_t cut = joined.find('\r');
  if (cut != std::string::npos) joined.resize(cut);
  size_t first = joined.find_first_not_of(' ');
  joined.erase(0, first == std::string::npos ? joined.size() : first);
  CommandTail tail{joined, joined};
  for (char& c : tail.text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

std::string TodayText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  return text;
}

bool IsExportRoad(Road road) {
  return road == Road::kCsvExport || road == Road::kJsonExport || road == Road::kNodesExport;
}

int RunApp(AppState& state, console::Console& console, std::FILE* errors) {
  // The export roads write data to standard output and show no screen at all.
  if (!IsExportRoad(ChooseRoad(state.tail.text))) console.screen().Clear();
  state.SystemName = LoadSystemNameField();
  std::vector<std::string> problems;
  int code;
  try {
    code = Dispatch(state, console, errors, problems);
  } catch (const FatalError& e) {
    return Bomb(console, errors, problems, e.what());
  } catch (const std::bad_alloc&) {
    return Bomb(console, errors, problems, "out of memory");
  } catch (const std::exception& e) {
    return Bomb(console, errors, problems, e.what());
  }
  console.Finish();
  // Plain mode: a report of the run that could not be written out is a failure too.
  if (const int err = console.output_write_error(); err != 0) {
    problems.push_back("cannot write standard output: " + ErrorText(err));
    if (code == 0) code = 1;
  }
  WriteProblems(errors, problems);
  return code;
}

int RunProgram(int argc, char** argv) {
  // A file size limit shows as EFBIG at the write that passes it, so that it reaches the
  // error trap (its line, the terminal restored) instead of ending the process unseen.
  signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Linux conventions, each as the only argument: the version line and the usage text,
  // plain text on standard output (no screen, no bell, no pause).
  if (args.size() == 1 && args[0] == "--version") {
    return WriteToStandardOutput(std::string(kVersionText) + "\n");
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    return WriteToStandardOutput(UsageText());
  }
  AppState state;
  state.tail = MakeCommandTail(args);
  state.SystemDate = TodayText();
  if (IsExportRoad(ChooseRoad(state.tail.text))) {
    // Standard output carries the data alone: the console is the model only (no terminal
    // modes, no clear screen, the trap's screen message unseen), and a reader that stops
    // early shows up as EPIPE.
    signal(SIGPIPE, SIG_IGN);
    return RunApp(state, *console::Console::InMemory(), stderr);
  }
  const Road road = ChooseRoad(state.tail.text);
  const bool full_screen = road == Road::kDeletion || road == Road::kSystemName;
  auto console = console::Console::ForProcess(full_screen ? console::Console::Need::kFullScreen
                                                          : console::Console::Need::kLines);
  const int code = RunApp(state, *console, stderr);
  // Ctrl+C, SIGTERM or SIGHUP on the deletion screen ended it as Esc does; now that its
  // work is done, the process ends by that signal as it would have at once.
  console->EndByTakenInterrupt();
  return code;
}

}  // namespace kavrint
