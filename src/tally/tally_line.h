// The tally temp file KVRT.$$O and its lines, written and read in one place. A tally
// line is the node, a comma, the node's seconds of this run as a number text, " ,", the
// minutes (seconds / 60 in single precision) as a number text, a blank and CR LF:
// "2:5020/1, 300 , 5 ".
#ifndef KAVRINT_TALLY_TALLY_LINE_H_
#define KAVRINT_TALLY_TALLY_LINE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tally/stat_record.h"

namespace kavrint {

// The tally temp file, in the current directory.
inline constexpr char kTallyFileName[] = "KVRT.$$O";

// Appends the tally line of `node` with `seconds` to `out` and returns its minutes as the
// line's text reads back (as ParseTally reads them).
float AppendTallyLine(std::string_view node, int64_t seconds, std::string* out);

// A line of the run's tally as the statistics merge takes it, without reading the file
// again: the node as a Node field (cut or padded to kNodeSize) and the minutes as the
// line's text reads back.
struct TallyNode {
  // Leaves both unset, so that a vector of room for many is made without writing it.
  TallyNode() {}
  TallyNode(const std::array<char, kNodeSize>& padded, float read_back)
      : node(padded), minutes(read_back) {}
  std::array<char, kNodeSize> node;
  float minutes;
  std::string_view node_text() const { return {node.data(), node.size()}; }
};

// One line of the tally temp file: the node text (before the first comma) and the
// minutes of this run, read back from the line's text to the nearest single.
struct TallyEntry {
  std::string node;
  float minutes = 0;
};

// The lines of a tally temp file. Lines end in CR LF (a lone LF is accepted too); a
// missing field reads as 0 minutes, and text that is not a number as 0.
std::vector<TallyEntry> ParseTally(std::string_view text);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_TALLY_LINE_H_
