// The movable end of a stretch of a log that one thread reads: a thread that has read
// its own stretches takes the unread back half of a slower one, so that all end together.
#ifndef KAVRINT_INTAKE_STRETCH_END_H_
#define KAVRINT_INTAKE_STRETCH_END_H_

#include <cstdint>
#include <mutex>

namespace kavrint {

class StretchEnd {
 public:
  StretchEnd() = default;
  StretchEnd(const StretchEnd&) = delete;
  StretchEnd& operator=(const StretchEnd&) = delete;

  // The stretch [begin, end), before its reader starts.
  void Start(uint64_t begin, uint64_t end);

  // For the reader, before each read of up to `want` bytes at `offset`: the end it may
  // read to. What it may read from then on stays its own.
  uint64_t Grant(uint64_t offset, uint64_t want);

  // Bytes between the reader's grant and the end.
  uint64_t Unread() const;

  // Takes the back half of the unread bytes of `fd`'s stretch, when at least `least` are
  // unread: the end moves back to just after the first line feed at or after their
  // middle, and [*begin, *end) is the part taken, whole lines. False, with nothing
  // moved, when fewer are unread or no line feed stands there.
  bool SplitRest(int fd, uint64_t least, uint64_t* begin, uint64_t* end);

 private:
  mutable std::mutex mutex_;
  uint64_t end_ = 0;
  uint64_t granted_ = 0;  // the reader may read up to here
};

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_STRETCH_END_H_
