#include "base/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavrint {

int WriteAll(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    const ssize_t n = offset < 0 ? write(fd, data.data(), data.size())
                                 : pwrite(fd, data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
    if (offset >= 0) offset += n;
  }
  return 0;
}

int HoldRoomAhead(int fd, uint64_t offset, uint64_t bytes) {
  if (bytes == 0) return 0;
  int err;
  do {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                  static_cast<off_t>(bytes)) == 0) {
      return 0;
    }
    err = errno;
  } while (err == EINTR);
  // Some of the room may be held all the same (a full disk stops the call part way):
  // cutting the file at its own size drops the blocks held past its end. The error that
  // counts is the allocation's; a cut that fails as well leaves those blocks held, past
  // the end where no reader sees them, until the file is cut or removed.
  struct stat st;
  const bool cut = fstat(fd, &st) == 0 && ftruncate(fd, st.st_size) == 0;
  static_cast<void>(cut);
  return err;
}

ssize_t ReadAllAt(int fd, char* out, size_t n, uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace kavrint
