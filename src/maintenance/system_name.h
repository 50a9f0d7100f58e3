// The system-name screen: asks for the BBS's name, lets the sysop confirm it and stores
// it in the system-name field of the program's own executable file.
#ifndef KAVRINT_MAINTENANCE_SYSTEM_NAME_H_
#define KAVRINT_MAINTENANCE_SYSTEM_NAME_H_

#include <string>
#include <string_view>

#include "console/console.h"

namespace kavrint {

// The screen on a cleared screen, storing into the running program's own executable.
// Returns the exit code: 0 after an update or an abort with Esc, 1 after
// "Failed to update " when the file holds no marker. Throws
// FatalError when the executable cannot be read, written or replaced.
int RunSystemNameConfiguration(console::Console& console);

// The same screen storing into the file at `executable` (the path it shows, too).
int ConfigureSystemName(console::Console& console, const std::string& executable);

// The path that /proc/self/exe names; empty when the system gives none.
std::string OwnExecutablePath();

// What a confirmed name entry stores: `entry` without its leading and trailing blanks
// (code 32 only), then "@".
std::string NameToStore(std::string_view entry);

// `file` with `name_to_store` written over the bytes right behind the marker at offset
// `marker`; every other byte stays. A name that runs past the end lengthens the file, as a
// write at that position would.
std::string PatchSystemName(std::string file, size_t marker, std::string_view name_to_store);

// Stores `name_to_store` right behind the first marker of the file at `path`. The file is
// replaced by a patched copy, written and flushed beside it with the same mode bits and
// renamed over it (a running executable cannot be written in place). Returns false, with
// the file untouched, when it holds no marker or its first marker is not the field (see
// IsSystemNameField). Throws FatalError when the file cannot be
// read, is not writable (a read-only file is still searched first), or cannot be replaced.
bool StoreSystemName(const std::string& path, std::string_view name_to_store);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_SYSTEM_NAME_H_
