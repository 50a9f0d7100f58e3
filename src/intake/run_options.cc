/*
 * Reads the command tail into the log list and the run's switches. ParseLogList cuts the LOG=
 * value twice in step, from `text` and from `typed`, so the entry and path of one index belong
 * together.
 */
#include "intake/run_options.h"

namespace kavrint {

// `position` counts from 1 and moves past the delimiter: "a,b" gives "a" and 3, then "b" and 4,
// then empty strings. An empty item looks the same as the end.
std::string NextListItem(int& position, std::string_view list, std::string_view delimiters) {
  const int length = static_cast<int>(list.size());
  if (position < 1) position = 1;
  if (position > length) return {};
  size_t start = static_cast<size_t>(position - 1);
  size_t end = list.find_first_of(delimiters, start);
  if (end == std::string_view::npos) {
    position = length + 1;
    return std::string(list.substr(start));
  }
  position = static_cast<int>(end) + 2;
  return std::string(list.substr(start, end - start));
}

// Reads entries[count] itself, so `count` must be below kLogListSize. Entry 0 is not looked at, so
// a result of 0 says nothing about it.
int LastNonEmptyIndex(const std::array<std::string, kLogListSize>& entries, int count) {
  for (int i = count; i >= 1; --i) {
    if (!entries[static_cast<size_t>(i)].empty()) return i;
  }
  return 0;
}

void ParseLogList(const CommandTail& tail, LogList& logs) {
  size_t key = tail.text.find("LOG=");
  size_t start = key + 4;
  size_t end = tail.text.find(' ', start);
  if (end == std::string::npos) end = tail.text.size();
  std::string_view shown = std::string_view(tail.text).substr(start, end - start);
  // The offsets found in `text` cut `typed` too, so the two must line up byte for byte.
  std::string_view typed = std::string_view(tail.typed).substr(start, end - start);
  int shown_pos = 1;
  int typed_pos = 1;
  for (size_t i = 0; i < kLogListSize; ++i) {
    logs.entries[i].clear();
    logs.paths[i].clear();
  }
  for (size_t i = 0; i < kMaxLogs; ++i) {
    logs.entries[i] = NextListItem(shown_pos, shown, ",");
    logs.paths[i] = NextListItem(typed_pos, typed, ",");
  }
  logs.LastLogIndex = LastNonEmptyIndex(logs.entries, kMaxLogs);
}

// Each switch is sought as a substring of the whole tail; one not found leaves its option as the
// caller set it.
void ReadRunSwitches(const CommandTail& tail, RunOptions& options) {
  if (tail.text.find("-XT") != std::string::npos) options.ShowLogPeriod = false;
  if (tail.text.find("-NHA") != std::string::npos) options.PlainBoxChars = true;
  if (tail.text.find("-KTF") != std::string::npos) options.KeepWorkFiles = true;
  if (tail.text.find("-HTM") != std::string::npos) options.WriteHtmlPage = true;
  if (tail.text.find("-NEW") != std::string::npos) options.CountOnlyNew = true;
  if (tail.text.find("-HIST") != std::string::npos) options.WriteHistory = true;
}

}  // namespace kavrint
