#include "intake/stretch_end.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kavrint {

void StretchEnd::Start(uint64_t begin, uint64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  granted_ = begin;
  end_ = end;
}

uint64_t StretchEnd::Grant(uint64_t offset, uint64_t want) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (offset < end_) granted_ = std::max(granted_, offset + std::min(want, end_ - offset));
  return end_;
}

uint64_t StretchEnd::Unread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return end_ > granted_ ? end_ - granted_ : 0;
}

bool StretchEnd::SplitRest(int fd, uint64_t least, uint64_t* begin, uint64_t* end) {
  // A line feed is looked for this far; a log's lines are far shorter.
  constexpr size_t kWindow = 1 << 16;
  std::lock_guard<std::mutex> lock(mutex_);
  if (end_ <= granted_ || end_ - granted_ < least) return false;
  // Read while the reader waits: it cannot be granted the bytes being cut off meanwhile.
  const uint64_t middle = granted_ + (end_ - granted_) / 2;
  std::vector<char> window(static_cast<size_t>(std::min<uint64_t>(kWindow, end_ - middle)));
  ssize_t n;
  do {
    n = pread(fd, window.data(), window.size(), static_cast<off_t>(middle));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  const void* feed = std::memchr(window.data(), '\n', static_cast<size_t>(n));
  if (feed == nullptr) return false;
  const uint64_t cut =
      middle + static_cast<uint64_t>(static_cast<const char*>(feed) - window.data()) + 1;
  if (cut >= end_) return false;
  *begin = cut;
  *end = end_;
  end_ = cut;
  return true;
}

}  // namespace kavrint
