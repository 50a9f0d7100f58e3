// The sorted session lines and the tally written from the scan's grouped lines, on
// threads: the run's keys are cut into ranges of about equal lines by a sample of them;
// each range's groups are gathered from every part and sorted by key, and each key's
// rests sorted, its lines written into the range's place of the session temp file and
// its tally line formed.
#ifndef KAVRINT_TALLY_SORTED_GROUPS_H_
#define KAVRINT_TALLY_SORTED_GROUPS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "intake/session_groups.h"
#include "tally/tally_line.h"

namespace kavrint {

// What the sorted write of grouped lines gives besides the lines.
struct GroupedTally {
  uint64_t sorted_bytes = 0;     // of the sorted lines at the start of the file
  std::vector<TallyNode> nodes;  // one per tally line, in order
  int tally_error = 0;           // the errno of the first write of the tally lines that failed
};

// Writes the sorted session lines of `parts` at the start of `fd`, and forms one tally
// line per key (the key's node, its seconds), written in order from the start of
// `tally_fd` as the ranges of keys are done (when `tally_fd` is below 0 they are formed
// and dropped). Throws FatalError when a write of the session lines fails; a failed
// write of the tally lines is only given back, so that the caller reports it after the
// session file's own failures. REQUIRES: every part ok and finished.
GroupedTally WriteSortedGroups(std::span<const SessionGroups> parts, int fd, int tally_fd);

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

#endif  // KAVRINT_TALLY_SORTED_GROUPS_H_
