// A file descriptor that closes itself.
#ifndef KAVRINT_BASE_UNIQUE_FD_H_
#define KAVRINT_BASE_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace kavrint {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (errors ignored: use Close where they matter).
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor and tells whether that succeeded (a write error can show only
  // here, on some file systems). REQUIRES: valid().
  bool Close() { return ::close(Release()) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace kavrint

#endif  // KAVRINT_BASE_UNIQUE_FD_H_
