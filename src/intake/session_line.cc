/*
 * Formats a session's node and seconds as one text line appended to the caller's string, and reads
 * both back from such a line. The summary-line path finds the node, drops excluded ones and reads
 * the seconds; the direct path is given both. Either path cuts the node before the shared
 * formatter, which copies it unchecked.
 */
#include "intake/session_line.h"

#include <cstring>

#include "base/byte_search.h"
#include "intake/summary_columns.h"
#include "intake/text_scan.h"

namespace kavrint {
namespace {

// Writes the session line of `node` and `seconds` at `text` and returns its end, before
// the trailing blank. REQUIRES: kNodeLength + 13 bytes of room.
char* PutNodeAndSeconds(std::string_view node, int32_t seconds, char* text) {
  std::memcpy(text, node.data(), node.size());
  char* end = text + node.size();
  *end++ = ',';
  *end++ = seconds < 0 ? '-' : ' ';
  char digits[10];
  char* first = digits + sizeof digits;
  // Negated as unsigned, so the lowest value is defined: -2147483648 gives 2147483648, whose ten
  // digits just fill the buffer.
  uint32_t magnitude =
      seconds < 0 ? 0u - static_cast<uint32_t>(seconds) : static_cast<uint32_t>(seconds);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const size_t digit_count = static_cast<size_t>(digits + sizeof digits - first);
  std::memcpy(end, first, digit_count);
  return end + digit_count;
}

}  // namespace

bool AppendSessionLineAndFields(std::string_view line, std::string* out, SessionFields* fields) {
  std::string_view node = "Unknown";
  // The position is 1-based, so as a 0-based index it lands just past the blank.
  if (int64_t blank = LastPositionOf(-1, line, " "); blank > 0) {
    node = line.substr(static_cast<size_t>(blank));
    node = node.substr(
        0, static_cast<size_t>(bytes::FindByte(node.data(), node.size(), '@') - node.data()));
  }
  // Tested after the cut at "@", so "1:0/0@x" is excluded too, and before anything is appended.
  if (IsExcludedNode(node)) return false;
  const size_t column = SecondsColumnOf(line);
  const int32_t seconds = TextToInteger(line.size() > column ? line.substr(column) : "");
  node = node.substr(0, kNodeLength);
  // Built in one buffer and appended at once: this runs once per session.
  char text[kNodeLength + 16];
  char* end = PutNodeAndSeconds(node, seconds, text);
  *end++ = ' ';
  *end++ = '\r';
  *end++ = '\n';
  out->append(text, static_cast<size_t>(end - text));
  const bool comma_in_node =
      bytes::FindByte(node.data(), node.size(), ',') != node.data() + node.size();
  fields->key_length = comma_in_node ? 0 : node.size() + 1;
  fields->seconds = seconds;
  return true;
}

void AppendNodeSessionLine(std::string_view node, int32_t seconds, std::string* out) {
  // At most 30 bytes are used: 15 of node, comma, sign place, 10 digits, blank, CR and LF.
  char text[kNodeLength + 16];
  char* end = PutNodeAndSeconds(node.substr(0, kNodeLength), seconds, text);
  *end++ = ' ';
  *end++ = '\r';
  *end++ = '\n';
  out->append(text, static_cast<size_t>(end - text));
}

bool AppendSessionLine(std::string_view line, std::string* out) {
  SessionFields fields;
  return AppendSessionLineAndFields(line, out, &fields);
}

std::string_view SessionLineNode(std::string_view line) {
  return line.substr(
      0, static_cast<size_t>(bytes::FindByte(line.data(), line.size(), ',') - line.data()));
}

int32_t SessionLineSeconds(std::string_view line) {
  // Scans back to stop just past the last comma, so a comma inside the node does no harm: "a,b,
  // 300 " stops at 4 and reads 300.
  size_t comma = line.size();
  while (comma > 0 && line[comma - 1] != ',') --comma;
  return comma == 0 ? 0 : TextToInteger(line.substr(comma));
}

}  // namespace kavrint
