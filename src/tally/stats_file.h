// The statistics file KVRTSTAT.DAT in memory: read whole, changed in memory, and
// written back either whole (the merge of a run's tally) or one Node in place (a mark
// of the deletion screen). The processing run, the deletion screen and the export all
// read the file through ReadStatsFile.
//
// The merge reads the whole file once and works on the records in memory; the complete
// new file is written once, to a temporary file that the run's commit renames over the
// old one, so a run that fails or is killed at any moment leaves the old statistics or
// the new ones.
#ifndef KAVRINT_TALLY_STATS_FILE_H_
#define KAVRINT_TALLY_STATS_FILE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_commit.h"
#include "intake/read_record.h"
#include "intake/run_progress.h"
#include "tally/stat_record.h"
#include "tally/tally_line.h"

namespace kavrint {

inline constexpr char kStatsFileName[] = "KVRTSTAT.DAT";

// The contents of a statistics file: its whole records, in record-number order, and the
// bytes after the last whole record (fewer than 29), which belong to no record.
struct StatsFile {
  std::vector<StatRecord> records;
  std::string tail;
};

// Splits file bytes into records and tail, the records with room for `more` after them
// (the merge's new nodes). Any bytes are accepted.
StatsFile DecodeStatsFile(std::string_view bytes, size_t more = 0);
// The file bytes: every record, then the tail.
std::string EncodeStatsFile(const StatsFile& file);

// Reads and decodes the whole statistics file at `path`, the records with room for `more`
// after them; a large file is read by the decoding threads, a block each. Throws
// FatalError naming `path` when it cannot be opened or read.
StatsFile ReadStatsFile(const std::string& path, size_t more = 0);

// Writes the Node of record `n` of `file` (1 to file.records.size()) over the Node bytes
// of record `n` in the file at `path`, and nothing else. Throws FatalError ("cannot
// write file <path>: ...") when the file cannot be opened for writing or written.
void WriteRecordNode(const std::string& path, const StatsFile& file, int64_t n);

enum class MergeKind {
  kCreated,  // the file held no whole record: its content was made from the tally
  kUpdated,  // existing records were reset and updated, new nodes appended
};

// Merges `tally` into `file`: every CurrentMinutes is set to 0, then each entry updates
// the first record (lowest number, records appended by this merge included) whose Node
// without trailing blanks equals the entry's node without trailing blanks, or is
// appended as a new record (Periods 1, all three minute fields the tally minutes).
// Appending a record drops the tail, since the first appended record takes its place.
// Periods stop at 32767. Every sum and quotient is rounded to a single.
MergeKind MergeTally(StatsFile& file, const std::vector<TallyEntry>& tally);

// The update of a matching record by `minutes` of this run (`node` padded).
void UpdateRecord(StatRecord& record, std::string_view node, float minutes);
// A record for a node seen for the first time.
StatRecord NewRecord(std::string_view node, float minutes);

// Throws FatalError ("cannot write file <shown_name>: ...") when `path` exists but may
// not be written: it has no write permission bit at all, or cannot be opened for
// writing; and ("cannot open file ...") when it is no regular file (links followed). A
// missing file passes. See RequireWritableFixedFile.
void RequireWritableIfExists(const std::string& path, std::string_view shown_name);

// The merge of a processing run in the current directory: reads KVRTSTAT.DAT (missing
// means empty; it must be writable when it exists) and KVRT.$$O, reports
// RunStage::kStatsCreated (no record was there) or RunStage::kStatsUpdated, and merges.
// Returns the merged contents; KVRTSTAT.DAT itself is not changed (see StageStatsFile).
// Throws FatalError when a file cannot be read or may not be written.
StatsFile MergeRunStats(RunProgress& progress);
// The same with the run's tally as TallySessions gave it, so that KVRT.$$O is not read
// again.
StatsFile MergeRunStats(RunProgress& progress, std::span<const TallyNode> tally);
// The same with KVRTSTAT.DAT as ReadRunStats gave it (read meanwhile on another thread).
StatsFile MergeRunStats(RunProgress& progress, std::span<const TallyNode> tally, StatsFile file);
// KVRTSTAT.DAT of the current directory read and decoded, with room for `more` records
// after them (a bound of the merge's new nodes); missing means empty. Throws FatalError
// when it cannot be read.
StatsFile ReadRunStats(size_t more);
// As `more`: room for a share of the records read, an eighth of them and at least 65,536
// (for a read made before the run's nodes are known; a merge of more grows the records).
inline constexpr size_t kShareOfRoom = SIZE_MAX;

// Writes the bytes of `file` into a new file of `commit` that replaces KVRTSTAT.DAT when
// the commit is made, and returns their stamp. Throws FatalError when it cannot be
// written.
StatsStamp StageStatsFile(const StatsFile& file, FileCommit& commit);
// The same into `out`, a file staged for KVRTSTAT.DAT before.
StatsStamp WriteStatsFile(const StatsFile& file, StagedFile& out);
// Its two halves, which threads of their own may do at once, while other work goes on:
// the bytes of `file` written into `out`; their stamp (hashing takes one byte after the
// other, the longest step).
void WriteStatsBytes(const StatsFile& file, StagedFile& out);
// How many bytes WriteStatsBytes writes.
uint64_t StatsByteCount(const StatsFile& file);
StatsStamp StampOfStatsBytes(const StatsFile& file);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_STATS_FILE_H_
