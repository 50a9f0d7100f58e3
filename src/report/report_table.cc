#include "report/report_table.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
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
  return {WithoutBlanks(FigureText(current, kMinutesPicture)), WithoutBlanks(periods_field),
          WithoutBlanks(FigureText(total, kTotalPicture)),
          WithoutBlanks(FigureText(average, kMinutesPicture))};
}

}  // namespace

ShownFigures RowFigures(const StatRecord& record) {
  return Shown(record.CurrentMinutes, FigureText(int64_t{record.Periods}, kPeriodsPicture),
               record.TotalMinutes, record.AverageMinutes);
}

ShownFigures TotalsFigures(const ReportTotals& totals) {
  return Shown(totals.CurrentMinutes, FigureText(totals.Periods, kPeriodsTotalPicture),
               totals.TotalMinutes, totals.AverageMinutes);
}

namespace {

constexpr uint64_t kPowersOfTen[] = {1,           10,           100,          1000,      10000,
                                     100000,      1000000,      10000000,     100000000, 1000000000,
                                     10000000000, 100000000000, 1000000000000};

// A number of whole units of the picture's last place, its sign, in the picture's
// picture.size() bytes at `out`: the digits with at least one before the point,
// right-aligned, or "%" and the last digits where they do not fit.
void PutPictured(uint64_t units, bool negative, std::string_view picture, char* out) {
  const size_t dot = picture.find('.');
  const size_t decimals = dot == std::string_view::npos ? 0 : picture.size() - dot - 1;
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  while (static_cast<size_t>(end - p) < decimals + 1) *--p = '0';
  char body[32];
  size_t length = 0;
  if (negative) body[length++] = '-';
  const size_t whole = static_cast<size_t>(end - p) - decimals;
  for (size_t k = 0; k < whole; ++k) body[length++] = p[k];
  if (decimals > 0) {
    body[length++] = '.';
    for (size_t k = 0; k < decimals; ++k) body[length++] = p[whole + k];
  }
  const size_t width = picture.size();
  if (width == 0) return;
  if (length <= width) {
    for (size_t k = 0; k < width - length; ++k) out[k] = ' ';
    for (size_t k = 0; k < length; ++k) out[width - length + k] = body[k];
    return;
  }
  out[0] = '%';
  for (size_t k = 1; k < width; ++k) out[k] = body[length - width + k];
}

// FormatPicture(NumberText(value), picture) the long way, into `out`.
template <typename Number>
void PutByText(Number value, std::string_view picture, char* out) {
  const std::string text = FormatPicture(NumberText(value), picture);
  std::memcpy(out, text.data(), std::min(text.size(), picture.size()));
}

// Bytes of the widest picture a figure takes here.
constexpr size_t kFigureRoom = 16;

}  // namespace

void PutFigure(float value, std::string_view picture, char* out) {
  const size_t dot = picture.find('.');
  const int decimals =
      dot == std::string_view::npos ? 0 : static_cast<int>(picture.size() - dot - 1);
  uint32_t digits = 0;
  int first = 0;
  // NumberText writes zero, of either sign, as " 0".
  if (value == 0.0f) return PutPictured(0, false, picture, out);
  if (!std::isfinite(value) || !SevenSignificantDigits(std::fabs(value), &digits, &first)) {
    return PutByText(value, picture, out);
  }
  // value = digits x 10^(first - 6): in units of the last place, rounded half up.
  const int shift = first - 6 + decimals;
  uint64_t units = 0;
  if (shift >= 0) {
    if (shift >= static_cast<int>(std::size(kPowersOfTen))) return PutByText(value, picture, out);
    units = digits * kPowersOfTen[shift];
  } else if (-shift < static_cast<int>(std::size(kPowersOfTen))) {
    const uint64_t unit = kPowersOfTen[-shift];
    units = digits / unit + (digits % unit >= unit / 2 && unit > 1 ? 1 : 0);
  }
  PutPictured(units, std::signbit(value), picture, out);
}

void PutFigure(int64_t value, std::string_view picture, char* out) {
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const size_t dot = picture.find('.');
  const size_t decimals = dot == std::string_view::npos ? 0 : picture.size() - dot - 1;
  if (decimals >= std::size(kPowersOfTen) || magnitude > UINT64_MAX / kPowersOfTen[decimals]) {
    return PutByText(value, picture, out);
  }
  PutPictured(magnitude * kPowersOfTen[decimals], value < 0, picture, out);
}

std::string FigureText(float value, std::string_view picture) {
  std::string text(picture.size(), ' ');
  PutFigure(value, picture, text.data());
  return text;
}

std::string FigureText(int64_t value, std::string_view picture) {
  std::string text(picture.size(), ' ');
  PutFigure(value, picture, text.data());
  return text;
}

namespace {

// ReportWriter's rules of columns for one row, into a text of its own that keeps its room
// from row to row: the row goes to the writer whole, in one piece, instead of a call per
// field.
class RowComposer {
 public:
  void Start() {
    row_.clear();
    column_ = 1;
  }
  void Text(std::string_view text) {
    char* out = Grow(text.size());
    for (size_t k = 0; k < text.size(); ++k) out[k] = text[k];
    column_ += static_cast<int>(text.size());
  }
  void Blanks(int n) {
    if (n <= 0) return;
    char* out = Grow(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) out[k] = ' ';
    column_ += n;
  }
  void AdvanceTo(int n) {
    if (n < 1) n = 1;
    if (column_ > n) EndLine();
    Blanks(n - column_);
  }
  void EndLine() {
    char* out = Grow(2);
    out[0] = '\r';
    out[1] = '\n';
    column_ = 1;
  }
  // The row's lines, each ended.
  std::string_view lines() const { return row_; }

 private:
  char* Grow(size_t n) {
    const size_t at = row_.size();
    row_.resize(at + n);
    return row_.data() + at;
  }
  std::string row_;
  int column_ = 1;
};

}  // namespace

void WriteTableHead(const FrameLines& frame, ReportWriter& writer) {
  for (size_t line = 1; line <= 7; ++line) FrameLine(frame, line, writer);
}

namespace {

// The columns of a table line: the Node, the four figures, the closing bar.
constexpr int kNodeColumn = 6;
constexpr int kCurrentColumn = 27;
constexpr int kPeriodsColumn = 39;
constexpr int kTotalsPeriodsColumn = 37;
constexpr int kTotalColumn = 48;
constexpr int kAverageColumn = 66;
constexpr int kBarColumn = 75;

// The four figures of a table line from column 27 on, and its closing bar. The periods
// field of the totals is wider and starts further left; both end in column 42.
struct LineFigures {
  float current;
  float total;
  float average;
};
template <typename Writer>
void WriteFigures(const LineFigures& figures, std::string_view periods_field, int periods_column,
                  const FrameLines& frame, Writer& writer) {
  const auto [current, total, average] = figures;
  char figure[kFigureRoom];
  writer.AdvanceTo(kCurrentColumn);
  PutFigure(current, kMinutesPicture, figure);
  writer.Text(std::string_view(figure, std::size(kMinutesPicture) - 1));
  writer.AdvanceTo(periods_column);
  writer.Text(periods_field);
  writer.AdvanceTo(kTotalColumn);
  PutFigure(total, kTotalPicture, figure);
  writer.Text(std::string_view(figure, std::size(kTotalPicture) - 1));
  writer.AdvanceTo(kAverageColumn);
  PutFigure(average, kMinutesPicture, figure);
  writer.Text(std::string_view(figure, std::size(kMinutesPicture) - 1));
  writer.AdvanceTo(kBarColumn);
  writer.Text(Bar(frame));
  writer.EndLine();
}

// A table row of `record` composed in `row`.
void ComposeRow(const StatRecord& record, const FrameLines& frame, RowComposer& row) {
  row.Start();
  row.Blanks(3);
  row.Text(Bar(frame));
  row.Blanks(1);
  row.Text(record.NodeText());
  char periods[kFigureRoom];
  PutFigure(int64_t{record.Periods}, kPeriodsPicture, periods);
  WriteFigures({record.CurrentMinutes, record.TotalMinutes, record.AverageMinutes},
               std::string_view(periods, std::size(kPeriodsPicture) - 1), kPeriodsColumn, frame,
               row);
}

// The table row of a frame whose bar is one byte (both frames): every field has its fixed
// place, so a row is the blanks and bars made once with the record's Node and figures
// put in their places, the same bytes as ComposeRow's.
class FixedRow {
 public:
  static constexpr size_t kBytes = kBarColumn + 2;  // the bar, then CR LF

  explicit FixedRow(const FrameLines& frame) {
    RowComposer row;
    ComposeRow(StatRecord(), frame, row);
    usable_ = Bar(frame).size() == 1 && row.lines().size() == kBytes;
    if (usable_) std::memcpy(blank_, row.lines().data(), kBytes);
  }
  bool usable() const { return usable_; }
  // The row of `record` into the kBytes bytes at `out`. REQUIRES: usable().
  void Put(const StatRecord& record, char* out) const {
    std::memcpy(out, blank_, kBytes);
    std::memcpy(out + kNodeColumn - 1, record.Node.data(), kNodeSize);
    PutFigure(record.CurrentMinutes, kMinutesPicture, out + kCurrentColumn - 1);
    PutFigure(int64_t{record.Periods}, kPeriodsPicture, out + kPeriodsColumn - 1);
    PutFigure(record.TotalMinutes, kTotalPicture, out + kTotalColumn - 1);
    PutFigure(record.AverageMinutes, kMinutesPicture, out + kAverageColumn - 1);
  }

 private:
  char blank_[kBytes] = {};
  bool usable_ = false;
};

// The rows of `order` from `first` to `end` into `out`, replacing what it held.
// The records stand in the report's order, not the file's: with many, each is a wait for
// memory, so the one this many rows ahead is asked for meanwhile.
constexpr size_t kRecordsAhead = 8;
void PrefetchRecord(const std::vector<StatRecord>& records, const ReportOrder& order, size_t i) {
  if (i < order.size()) __builtin_prefetch(&records[static_cast<size_t>(order[i] - 1)]);
}

void ComposeRows(const ReportData& data, size_t first, size_t end, const FrameLines& frame,
                 const FixedRow& fixed, std::string& out) {
  const std::vector<StatRecord>& records = data.records;
  const ReportOrder& order = data.order;
  auto record = [&](size_t i) -> const StatRecord& {
    return records[static_cast<size_t>(order[i] - 1)];
  };
  if (fixed.usable()) {
    out.resize((end - first) * FixedRow::kBytes);
    for (size_t i = first; i < end; ++i) {
      PrefetchRecord(records, order, i + kRecordsAhead);
      fixed.Put(record(i), &out[(i - first) * FixedRow::kBytes]);
    }
    return;
  }
  out.clear();
  RowComposer row;
  for (size_t i = first; i < end; ++i) {
    ComposeRow(record(i), frame, row);
    out.append(row.lines());
  }
}

}  // namespace

void WriteReportRow(const StatRecord& record, const FrameLines& frame, ReportWriter& writer) {
  RowComposer row;
  ComposeRow(record, frame, row);
  writer.Lines(row.lines());
}

namespace {

// The rows in order, a piece of runs at a time, so that the rows composed and not yet
// written stay few whatever the count of records: while one piece is composed on the
// threads, the calling thread writes the one before and sums its rows (the totals are
// summed in order).
ReportTotals WriteRowsInPieces(const std::vector<StatRecord>& records, const ReportOrder& order,
                               const FrameLines& frame, const FixedRow& fixed, unsigned threads,
                               ReportWriter& writer) {
  constexpr size_t kRowsPerRun = 8192;
  const size_t piece = threads * kRowsPerRun;
  const size_t pieces = (order.size() + piece - 1) / piece;
  std::vector<std::string> runs[2] = {std::vector<std::string>(threads),
                                      std::vector<std::string>(threads)};
  auto run_begin = [&](size_t k, size_t t) {
    const size_t begin = k * piece;
    return begin + (std::min(piece, order.size() - begin)) * t / threads;
  };
  auto compose = [&](size_t k, unsigned t) {
    ComposeRows({records, order}, run_begin(k, t), run_begin(k, t + 1), frame, fixed,
                runs[k % 2][t]);
  };
  ReportTotals totals;
  auto write = [&](size_t k) {
    for (const std::string& run : runs[k % 2]) writer.Lines(run);
    for (size_t i = k * piece; i < std::min(order.size(), (k + 1) * piece); ++i) {
      totals.Add(records[static_cast<size_t>(order[i] - 1)]);
    }
  };
  for (size_t k = 0; k < pieces; ++k) {
    if (k == 0) {
      OnThreads(threads, [&](unsigned t) { compose(0, t); });
    } else {
      OnThreads(threads + 1, [&](unsigned t) { t == 0 ? write(k - 1) : compose(k, t - 1); });
    }
  }
  if (pieces > 0) write(pieces - 1);
  return totals;
}

// The rows of fixed places into the room at `at` of the writer's file: each thread
// composes the rows of a span of the file at a time and writes the span into its place,
// while the calling thread sums the totals in order. The spans begin and end at
// multiples of their size in the file (but the first and the last), so that the file
// takes its pages in whole large pieces: written across pages, a row cut at a span's end
// is composed for both spans.
ReportTotals FillRows(const ReportData& data, const FrameLines& frame, const FixedRow& fixed,
                      uint64_t at, unsigned threads, ReportWriter& writer) {
  const std::vector<StatRecord>& records = data.records;
  const ReportOrder& order = data.order;
  // Large spans, so that the threads take the file's lock less often, but many to a
  // thread, so that they end together: of 2,048 to 8,192 rows, to a multiple of 256 KiB.
  constexpr uint64_t kAlign = uint64_t{1} << 18;
  const uint64_t rows = order.size();
  const uint64_t span_rows = std::clamp<uint64_t>(rows / (threads * 16), 2048, 8192);
  const uint64_t span = (span_rows * FixedRow::kBytes + kAlign - 1) / kAlign * kAlign;
  const uint64_t end = at + rows * FixedRow::kBytes;
  const uint64_t base = at / span * span;
  const size_t spans = static_cast<size_t>((end - base + span - 1) / span);
  std::atomic<size_t> next{0};
  ReportTotals totals;
  OnThreads(threads + 1, [&](unsigned t) {
    if (t == 0) {
      for (size_t i = 0; i < order.size(); ++i) {
        PrefetchRecord(records, order, i + kRecordsAhead);
        totals.Add(records[static_cast<size_t>(order[i] - 1)]);
      }
      return;
    }
    std::string chunk;
    for (size_t k; (k = next.fetch_add(1)) < spans;) {
      const uint64_t from = std::max(at, base + k * span);
      const uint64_t to = std::min(end, base + (k + 1) * span);
      const uint64_t first = (from - at) / FixedRow::kBytes;
      const uint64_t last = (to - at + FixedRow::kBytes - 1) / FixedRow::kBytes;
      ComposeRows(data, static_cast<size_t>(first), static_cast<size_t>(last), frame, fixed, chunk);
      const size_t skip = static_cast<size_t>(from - (at + first * FixedRow::kBytes));
      writer.FillLines(from, std::string_view(chunk).substr(skip, static_cast<size_t>(to - from)));
    }
  });
  return totals;
}

}  // namespace

ReportTotals WriteTableBody(const std::vector<StatRecord>& records, const ReportOrder& order,
                            const FrameLines& frame, const LogList& logs, ReportWriter& writer) {
  const unsigned threads = RowThreads(order.size());
  const FixedRow fixed(frame);
  std::optional<uint64_t> room;
  if (fixed.usable() && threads > 1) {
    room = writer.ReserveLines(order.size() * FixedRow::kBytes);
  }
  ReportTotals totals = room ? FillRows({records, order}, frame, fixed, *room, threads, writer)
                             : WriteRowsInPieces(records, order, frame, fixed, threads, writer);
  totals.Finish();

  FrameLine(frame, 9, writer);
  writer.Blanks(3);
  writer.Text(Bar(frame));
  writer.Text("   TOTALS");
  WriteFigures({totals.CurrentMinutes, totals.TotalMinutes, totals.AverageMinutes},
               FigureText(totals.Periods, kPeriodsTotalPicture), kTotalsPeriodsColumn, frame,
               writer);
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
