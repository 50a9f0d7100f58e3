// The report's table: the head, one row per statistics record in node order, the totals,
// the bottom line and the list of processed logs; or the short form when the logs held
// no session.
#ifndef KAVRINT_REPORT_REPORT_TABLE_H_
#define KAVRINT_REPORT_REPORT_TABLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "intake/run_options.h"
#include "report/frame_lines.h"
#include "report/report_writer.h"
#include "tally/report_order.h"
#include "tally/stat_record.h"

namespace kavrint {

// The running sums of the table's rows. The minute sums are rounded to a single after
// every addition, in row order.
struct ReportTotals {
  float CurrentMinutes = 0;
  int64_t Periods = 0;  // each row's Periods with its sign
  float TotalMinutes = 0;
  float AverageMinutes = 0;  // set by Finish()

  void Add(const StatRecord& record);
  // AverageMinutes = TotalMinutes / Periods when both are above 0, otherwise 0.
  void Finish();
};

// The statistics a report with data shows: every record, in `order`.
struct ReportData {
  const std::vector<StatRecord>& records;
  const ReportOrder& order;
};

// The four figures of a table line as the report shows them, without the blanks of their
// fields: "1.3", "12", "%345.6", "NaN".
struct ShownFigures {
  std::string current;
  std::string periods;
  std::string total;
  std::string average;
};
ShownFigures RowFigures(const StatRecord& record);
ShownFigures TotalsFigures(const ReportTotals& totals);

// FormatPicture(NumberText(value), picture), the figure of a table column; in the usual
// magnitudes made without the texts.
std::string FigureText(float value, std::string_view picture);
std::string FigureText(int64_t value, std::string_view picture);
// The same into the picture.size() bytes at `out`.
void PutFigure(float value, std::string_view picture, char* out);
void PutFigure(int64_t value, std::string_view picture, char* out);

// One table row of `record` (bars in columns 4 and 75, figures in their pictures).
// REQUIRES: the writer at the start of a line.
void WriteReportRow(const StatRecord& record, const FrameLines& frame, ReportWriter& writer);

// The seven head lines of the table.
void WriteTableHead(const FrameLines& frame, ReportWriter& writer);

// After the head: the rows of `records` in `order` (record numbers from 1), the
// separator, the totals row, the bottom line, and with more than one log the
// "Processed logs:" block with every entry 0 to logs.LastLogIndex.
// REQUIRES: every entry of `order` is a record number of `records`.
ReportTotals WriteTableBody(const std::vector<StatRecord>& records, const ReportOrder& order,
                            const FrameLines& frame, const LogList& logs, ReportWriter& writer);

// After the head, when the logs held no session: the no-data row and the bottom line.
void WriteNoDataBody(const FrameLines& frame, ReportWriter& writer);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_REPORT_TABLE_H_
