/*
 * Spells out the ten table texts once, as strings of CP437 byte codes, and derives the plain set
 * from them by replacing single bytes. That replacement never changes a length, so both sets fall
 * on the same columns.
 */
#include "report/frame_lines.h"

namespace kavrint {
namespace {

std::string Times(int n, int code) {
  return std::string(static_cast<size_t>(n), static_cast<char>(code));
}
std::string Code(int code) { return Times(1, code); }

}  // namespace

FrameLines MakeFrameLines(bool plain) {
  const std::string bar = Code(179);
  // The full-width texts are 72 bytes each: the head's cells of 17, 12, 11, 13 and 13 bytes plus
  // six bars give 72, as do 70 line characters and two corners. A changed label must keep its
  // cell's width, or the bars below it no longer meet.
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
    // The cast matters where char is signed: byte 179 would otherwise be negative and match no
    // case.
    switch (static_cast<unsigned char>(c)) {
      case 176:
      case 177:
      case 178:
      case 179:
      case 186:
      case 219:
      case 220:
      case 221:
      case 222:
        c = '|';
        break;
      case 196:
        c = '-';
        break;
      case 205:
      case 240:
        c = '=';
        break;
      default:
        // Corners and junctions such as 218 and 207 end up here; bytes below 128, the labels among
        // them, stay as they are.
        if (static_cast<unsigned char>(c) >= 128) c = '+';
    }
  }
}

}  // namespace kavrint
