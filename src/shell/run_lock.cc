#include "shell/run_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "base/error.h"
#include "base/kept_file.h"

namespace kavrint {
namespace {

constexpr unsigned kDefaultWaitSeconds = 15 * 60;

void OnAlarm(int) {}  // only to end the wait with EINTR

[[noreturn]] void Refuse(std::string_view why) {
  throw FatalError(std::string("cannot open file ") + kLockFileName + ": " + std::string(why));
}

// The lock file, opened or created as the running user's own.
int OpenLockFile() {
  const int fd = open(kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP) Refuse("is a symbolic link");
    ThrowFileError("cannot open", kLockFileName);
  }
  struct stat st;
  std::string why;
  if (fstat(fd, &st) != 0) {
    why = ErrorText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (st.st_uid != geteuid()) {
    why = "owned by " + OwnerText(st.st_uid) + " (remove it if no run is under way)";
  } else if (st.st_nlink > 1) {
    why = "has " + std::to_string(st.st_nlink) + " links";
  } else if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
    why = ErrorText(errno);
  }
  if (!why.empty()) {
    close(fd);
    Refuse(why);
  }
  return fd;
}

}  // namespace

unsigned LockWaitSeconds() {
  const char* text = std::getenv("KAVRINT_LOCK_WAIT");
  if (text == nullptr) return kDefaultWaitSeconds;
  unsigned seconds = 0;
  const std::string_view view(text);
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), seconds);
  if (ec != std::errc() || end != view.data() + view.size()) return kDefaultWaitSeconds;
  return seconds;
}

// Whether the lock file open at `fd` is still the one at its name: a run that ends
// removes it, and a lock taken on a removed file locks nothing.
static bool StillAtItsName(int fd) {
  struct stat open_file;
  struct stat named;
  return fstat(fd, &open_file) == 0 && lstat(kLockFileName, &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

RunLock::RunLock(const std::function<void()>& on_wait, bool wait_limited) {
  for (;;) {
    fd_ = OpenLockFile();
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        int err = errno;
        close(fd_);
        ThrowFileError("cannot lock", kLockFileName, err);
      }
      if (!waited_) on_wait();
      waited_ = true;
      try {
        Wait(wait_limited);
      } catch (...) {
        close(fd_);
        throw;
      }
    }
    if (StillAtItsName(fd_)) return;
    close(fd_);  // removed by the run that held it: the next file is taken
  }
}

void RunLock::Wait(bool wait_limited) {
  const unsigned limit = LockWaitSeconds();
  const time_t deadline = time(nullptr) + static_cast<time_t>(limit);
  struct sigaction alarm_action {};
  struct sigaction old_action {};
  if (wait_limited) {
    // No SA_RESTART: the alarm ends the blocked flock with EINTR.
    alarm_action.sa_handler = OnAlarm;
    sigemptyset(&alarm_action.sa_mask);
    sigaction(SIGALRM, &alarm_action, &old_action);
  }
  for (;;) {
    if (wait_limited) {
      const time_t now = time(nullptr);
      if (now >= deadline) break;
      alarm(static_cast<unsigned>(deadline - now));
    }
    const int locked = flock(fd_, LOCK_EX);
    const int err = errno;
    if (wait_limited) alarm(0);
    if (locked == 0) {
      if (wait_limited) sigaction(SIGALRM, &old_action, nullptr);
      return;
    }
    if (err != EINTR) {
      if (wait_limited) sigaction(SIGALRM, &old_action, nullptr);
      ThrowFileError("cannot lock", kLockFileName, err);
    }
  }
  sigaction(SIGALRM, &old_action, nullptr);
  throw FatalError("another Kavrint run in this directory held " + std::string(kLockFileName) +
                   " for " + std::to_string(limit) + " seconds; gave up waiting");
}

std::function<void()> ShowWaitingForLock(console::Console& console) {
  return [&console] {
    console.screen().WriteLine("Waiting for another Kavrint run in this directory to finish...");
    console.Refresh(true);
  };
}

RunLock::~RunLock() {
  if (fd_ < 0) return;
  // Removed while it is still locked, so that the directory keeps no file of ours; a
  // run waiting on it then takes the next one.
  if (StillAtItsName(fd_)) unlink(kLockFileName);
  close(fd_);
}

}  // namespace kavrint
