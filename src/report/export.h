// The statistics file's figures for spreadsheets and scripts: CSV (RFC 4180) or JSON on
// standard output, one row or object per record, in record order.
//
// Columns and keys: node, current_minutes, periods, total_minutes, average_minutes,
// marked_for_deletion. The node is UTF-8 (from code page 437) without trailing blanks;
// each figure is the shortest text that reads back to the same single.
#ifndef KAVRINT_REPORT_EXPORT_H_
#define KAVRINT_REPORT_EXPORT_H_

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tally/stat_record.h"

namespace kavrint {

enum class ExportFormat { kCsv, kJson };

// The Node as UTF-8, each byte as the glyph a PC shows for it, trailing blanks removed (a
// zero byte shows as a blank and counts as one).
std::string ExportNodeText(const StatRecord& record);

// The shortest decimal text that reads back to exactly `value`: "1.3", "0", "-0",
// "1e+30". NaN and the infinities have no number form: "NaN", "Inf" and "-Inf" in CSV,
// null in JSON.
std::string ExportFigure(float value, ExportFormat format);

// True when the Node is exactly the deletion mark ("9:999/9" and 8 blanks).
bool MarkedForDeletion(const StatRecord& record);

// The export text in pieces, so a large file can be written as it is composed. CSV: the
// header row, then one row per record, every line ended by CR LF. JSON: "[", one object
// per line (`index` from 0 puts the commas), "]" and LF; no records give "[]" and LF.
std::string ExportHead(ExportFormat format);
// The same head for a table of other columns, named by `names` (the history's -NODES).
std::string ExportHead(ExportFormat format, std::span<const std::string_view> names);
void AppendExportRecord(const StatRecord& record, ExportFormat format, size_t index,
                        std::string* out);
std::string ExportFoot(ExportFormat format, size_t count);

// A CSV field as RFC 4180 writes it: in quotes, its quotes doubled, when it holds a
// comma, a quote or a line break.
void AppendCsvField(std::string_view text, std::string* out);
// A JSON string of UTF-8 `text`: quotes, backslashes and control characters escaped.
void AppendJsonString(std::string_view text, std::string* out);
// Writes `*pending` to `fd` and clears it; false once the reader of a pipe has gone.
// Throws FatalError ("cannot write standard output: ...") for any other error.
bool WriteExportOut(int fd, std::string* pending);

// The whole export of `records`.
std::string ComposeExport(const std::vector<StatRecord>& records, ExportFormat format);

// The export road, in the current directory: reads KVRTSTAT.DAT (bytes after the last
// whole record belong to no record) and writes its export to `out_fd`; no file changes.
// Returns 0. A missing statistics file gives the empty table, one line on `errors` and
// 1. When `out_fd` is a pipe whose reader has gone (EPIPE) the output just stops: 0.
// Throws FatalError when the file cannot be read or `out_fd` cannot be written.
// REQUIRES: SIGPIPE is ignored.
int ExportStatistics(ExportFormat format, int out_fd, std::FILE* errors);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_EXPORT_H_
