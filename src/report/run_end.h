// The end of a processing run: the report file, the closing messages, the temp files.
#ifndef KAVRINT_REPORT_RUN_END_H_
#define KAVRINT_REPORT_RUN_END_H_

#include <cstdint>
#include <vector>

#include "base/file_commit.h"
#include "console/console.h"
#include "intake/run_options.h"
#include "report/report_header.h"
#include "report/report_table.h"
#include "tally/report_order.h"
#include "tally/stat_record.h"

namespace kavrint {

inline constexpr char kReportFileName[] = "KVRTRPT.TXT";

// Starts the new KVRTRPT.TXT of the current directory in `commit`. Throws FatalError when
// a KVRTRPT.TXT that is there may not be written or cannot be replaced.
StagedFile& StageReport(FileCommit& commit);

// With -HTM: starts the new KVRTRPT.HTM of the current directory in `commit`, staged
// right after the report so that both are renamed into place together. Throws
// FatalError when a KVRTRPT.HTM that is there may not be written or cannot be replaced.
StagedFile& StageHtmlReport(FileCommit& commit);

// Writes the report into `out`: the header of `facts`, the table head, and with `data`
// the table of every record with totals (and the list of processed logs when more than
// one was listed), without it the no-data table. `plain_box_chars`: the frame in ASCII
// (-NHA). Throws FatalError when the file cannot be written.
void WriteRunReport(const ReportFacts& facts, bool plain_box_chars, const ReportData* data,
                    StagedFile& out);

// The closing lines on the screen, once the report is in place: with data "That's it -
// I'm finished!" and "Look for output - KVRTRPT.TXT", without "No data to report. See
// KVRTRPT.TXT".
void ShowRunEnd(bool data_found, console::Console& console);

// Deletes KVRT.$$$ and KVRT.$$O where they exist, unless `options.KeepWorkFiles`.
// Throws FatalError when one cannot be deleted.
void RemoveWorkFiles(const RunOptions& options);
// The bytes of the KVRT.$$$ and KVRT.$$O that RemoveWorkFiles would delete.
uint64_t WorkFileBytes(const RunOptions& options);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_RUN_END_H_
