// The session tally of a processing run: the session lines of the scan sorted, and one
// line per node with its seconds and minutes of this run.
#ifndef KAVRINT_TALLY_SESSION_TALLY_H_
#define KAVRINT_TALLY_SESSION_TALLY_H_

#include <span>
#include <string_view>

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

// The last line of the sorted session temp file: five code-254 characters, ", 0".
inline constexpr std::string_view kEndMarkerLine = "\xfe\xfe\xfe\xfe\xfe, 0\r\n";

// Reorders `texts` in place: ascending when `direction` is 0, descending otherwise. Texts
// compare position by position as unsigned bytes; a text that is a prefix of another
// comes first (ascending). The views are moved, never the bytes they point at.
void SortStringArray(std::span<std::string_view> texts, int direction = 0);

// Reads the first state.SessionCount lines of "KVRT.$$$", sorts them, rewrites the file
// with them and the end marker line, and writes "KVRT.$$O" with one TallyLine per node in
// that order: the node (the text before the first comma), "," NumberText(seconds sum) " ,"
// NumberText(sum / 60 in single precision) " " and CR LF. The seconds of a line are the
// integer after its last comma; sums are 64-bit. On the screen: a line end, then 10 blanks
// and "Processing.....". REQUIRES: state.SessionCount >= 1. Throws FatalError when a temp
// file cannot be read or written, or holds fewer lines than state.SessionCount.
void TallySessions(AppState& state, console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_SESSION_TALLY_H_
