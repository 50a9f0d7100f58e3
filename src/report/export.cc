/*
 * Turns decoded statistics records into CSV or JSON text and writes it to a file descriptor. The
 * text is built as a head, one piece per record and a foot, and the pieces must be appended in
 * that order to form a valid document. ExportStatistics collects them in one pending string that
 * is written out and emptied whenever it grows large, while ComposeExport returns the same text
 * whole.
 */
#include "report/export.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/kept_file.h"
#include "base/write_all.h"
#include "console/cp437.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

// The order is shared with AppendExportRecord: the node comes first, and the other names match its
// array of values one for one.
constexpr std::string_view kNames[] = {"node",          "current_minutes", "periods",
                                       "total_minutes", "average_minutes", "marked_for_deletion"};

// Compared after a whole record is appended, so a write can be somewhat larger than this.
constexpr size_t kFlushSize = 1 << 16;

}  // namespace

// False means the reader has closed the pipe, which ends the export quietly; other write errors
// throw. The pending text is dropped in each case.
bool WriteExportOut(int fd, std::string* pending) {
  const int err = WriteAll(fd, *pending);
  pending->clear();
  if (err == 0) return true;
  if (err == EPIPE) return false;
  throw FatalError("cannot write standard output: " + ErrorText(err));
}

// RFC 4180: a field holding a comma, a quote or a line break goes in quotes, its quotes
// doubled. The glyph table never gives a control character, but the rule costs nothing.
void AppendCsvField(std::string_view text, std::string* out) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out->append(text);
    return;
  }
  out->push_back('"');
  for (char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void AppendJsonString(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (b < 0x20) {
      out->append("\\u00");
      out->push_back(kHex[b >> 4]);
      out->push_back(kHex[b & 0x0F]);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

// Trailing padding is cut before the conversion, while each character is still one byte; leading
// blanks stay.
std::string ExportNodeText(const StatRecord& record) {
  std::string_view node = record.NodeText();
  while (!node.empty() && (node.back() == ' ' || node.back() == '\0')) node.remove_suffix(1);
  return console::Cp437ToUtf8(node);
}

// JSON has no NaN or infinity, so both become null there.
std::string ExportFigure(float value, ExportFormat format) {
  if (std::isnan(value)) return format == ExportFormat::kCsv ? "NaN" : "null";
  if (std::isinf(value)) {
    if (format == ExportFormat::kJson) return "null";
    return value < 0 ? "-Inf" : "Inf";
  }
  char text[32];
  // Without a format, to_chars gives the shortest text that parses back to the value.
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so its end pointer bounds the text.
  return std::string(text, result.ptr);
}

bool MarkedForDeletion(const StatRecord& record) { return record.MarkedForDeletion(); }

std::string ExportHead(ExportFormat format) { return ExportHead(format, kNames); }

std::string ExportHead(ExportFormat format, std::span<const std::string_view> names) {
  if (format == ExportFormat::kJson) return "[";
  std::string head;
  for (std::string_view name : names) {
    if (!head.empty()) head.push_back(',');
    head.append(name);
  }
  return head + "\r\n";
}

void AppendExportRecord(const StatRecord& record, ExportFormat format, size_t index,
                        std::string* out) {
  const std::string node = ExportNodeText(record);
  const std::string values[] = {
      ExportFigure(record.CurrentMinutes, format), std::to_string(record.Periods),
      ExportFigure(record.TotalMinutes, format), ExportFigure(record.AverageMinutes, format),
      MarkedForDeletion(record) ? "true" : "false"};
  if (format == ExportFormat::kCsv) {
    AppendCsvField(node, out);
    for (const std::string& value : values) {
      out->push_back(',');
      out->append(value);
    }
    out->append("\r\n");
    return;
  }
  // The comma goes before each record but the first, so no record needs to know whether it is the
  // last.
  out->append(index == 0 ? "\n  {" : ",\n  {");
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (i > 0) out->append(", ");
    AppendJsonString(kNames[i], out);
    out->append(": ");
    if (i == 0) {
      AppendJsonString(node, out);
    } else {
      // The values leave out the node, hence the shift: name 1, current_minutes, takes value 0.
      out->append(values[i - 1]);
    }
  }
  out->push_back('}');
}

std::string ExportFoot(ExportFormat format, size_t count) {
  if (format == ExportFormat::kCsv) return {};
  // With no records the bracket closes on the head's line, giving "[]".
  return count == 0 ? "]\n" : "\n]\n";
}

std::string ComposeExport(const std::vector<StatRecord>& records, ExportFormat format) {
  std::string text = ExportHead(format);
  for (size_t i = 0; i < records.size(); ++i) AppendExportRecord(records[i], format, i, &text);
  return text + ExportFoot(format, records.size());
}

// A missing statistics file still yields a complete, empty export on the output; only then come
// the message and exit code 1.
int ExportStatistics(ExportFormat format, int out_fd, std::FILE* errors) {
  struct stat st;
  // Only ENOENT counts as missing; after another stat failure the read below is still tried.
  const bool missing = stat(kStatsFileName, &st) != 0 && errno == ENOENT;
  StatsFile file;
  if (!missing) file = DecodeStatsFile(ReadWholeKeptFile(kStatsFileName));

  std::string pending = ExportHead(format);
  bool open = true;
  for (size_t i = 0; open && i < file.records.size(); ++i) {
    AppendExportRecord(file.records[i], format, i, &pending);
    if (pending.size() >= kFlushSize) open = WriteExportOut(out_fd, &pending);
  }
  // Once the reader has gone, the foot is skipped too, and the exit code still depends only on
  // whether the file was there.
  if (open) {
    pending += ExportFoot(format, file.records.size());
    WriteExportOut(out_fd, &pending);
  }
  if (!missing) return 0;
  std::fprintf(errors, "kavrint: cannot open file %s: %s\n", kStatsFileName,
               ErrorText(ENOENT).c_str());
  std::fflush(errors);
  return 1;
}

}  // namespace kavrint
