#include "intake/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "shell/fatal.h"

namespace kavrint {
namespace {

constexpr char kEndOfFileByte = 26;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Removes the zero bytes of [begin, end) in place; returns the new end.
char* DropZeroBytes(char* begin, char* end) {
  char* zero = static_cast<char*>(std::memchr(begin, 0, static_cast<size_t>(end - begin)));
  if (zero == nullptr) return end;
  char* out = zero;
  for (char* in = zero + 1; in < end; ++in) {
    if (*in != 0) *out++ = *in;
  }
  return out;
}

// 16 bytes as a vector: the compilers turn the operations on it into SIMD instructions
// where the target has them, and into plain code elsewhere.
// Lanes are signed so that comparisons (which give -1 or 0 per lane) have the same type.
using Bytes16 = signed char __attribute__((vector_size(16)));

Bytes16 Load16(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint64_t SumLanes(Bytes16 v) {
  uint64_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += static_cast<uint64_t>(v[i]);
  return sum;
}

}  // namespace

LogReader::LogReader(int fd, std::string name, size_t block_size)
    : fd_(fd), name_(std::move(name)), buffer_(block_size == 0 ? 1 : block_size) {}

bool LogReader::Next(std::string_view* chunk) {
  for (;;) {
    if (at_end_) {
      if (carry_end_ == carry_begin_) return false;
      *chunk = std::string_view(buffer_.data() + carry_begin_, carry_end_ - carry_begin_);
      carry_begin_ = carry_end_ = 0;
      return true;
    }
    // The unfinished line moves to the front; a buffer full of it grows.
    size_t carried = carry_end_ - carry_begin_;
    if (carry_begin_ > 0 && carried > 0) {
      std::memmove(buffer_.data(), buffer_.data() + carry_begin_, carried);
    }
    carry_begin_ = 0;
    carry_end_ = carried;
    if (carried == buffer_.size()) buffer_.resize(buffer_.size() * 2);

    char* base = buffer_.data();
    ssize_t n = read(fd_, base + carried, buffer_.size() - carried);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("cannot read", name_);
    }
    if (n == 0) {
      at_end_ = true;
      continue;
    }
    char* fresh = base + carried;
    char* end = fresh + n;
    if (char* eof = static_cast<char*>(std::memchr(fresh, kEndOfFileByte, static_cast<size_t>(n)))) {
      end = eof;
      at_end_ = true;
    }
    end = DropZeroBytes(fresh, end);
    if (pending_cr_ && fresh < end) {
      // Only set after a chunk that took all the data, so nothing is carried here.
      pending_cr_ = false;
      if (*fresh == '\n') ++carry_begin_;
    }
    carry_end_ = static_cast<size_t>(end - base);

    // The chunk ends after the last line end of the data; the carried part has none.
    char* last = end;
    while (last > fresh && !IsLineEnd(last[-1])) --last;
    if (last == fresh || base + carry_begin_ >= last) continue;
    *chunk = std::string_view(base + carry_begin_, static_cast<size_t>(last - (base + carry_begin_)));
    carry_begin_ = static_cast<size_t>(last - base);
    if (last == end && last[-1] == '\r' && !at_end_) pending_cr_ = true;
    return true;
  }
}

uint64_t CountLines(std::string_view chunk) {
  const char* p = chunk.data();
  const size_t n = chunk.size();
  if (n == 0) return 0;
  uint64_t breaks = 0;  // CR + LF - CR LF
  size_t i = 0;
  // Lane counters of at most 127 steps each (so they never overflow), then folded.
  while (i + 17 <= n) {
    Bytes16 cr{}, lf{}, crlf{};
    for (int step = 0; step < 127 && i + 17 <= n; ++step, i += 16) {
      Bytes16 v = Load16(p + i);
      Bytes16 next = Load16(p + i + 1);
      Bytes16 is_cr = v == '\r';
      cr -= is_cr;
      lf -= v == '\n';
      crlf -= is_cr & (next == '\n');
    }
    breaks += SumLanes(cr) + SumLanes(lf) - SumLanes(crlf);
  }
  for (; i < n; ++i) {
    if (p[i] == '\n') {
      ++breaks;
    } else if (p[i] == '\r') {
      if (i + 1 < n && p[i + 1] == '\n') ++i;
      ++breaks;
    }
  }
  return breaks + (IsLineEnd(p[n - 1]) ? 0 : 1);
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
