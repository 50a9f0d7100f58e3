#include "tally/tally_line.h"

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

}  // namespace

float AppendTallyLine(std::string_view node, int64_t seconds, std::string* out) {
  out->append(node);
  out->push_back(',');
  AppendNumberText(seconds, out);
  out->append(" ,");
  const std::string minutes = NumberText(static_cast<float>(seconds) / 60.0f);
  out->append(minutes);
  out->append(" \r\n");
  return std::strtof(minutes.c_str(), nullptr);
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
