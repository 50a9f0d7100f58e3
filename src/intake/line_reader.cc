#include "intake/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "base/byte_search.h"
#include "intake/log_source.h"
#include "intake/stretch_end.h"

namespace kavrint {
namespace {

constexpr char kEndOfFileByte = 26;

using bytes::IsLineEnd;

// Drops the zero bytes of [begin, end) and cuts it at its first byte 26; returns the new
// end and sets `*eof` when a byte 26 was found.
char* CleanFresh(char* begin, char* end, bool* eof) {
  char* special = begin + (bytes::FindZeroOr26(begin, static_cast<size_t>(end - begin)) - begin);
  if (special == end) return end;
  char* out = special;
  for (char* in = special; in < end; ++in) {
    if (*in == kEndOfFileByte) {
      *eof = true;
      return out;
    }
    if (*in != 0) *out++ = *in;
  }
  return out;
}

}  // namespace

LogReader::LogReader(int fd, std::string name, size_t block_size)
    : fd_(fd), name_(std::move(name)), buffer_(block_size == 0 ? 1 : block_size) {}

LogReader::LogReader(LogSource& source, std::string name, size_t block_size)
    : LogReader(-1, std::move(name), block_size) {
  source_ = &source;
}

LogReader::LogReader(int fd, std::string name, size_t block_size, uint64_t begin, uint64_t end)
    : LogReader(fd, std::move(name), block_size) {
  ranged_ = true;
  offset_ = begin;
  whole_end_ = begin;
  end_ = end;
}

void LogReader::StartAt(uint64_t offset, bool whole_lines_only) {
  if (!ranged_) {
    offset_ = offset;
    whole_end_ = offset;
  }
  whole_lines_only_ = whole_lines_only;
}

uint64_t LogReader::end_offset() const {
  if (eof_byte_) return eof_byte_offset_;
  return tail_handed_out_ ? offset_ : whole_end_;
}

bool LogReader::ends_mid_line() const { return !eof_byte_ && tail_handed_out_; }

void LogReader::NoteRawBlock(const char* fresh, size_t n) {
  // Zero bytes are dropped and a byte 26 cuts the data, but neither is a line end, so the
  // last line end before the cut stands at the same place in the raw bytes.
  const char* cut = static_cast<const char*>(std::memchr(fresh, kEndOfFileByte, n));
  const char* end = cut != nullptr ? cut : fresh + n;
  const char* after = bytes::FindAfterLastLineEnd(fresh, end);
  if (after != fresh) whole_end_ = offset_ + static_cast<uint64_t>(after - fresh);
  if (cut != nullptr) eof_byte_offset_ = offset_ + static_cast<uint64_t>(cut - fresh);
}

bool LogReader::TakeTail(std::string_view* chunk) {
  if (carry_end_ == carry_begin_) return false;
  // A line that a byte 26 ends is whole; one that the end of the file ends may still be
  // under way.
  if (whole_lines_only_ && !eof_byte_) {
    carry_begin_ = carry_end_ = 0;
    return false;
  }
  if (!eof_byte_) tail_handed_out_ = true;
  const char* from = buffer_.data() + carry_begin_;
  bytes::SurveyBytes(from, carry_end_ - carry_begin_, &survey_);
  HandOut(from, buffer_.data() + carry_end_, chunk);
  carry_begin_ = carry_end_ = 0;
  return true;
}

bool LogReader::Next(std::string_view* chunk) {
  for (;;) {
    if (at_end_) return TakeTail(chunk);
    // The unfinished line moves to the front; a buffer full of it grows.
    size_t carried = carry_end_ - carry_begin_;
    if (carry_begin_ > 0 && carried > 0) {
      std::memmove(buffer_.data(), buffer_.data() + carry_begin_, carried);
    }
    carry_begin_ = 0;
    carry_end_ = carried;
    if (carried == buffer_.size()) buffer_.resize(buffer_.size() * 2);

    char* base = buffer_.data();
    size_t room = buffer_.size() - carried;
    if (moving_end_ != nullptr) end_ = moving_end_->Grant(offset_, room);
    if (ranged_ && room > end_ - offset_) room = static_cast<size_t>(end_ - offset_);
    ssize_t n = 0;
    if (room > 0 && source_ != nullptr) {
      n = static_cast<ssize_t>(source_->Read(base + carried, room));
    } else if (room > 0) {
      n = ranged_ ? pread(fd_, base + carried, room, static_cast<off_t>(offset_))
                  : read(fd_, base + carried, room);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("cannot read", name_);
    }
    if (n == 0) {
      at_end_ = true;
      if (ranged_ && offset_ < end_) cut_short_ = true;
      continue;
    }
    char* fresh = base + carried;
    char* end = TakeFresh(fresh, static_cast<size_t>(n));
    carry_end_ = static_cast<size_t>(end - base);

    // The chunk ends after the last line end of the data; the carried part has none.
    char* last = fresh + (bytes::FindAfterLastLineEnd(fresh, end) - fresh);
    if (last == fresh || base + carry_begin_ >= last) continue;
    HandOut(base + carry_begin_, last, chunk);
    carry_begin_ = static_cast<size_t>(last - base);
    if (last == end && last[-1] == '\r' && !at_end_) pending_cr_ = true;
    return true;
  }
}

char* LogReader::TakeFresh(char* fresh, size_t n) {
  char* base = buffer_.data();
  char* end = fresh + n;
  // One pass over the bytes from the chunk's start on (the carried line, which is clean
  // already, and the fresh bytes): with no zero byte or 26 among them they stand as they
  // are, and the survey holds for the chunk. A CR that ended the last chunk has nothing
  // carried after it, and its LF is left out.
  const size_t skip = pending_cr_ && *fresh == '\n' ? 1 : 0;
  char* from = base + carry_begin_ + skip;
  bytes::SurveyBytes(from, static_cast<size_t>(end - from), &survey_);
  if (survey_.special == static_cast<size_t>(end - from)) {
    const char* after = bytes::FindAfterLastLineEnd(fresh, end);
    if (after != fresh) whole_end_ = offset_ + static_cast<uint64_t>(after - fresh);
    offset_ += n;
    pending_cr_ = false;
    carry_begin_ += skip;
    return end;
  }
  // Zero bytes to drop or a byte 26: cleaned, then surveyed again.
  NoteRawBlock(fresh, n);
  offset_ += n;
  end = CleanFresh(fresh, end, &at_end_);
  if (at_end_) eof_byte_ = true;
  if (pending_cr_ && fresh < end) {
    // Only set after a chunk that took all the data, so nothing is carried here.
    pending_cr_ = false;
    if (*fresh == '\n') ++carry_begin_;
  }
  from = base + carry_begin_;
  if (from < end) bytes::SurveyBytes(from, static_cast<size_t>(end - from), &survey_);
  return end;
}

void LogReader::HandOut(const char* from, const char* last, std::string_view* chunk) {
  *chunk = std::string_view(from, static_cast<size_t>(last - from));
  chunk_lines_ = survey_.line_ends + (IsLineEnd(last[-1]) ? 0 : 1);
}

uint64_t CountLines(std::string_view chunk) {
  if (chunk.empty()) return 0;
  return bytes::CountLineEnds(chunk.data(), chunk.size()) + (IsLineEnd(chunk.back()) ? 0 : 1);
}

std::vector<std::string> SplitLines(std::string_view chunk) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < chunk.size(); ++i) {
    if (!IsLineEnd(chunk[i])) continue;
    lines.emplace_back(chunk.substr(start, i - start));
    if (chunk[i] == '\r' && i + 1 < chunk.size() && chunk[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < chunk.size()) lines.emplace_back(chunk.substr(start));
  return lines;
}

}  // namespace kavrint
