// The end of a processing run: the report file, the closing messages, the temp files.
#ifndef KAVRINT_REPORT_RUN_END_H_
#define KAVRINT_REPORT_RUN_END_H_

#include <vector>

#include "console/console.h"
#include "intake/run_options.h"
#include "report/report_header.h"
#include "tally/report_order.h"
#include "tally/stat_record.h"

namespace kavrint {

inline constexpr char kReportFileName[] = "KVRTRPT.TXT";

// The statistics a report with data shows: every record, in `order`.
struct ReportData {
  const std::vector<StatRecord>& records;
  const ReportOrder& order;
};

// Writes KVRTRPT.TXT in the current directory: the header of `facts`, the table head,
// and with `data` the table of every record with totals (and the list of processed logs
// when more than one was listed), without it the no-data table. Then the closing lines on
// the screen. `plain_box_chars`: the frame in ASCII (-NHA). Throws FatalError when the
// file cannot be written.
void WriteRunReport(const ReportFacts& facts, bool plain_box_chars, const ReportData* data,
                    console::Console& console);

// Deletes KVRT.$$$ and KVRT.$$O where they exist, unless `options.KeepWorkFiles`.
// Throws FatalError when one cannot be deleted.
void RemoveWorkFiles(const RunOptions& options);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_RUN_END_H_
