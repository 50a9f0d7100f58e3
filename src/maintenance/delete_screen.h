// The record deletion screen: the sysop types a node address, sees that node's record
// and may mark it for removal; leaving with Esc packs the statistics file.
#ifndef KAVRINT_MAINTENANCE_DELETE_SCREEN_H_
#define KAVRINT_MAINTENANCE_DELETE_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "tally/stats_file.h"

namespace kavrint {

// The record deletion screen on KVRTSTAT.DAT in the current directory, ending in the
// packing of the file (or "Program End" when nothing was marked). A confirmed record is
// marked at once by writing DeletionMark over its Node. A missing statistics file is
// answered with the bell and "Data File: KVRTSTAT.DAT not found!.". Ctrl+C, SIGTERM and
// SIGHUP end the screen as Esc does (the caller then ends the process by the signal
// through Console::EndByTakenInterrupt). Returns the exit code, 0. Throws FatalError when the file
// cannot be opened, read, marked or packed. REQUIRES: `console` has keys; the screen is clear.
int RunDeletionScreen(console::Console& console);

// The number (from 1) of the first record whose Node, without leading and trailing
// blanks and zero bytes, equals `looked_up` exactly; 0 when none does.
int64_t FindNode(const StatsFile& file, std::string_view looked_up);

// `text` without its leading and trailing blanks (code 32) and zero bytes; such
// characters between others stay.
std::string_view TrimBlanks(std::string_view text);

// The 15 characters of a value box: the number's text without its sign-position blank
// (a "-" stays), padded with blanks.
std::string ValueBox(float value);
std::string ValueBox(int16_t value);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_DELETE_SCREEN_H_
