#include "base/range_writer.h"

#include <algorithm>
#include <cstring>

#include "base/write_all.h"

namespace kavrint {

RangeWriter::RangeWriter(int fd, uint64_t offset) : fd_(fd) {
  // Up to a whole kSize, a line past it and the room asked for.
  buffer_.reset(new char[kSize + 2 * kMostRoom]);
  GoTo(offset);
}

void RangeWriter::Write(size_t n) {
  if (error_ == 0) {
    error_ = WriteAll(fd_, std::string_view(buffer_.get(), n), static_cast<off_t>(offset_));
  }
  offset_ += n;
}

void RangeWriter::Spill() {
  // The room asked for before each line reached no further than limit_, so the buffer
  // ends past the multiple of kSize by at most kMostRoom bytes.
  const uint64_t boundary = limit_ - kMostRoom;
  const size_t before = static_cast<size_t>(std::min(boundary, offset_ + used_) - offset_);
  Write(before);
  used_ -= before;
  std::memmove(buffer_.get(), buffer_.get() + before, used_);
  GoTo(offset_);
}

void RangeWriter::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const uint64_t boundary = limit_ - kMostRoom;
    if (offset_ + used_ >= boundary) {
      Spill();
      continue;
    }
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(boundary - (offset_ + used_), bytes.size()));
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void RangeWriter::Flush() {
  if (used_ > 0) Write(used_);
  used_ = 0;
  GoTo(offset_);
}

}  // namespace kavrint
