// A writer of one range of a file at a time, through a buffer whose writes end at
// whole multiples of its size in the file.
#ifndef KAVRINT_BASE_RANGE_WRITER_H_
#define KAVRINT_BASE_RANGE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kavrint {

// Writes bytes [offset, ...) of `fd` through a small buffer. Its writes end at multiples
// of its size in the file, but for the last before a move or a flush: written so, the
// file takes its pages in whole large pieces, where writes that begin and end inside
// pages made it take longer by half.
class RangeWriter {
 public:
  RangeWriter(int fd, uint64_t offset);
  // Room for `n` <= kMostRoom bytes at the end of the buffer.
  char* Room(size_t n) {
    if (offset_ + used_ + n > limit_) Spill();
    return buffer_.get() + used_;
  }
  void Used(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  // `bytes` at the end of the buffer, written as it fills.
  void Append(std::string_view bytes);
  // Writes what is buffered, then goes on at `offset`.
  void MoveTo(uint64_t offset) {
    Flush();
    GoTo(offset);
  }
  void Flush();
  // The errno of the first write that failed, or 0.
  int error() const { return error_; }

  static constexpr size_t kMostRoom = 64;

 private:
  static constexpr size_t kSize = size_t{1} << 18;
  void GoTo(uint64_t offset) {
    offset_ = offset;
    limit_ = (offset / kSize + 1) * kSize + kMostRoom;
  }
  // Writes the bytes before the multiple of kSize that the buffer has passed; keeps the
  // few after it.
  void Spill();
  void Write(size_t n);
  int fd_;
  uint64_t offset_ = 0;  // of the buffer's first byte
  uint64_t limit_ = 0;   // a multiple of kSize, + kMostRoom: no room is given past it
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  int error_ = 0;
};

}  // namespace kavrint

#endif  // KAVRINT_BASE_RANGE_WRITER_H_
