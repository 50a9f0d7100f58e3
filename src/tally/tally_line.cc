#include "tally/tally_line.h"

#include <array>
#include <cstdlib>

#include "tally/number_text.h"

namespace kavrint {
namespace {

float MinutesFromText(std::string_view field) {
  // strtof skips leading blanks and stops at the trailing one; a copy gives it the
  // terminating zero it needs.
  std::string copy(field);
  return std::strtof(copy.c_str(), nullptr);
}

// The minutes of `seconds` as their text and as the single it reads back to. A tally
// forms them for every node, and in a run of many nodes most have the same few sums of
// seconds: the last ones are kept, a table per thread, looked up by the seconds.
struct Minutes {
  int64_t seconds = 0;
  float value = 0;
  bool known = false;
  std::string text;  // a few characters: kept in place, no allocation
};

const Minutes& MinutesOf(int64_t seconds) {
  constexpr size_t kKept = 1024;
  thread_local std::array<Minutes, kKept> kept;
  Minutes& slot = kept[static_cast<uint64_t>(seconds) % kKept];
  if (slot.known && slot.seconds == seconds) return slot;
  slot.text = NumberText(static_cast<float>(seconds) / 60.0f);
  slot.seconds = seconds;
  slot.value = std::strtof(slot.text.c_str(), nullptr);
  slot.known = true;
  return slot;
}

}  // namespace

float AppendTallyLine(std::string_view node, int64_t seconds, std::string* out) {
  out->append(node);
  out->push_back(',');
  AppendNumberText(seconds, out);
  out->append(" ,");
  const Minutes& minutes = MinutesOf(seconds);
  out->append(minutes.text);
  out->append(" \r\n");
  return minutes.value;
}

std::vector<TallyEntry> ParseTally(std::string_view text) {
  std::vector<TallyEntry> entries;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    TallyEntry entry;
    size_t first_comma = line.find(',');
    entry.node.assign(line.substr(0, first_comma));
    if (first_comma != std::string_view::npos) {
      // The seconds field is read past; the minutes are the text after the next comma.
      size_t second_comma = line.find(',', first_comma + 1);
      if (second_comma != std::string_view::npos) {
        entry.minutes = MinutesFromText(line.substr(second_comma + 1));
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace kavrint
