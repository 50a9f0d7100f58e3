// Packing the statistics file: the records marked on the deletion screen are dropped
// by writing a packed copy and putting it in the statistics file's place in one step.
#ifndef KAVRINT_MAINTENANCE_PACKING_H_
#define KAVRINT_MAINTENANCE_PACKING_H_

#include <cstdint>
#include <functional>
#include <string>

#include "console/screen.h"
#include "tally/stats_file.h"

namespace kavrint {

inline constexpr char kPackingFileName[] = "KVRTSTAT.DA1";

// Copies every record of `file` (the contents of the statistics file `stats_name`) that
// is not MarkedForDeletion, in order and byte for byte, into a new file `packing_name`
// (one left over from before is replaced), calling `record_kept` after each record
// copied. Then flushes the copy, gives it the statistics file's mode and renames it over
// `stats_name`. The tail (bytes after the last whole record) is not copied. Returns the
// number of records kept. Throws FatalError when a file cannot be written, flushed or
// renamed; the statistics file is then whole as it was and `packing_name` is removed.
int64_t PackStatisticsFile(const StatsFile& file, const std::string& stats_name,
                           const std::string& packing_name,
                           const std::function<void()>& record_kept);

// How the deletion screen ends: with records marked, packs `file` (the contents of
// KVRTSTAT.DAT) into KVRTSTAT.DA1 and writes "Packing File" at row 22, column 35 in
// attribute 62 after each record kept; with nothing marked, writes "Program End" there
// in attribute 61 and leaves the file untouched. Throws FatalError as
// PackStatisticsFile does.
void FinishDeletionScreen(console::Screen& screen, const StatsFile& file, bool records_marked);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_PACKING_H_
