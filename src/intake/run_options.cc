#include "intake/run_options.h"

namespace kavrint {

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

void ReadRunSwitches(const CommandTail& tail, RunOptions& options) {
  if (tail.text.find("-XT") != std::string::npos) options.ShowLogPeriod = false;
  if (tail.text.find("-NHA") != std::string::npos) options.PlainBoxChars = true;
  if (tail.text.find("-KTF") != std::string::npos) options.KeepWorkFiles = true;
}

namespace {

std::string Times(int n, int code) { return std::string(static_cast<size_t>(n), static_cast<char>(code)); }
std::string Code(int code) { return Times(1, code); }

}  // namespace

FrameLines MakeFrameLines(bool plain) {
  const std::string bar = Code(179);
  FrameLines frame = {
      Code(218) + Times(70, 196) + Code(191),
      bar + " " + Times(20, 177) + " " + bar + " " + Code(196) + " Kavrintsessionledger " +
          Code(196) + " " + bar + " " + Times(18, 177) + " " + bar,
      Code(198) + Times(22, 205) + Code(207) + Times(26, 205) + Code(207) + Times(20, 205) +
          Code(181),
      bar + std::string(17, ' ') + bar + "   Current  " + bar + "    Total  " + bar +
          "     Total   " + bar + "   Average   " + bar,
      bar + " Zone:Net/Node   " + bar + "  Log Time  " + bar + "  Periods  " + bar +
          "   Minutes   " + bar + "   Minutes   " + bar,
      bar + std::string(17, ' ') + bar + "   Minutes  " + bar + "   Logged  " + bar +
          "    Logged   " + bar + "    Logged   " + bar,
      Code(198) + Times(17, 205) + Code(207) + Times(12, 205) + Code(207) + Times(11, 205) +
          Code(207) + Times(13, 205) + Code(207) + Times(13, 205) + Code(181),
      bar,
      Code(195) + Times(70, 196) + Code(180),
      Code(212) + Times(70, 205) + Code(190),
  };
  if (plain) {
    for (std::string& line : frame) ToPlainBoxChars(line);
  }
  return frame;
}

void ToPlainBoxChars(std::string& text) {
  for (char& c : text) {
    switch (static_cast<unsigned char>(c)) {
      case 176: case 177: case 178: case 179: case 186:
      case 219: case 220: case 221: case 222:
        c = '|';
        break;
      case 196:
        c = '-';
        break;
      case 205: case 240:
        c = '=';
        break;
      default:
        if (static_cast<unsigned char>(c) >= 128) c = '+';
    }
  }
}

}  // namespace kavrint
