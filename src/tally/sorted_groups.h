// The sorted session lines written from the scan's grouped lines: the keys of all parts
// joined and sorted, each key's rests gathered from the parts and sorted, and the lines
// written into their places of the session temp file by several threads.
#ifndef KAVRINT_TALLY_SORTED_GROUPS_H_
#define KAVRINT_TALLY_SORTED_GROUPS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "intake/session_groups.h"

namespace kavrint {

// A node and the seconds of its session lines, in sorted order.
struct NodeSum {
  std::string_view node;
  int64_t seconds;
};

// Writes the sorted session lines of `parts` at the start of `fd` and returns their
// length; gives each key's text (in sorted order) in `key_texts` and its node and seconds
// in `sums` (whose nodes point into `key_texts`). Throws FatalError when a write fails.
// REQUIRES: every part ok and finished.
uint64_t WriteSortedGroups(std::span<const SessionGroups> parts, int fd,
                           std::vector<std::string>* key_texts, std::vector<NodeSum>* sums);

// Writes bytes [offset, ...) of `fd` through a small buffer.
class RangeWriter {
 public:
  RangeWriter(int fd, uint64_t offset);
  // Room for `n` <= 64 bytes at the end of the buffer.
  char* Room(size_t n) {
    if (used_ + n > kSize) Flush();
    return buffer_.get() + used_;
  }
  void Used(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  // Writes what is buffered, then goes on at `offset`.
  void MoveTo(uint64_t offset) {
    Flush();
    offset_ = offset;
  }
  void Flush();
  // The errno of the first write that failed, or 0.
  int error() const { return error_; }

 private:
  static constexpr size_t kSize = size_t{1} << 18;
  int fd_;
  uint64_t offset_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  int error_ = 0;
};

}  // namespace kavrint

#endif  // KAVRINT_TALLY_SORTED_GROUPS_H_
