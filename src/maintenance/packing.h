// Packing the statistics file: the records marked on the deletion screen are dropped
// by writing a packed copy and putting it in the statistics file's place in one step.
#ifndef KAVRINT_MAINTENANCE_PACKING_H_
#define KAVRINT_MAINTENANCE_PACKING_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "maintenance/stat_file.h"

namespace kavrint {

inline constexpr char kPackingFileName[] = "KVRTSTAT.DA1";

// The Node of a record marked for removal: "9:999/9" and 8 blanks.
inline constexpr std::string_view DeletionMark = "9:999/9        ";
static_assert(DeletionMark.size() == kNodeSize);

// Copies every whole record of `file` whose Node is not exactly DeletionMark, in order
// and byte for byte, into a new file `packing_name` (one left over from before is
// replaced), calling `record_kept` after each record copied. Then closes `file`,
// flushes the copy, gives it the statistics file's mode and renames it over the
// statistics file. Bytes after the last whole record are not copied. Returns the number
// of records kept. Throws FatalError when a file cannot be read, written, flushed or
// renamed; the statistics file is then whole as it was and `packing_name` is removed.
int64_t PackStatisticsFile(StatFile& file, const std::string& packing_name,
                           const std::function<void()>& record_kept);

// How the deletion screen ends: with records marked, packs `file` into KVRTSTAT.DA1 and
// writes "Packing File" at row 22, column 35 in attribute 62 after each record kept;
// with nothing marked, writes "Program End" there in attribute 61 and closes `file`
// untouched. Throws FatalError as PackStatisticsFile does.
void FinishDeletionScreen(console::Screen& screen, StatFile& file, bool records_marked);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_PACKING_H_
