/*
 * Holds a directory lock through an open descriptor: one attempt without waiting, then a blocking
 * one after the caller's notice.
 */
#include "shell/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace kavrint {

RunLock::RunLock(const std::function<void()>& on_wait) {
  fd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) ThrowFileError("cannot open", "the current directory");
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) {
    // The error number is saved because close may change it; the descriptor is closed here because
    // a throwing constructor runs no destructor.
    int err = errno;
    close(fd_);
    ThrowFileError("cannot lock", "the current directory", err);
  }
  on_wait();
  while (flock(fd_, LOCK_EX) != 0) {
    // A signal can interrupt the wait, which then starts again.
    if (errno == EINTR) continue;
    int err = errno;
    close(fd_);
    ThrowFileError("cannot lock", "the current directory", err);
  }
  waited_ = true;
}

std::function<void()> ShowWaitingForLock(console::Console& console) {
  return [&console] {
    console.screen().WriteLine("Waiting for another Kavrint run in this directory to finish...");
    console.Refresh(true);
  };
}

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace kavrint
