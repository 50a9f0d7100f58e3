// The ten frame texts that the report's table is drawn with.
#ifndef KAVRINT_REPORT_FRAME_LINES_H_
#define KAVRINT_REPORT_FRAME_LINES_H_

#include <array>
#include <string>

namespace kavrint {

// Lines 1 to 10 of the report frame are frame[0] to frame[9]: 1 to 7 the table head, 8
// the side bar, 9 the separator above the totals, 10 the bottom line.
using FrameLines = std::array<std::string, 10>;

// The ten frame texts of the report table, in CP437; plain ASCII when `plain` (-NHA).
FrameLines MakeFrameLines(bool plain);

// Box-drawing and block characters to "+", "-", "=" and "|"; ASCII unchanged.
void ToPlainBoxChars(std::string& text);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_FRAME_LINES_H_
