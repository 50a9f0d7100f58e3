/*
 * Composes report lines and passes their bytes to a sink. ReportWriter counts columns as it
 * appends, so AdvanceTo can pad or break the line without seeing earlier text. Both file sinks
 * buffer small pieces until kFlushSize is reached. StagedSink needs a last Flush() from its
 * caller, while FileSink writes its rest in Close() or else in the destructor.
 */
#include "report/report_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/error.h"
#include "base/write_all.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

constexpr size_t kFlushSize = 1 << 16;

}  // namespace

FileSink::FileSink(const std::string& path, std::string_view shown_name) : shown_name_(shown_name) {
  RequireWritableIfExists(path, shown_name);
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) ThrowFileError("cannot create", shown_name_);
}

FileSink::~FileSink() {
  if (fd_ < 0) return;
  // Left early (the error trap): what was composed so far still goes into the file.
  WriteAll(fd_, buffer_);
  close(fd_);
}

void FileSink::Append(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushSize) Flush();
}

void FileSink::Flush() {
  const int err = WriteAll(fd_, buffer_);
  // Emptied before the throw, so that the destructor does not write the same bytes a second time.
  buffer_.clear();
  if (err != 0) ThrowFileError("cannot write", shown_name_, err);
}

void FileSink::Close() {
  if (fd_ < 0) return;
  Flush();
  int fd = fd_;
  // Given up before close(), so that the destructor does not close the descriptor again when this
  // throws.
  fd_ = -1;
  if (close(fd) != 0) ThrowFileError("cannot write", shown_name_);
}

void StagedSink::Append(std::string_view bytes) {
  // Large pieces (runs of rows) go straight to the file, without a copy.
  if (bytes.size() >= kFlushSize) {
    Flush();
    file_.Write(bytes);
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushSize) Flush();
}

std::optional<uint64_t> StagedSink::ReserveRoom(uint64_t bytes) {
  // Buffered bytes come before the room, so they are written before it is reserved.
  Flush();
  return file_.Reserve(bytes);
}

void StagedSink::FillRoom(uint64_t at, std::string_view bytes) {
  if (int err = file_.WriteAt(bytes, at); err != 0) {
    ThrowFileError("cannot write", file_.shown_name(), err);
  }
}

void StagedSink::Flush() {
  if (buffer_.empty()) return;
  std::string data = std::move(buffer_);
  buffer_.clear();
  file_.Write(data);
}

void ReportWriter::Text(std::string_view text) {
  sink_.Append(text);
  column_ += static_cast<int>(text.size());
}

void ReportWriter::Blanks(int n) {
  static constexpr std::string_view kBlanks = "                                ";
  for (int left = n; left > 0; left -= static_cast<int>(kBlanks.size())) {
    sink_.Append(kBlanks.substr(0, std::min<size_t>(static_cast<size_t>(left), kBlanks.size())));
  }
  if (n > 0) column_ += n;
}

void ReportWriter::Lines(std::string_view lines) {
  sink_.Append(lines);
  column_ = 1;
}

void ReportWriter::AdvanceTo(int n) {
  if (n < 1) n = 1;
  // At column 50 with n = 40 the line ends and 39 blanks follow; at column 40 nothing is written.
  if (column_ > n) EndLine();
  Blanks(n - column_);
}

void ReportWriter::EndLine() {
  sink_.Append("\r\n");
  column_ = 1;
}

void ReportWriter::CentredLine(std::string_view text) {
  // Ten characters start at column 35; 80 or more give 0 or less, which AdvanceTo takes as 1.
  AdvanceTo(40 - static_cast<int>(text.size()) / 2);
  Text(text);
  EndLine();
}

}  // namespace kavrint
