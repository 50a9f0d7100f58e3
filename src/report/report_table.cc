#include "report/report_table.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "base/parallel.h"
#include "report/picture.h"
#include "tally/number_text.h"

namespace kavrint {
namespace {

static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be done in single precision");

const std::string& Bar(const FrameLines& frame) { return frame[7]; }

void FrameLine(const FrameLines& frame, size_t line, ReportWriter& writer) {
  writer.Blanks(3);
  writer.Text(frame[line - 1]);
  writer.EndLine();
}

}  // namespace

void ReportTotals::Add(const StatRecord& record) {
  float current = CurrentMinutes + record.CurrentMinutes;
  CurrentMinutes = current;
  Periods += record.Periods;
  float total = TotalMinutes + record.TotalMinutes;
  TotalMinutes = total;
}

void ReportTotals::Finish() {
  AverageMinutes =
      TotalMinutes > 0 && Periods > 0 ? TotalMinutes / static_cast<float>(Periods) : 0.0f;
}

namespace {

std::string WithoutBlanks(std::string field) {
  field.erase(0, field.find_first_not_of(' '));
  return field;
}

ShownFigures Shown(float current, const std::string& periods_field, float total, float average) {
  return {WithoutBlanks(FormatPicture(NumberText(current), kMinutesPicture)),
          WithoutBlanks(periods_field),
          WithoutBlanks(FormatPicture(NumberText(total), kTotalPicture)),
          WithoutBlanks(FormatPicture(NumberText(average), kMinutesPicture))};
}

}  // namespace

ShownFigures RowFigures(const StatRecord& record) {
  return Shown(record.CurrentMinutes, FormatPicture(NumberText(record.Periods), kPeriodsPicture),
               record.TotalMinutes, record.AverageMinutes);
}

ShownFigures TotalsFigures(const ReportTotals& totals) {
  return Shown(totals.CurrentMinutes,
               FormatPicture(NumberText(totals.Periods), kPeriodsTotalPicture), totals.TotalMinutes,
               totals.AverageMinutes);
}

void WriteTableHead(const FrameLines& frame, ReportWriter& writer) {
  for (size_t line = 1; line <= 7; ++line) FrameLine(frame, line, writer);
}

namespace {

// The four figures of a table line from column 27 on, and its closing bar. The periods
// field of the totals is wider and starts further left; both end in column 42.
void WriteFigures(float current, const std::string& periods_field, int periods_column, float total,
                  float average, const FrameLines& frame, ReportWriter& writer) {
  writer.AdvanceTo(27);
  writer.Text(FormatPicture(NumberText(current), kMinutesPicture));
  writer.AdvanceTo(periods_column);
  writer.Text(periods_field);
  writer.AdvanceTo(48);
  writer.Text(FormatPicture(NumberText(total), kTotalPicture));
  writer.AdvanceTo(66);
  writer.Text(FormatPicture(NumberText(average), kMinutesPicture));
  writer.AdvanceTo(75);
  writer.Text(Bar(frame));
  writer.EndLine();
}

}  // namespace

void WriteReportRow(const StatRecord& record, const FrameLines& frame, ReportWriter& writer) {
  writer.Blanks(3);
  writer.Text(Bar(frame));
  writer.Blanks(1);
  writer.Text(record.NodeText());
  WriteFigures(record.CurrentMinutes, FormatPicture(NumberText(record.Periods), kPeriodsPicture),
               39, record.TotalMinutes, record.AverageMinutes, frame, writer);
}

ReportTotals WriteTableBody(const std::vector<StatRecord>& records, const ReportOrder& order,
                            const FrameLines& frame, const LogList& logs, ReportWriter& writer) {
  // Every row begins and ends at the start of a line, so runs of rows are composed on
  // threads, then written in order; a piece of runs at a time, so that the rows composed
  // and not yet written stay few whatever the count of records. The totals are summed
  // in order.
  constexpr size_t kRowsPerThread = 300;
  constexpr size_t kRowsPerRun = 8192;
  const unsigned threads = static_cast<unsigned>(
      std::clamp<size_t>(order.size() / kRowsPerThread, 1, UsableProcessors()));
  constexpr size_t kRowBytes = 82;  // a row with its CR LF
  const size_t piece = threads * kRowsPerRun;
  std::vector<StringSink> runs(threads);
  for (size_t begin = 0; begin < order.size(); begin += piece) {
    const size_t rows = std::min(piece, order.size() - begin);
    OnThreads(threads, [&](unsigned t) {
      runs[t].Clear(kRowsPerRun * kRowBytes);
      ReportWriter run(runs[t]);
      for (size_t i = begin + rows * t / threads; i < begin + rows * (t + 1) / threads; ++i) {
        WriteReportRow(records[static_cast<size_t>(order[i] - 1)], frame, run);
      }
    });
    for (const StringSink& run : runs) writer.Lines(run.text());
  }
  ReportTotals totals;
  for (int64_t number : order) totals.Add(records[static_cast<size_t>(number - 1)]);
  totals.Finish();

  FrameLine(frame, 9, writer);
  writer.Blanks(3);
  writer.Text(Bar(frame));
  writer.Text("   TOTALS");
  WriteFigures(totals.CurrentMinutes,
               FormatPicture(NumberText(totals.Periods), kPeriodsTotalPicture), 37,
               totals.TotalMinutes, totals.AverageMinutes, frame, writer);
  FrameLine(frame, 10, writer);

  if (logs.LastLogIndex > 0) {
    writer.Blanks(3);
    writer.Text("Processed logs:");
    writer.EndLine();
    for (int i = 0; i <= logs.LastLogIndex; ++i) {
      writer.Blanks(3);
      writer.Text(logs.entries[static_cast<size_t>(i)]);
      writer.EndLine();
    }
  }
  return totals;
}

void WriteNoDataBody(const FrameLines& frame, ReportWriter& writer) {
  writer.Blanks(3);
  writer.Text(Bar(frame));
  writer.Text("         No data in the Logfile(s) to process for this report.");
  writer.AdvanceTo(75);
  writer.Text(Bar(frame));
  writer.EndLine();
  FrameLine(frame, 10, writer);
}

}  // namespace kavrint
