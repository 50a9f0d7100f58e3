// Composing the report's lines: write a text, write blanks, advance to a column, end the
// line (CR LF), into a sink that is a file or a string.
#ifndef KAVRINT_REPORT_REPORT_WRITER_H_
#define KAVRINT_REPORT_REPORT_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_commit.h"

namespace kavrint {

// Where report bytes go.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void Append(std::string_view bytes) = 0;
  // Room for `bytes` bytes from here on, filled by FillRoom, from several threads at once
  // and in any order; none where the sink cannot (then everything is appended).
  virtual std::optional<uint64_t> ReserveRoom(uint64_t) { return std::nullopt; }
  // `bytes` at `at`, inside room reserved. Throws FatalError when they cannot be written.
  virtual void FillRoom(uint64_t, std::string_view) {}
};

// Collects the bytes in a string (tests, and anything that wants the text).
class StringSink : public ReportSink {
 public:
  void Append(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const { return text_; }
  // Empties the text, keeping its room (`bytes` at least) for what comes next.
  void Clear(size_t bytes = 0) {
    text_.clear();
    text_.reserve(bytes);
  }

 private:
  std::string text_;
};

// Writes to a file created (or emptied) in the constructor. Bytes are buffered; Close()
// writes out the rest and closes the file. Throws FatalError naming `shown_name` when
// the file cannot be created or written (a file without any write permission bit counts
// as read-only). Whatever was written before a failure stays in the file.
class FileSink : public ReportSink {
 public:
  FileSink(const std::string& path, std::string_view shown_name);
  ~FileSink() override;  // closes without reporting; call Close() to learn of failures
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void Append(std::string_view bytes) override;
  void Close();

 private:
  void Flush();
  int fd_;
  std::string shown_name_;
  std::string buffer_;
};

// Writes into a staged file of a commit (the report is renamed into place only when the
// whole run's files are written). Bytes are buffered; Flush() writes out the rest.
// Throws FatalError as StagedFile::Write does.
class StagedSink : public ReportSink {
 public:
  explicit StagedSink(StagedFile& file) : file_(file) {}
  void Append(std::string_view bytes) override;
  std::optional<uint64_t> ReserveRoom(uint64_t bytes) override;
  void FillRoom(uint64_t at, std::string_view bytes) override;
  void Flush();

 private:
  StagedFile& file_;
  std::string buffer_;
};

// Tracks the column (from 1) where the next character goes.
class ReportWriter {
 public:
  explicit ReportWriter(ReportSink& sink) : sink_(sink) {}

  // The text's characters from the current column on.
  void Text(std::string_view text);
  void Blanks(int n);
  // n below 1 counts as 1. Past column n already, the line is ended first; then blanks
  // up to column n.
  void AdvanceTo(int n);
  void EndLine();
  // Whole lines composed elsewhere, each ended. REQUIRES: at the start of a line.
  void Lines(std::string_view lines);
  // Room for `bytes` bytes of whole lines, filled by FillLines (see ReportSink), or none.
  // REQUIRES: at the start of a line.
  std::optional<uint64_t> ReserveLines(uint64_t bytes) { return sink_.ReserveRoom(bytes); }
  void FillLines(uint64_t at, std::string_view lines) { sink_.FillRoom(at, lines); }
  // A text starting at column 40 - (length div 2), then the end of the line.
  void CentredLine(std::string_view text);

  int column() const { return column_; }

 private:
  ReportSink& sink_;
  int column_ = 1;
};

}  // namespace kavrint

#endif  // KAVRINT_REPORT_REPORT_WRITER_H_
