// One run at a time per directory: a processing run, the deletion screen and packing
// all work on the same fixed file names in the current directory (the statistics file,
// the temp files, the report), so a second start waits for the first.
#ifndef KAVRINT_SHELL_RUN_LOCK_H_
#define KAVRINT_SHELL_RUN_LOCK_H_

#include <functional>

#include "console/console.h"

namespace kavrint {

// The lock file of the current directory. It belongs to the user who runs Kavrint there
// (mode 0600, so that no other user can open it and hold its lock), and is never opened
// through a link.
inline constexpr char kLockFileName[] = "KVRT.LCK";

// How long a run in plain mode (cron) waits for the lock: 15 minutes, or the seconds that
// KAVRINT_LOCK_WAIT gives.
unsigned LockWaitSeconds();

// An exclusive advisory lock (flock) on the lock file, held until destruction or process
// end. The lock is on a file of its own rather than on KVRTSTAT.DAT because that file is
// replaced by rename: a lock on it would stay with the old file.
class RunLock {
 public:
  // Takes the lock; when another process holds it, calls `on_wait` once and then waits
  // for it: with `wait_limited`, at most LockWaitSeconds() (then FatalError), else until
  // it comes or a signal ends the process. Throws FatalError when the lock file cannot be
  // opened or locked, is a link, has other links, or belongs to another user.
  RunLock(const std::function<void()>& on_wait, bool wait_limited);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Whether another process held the lock first.
  bool waited() const { return waited_; }

 private:
  void Wait(bool wait_limited);
  int fd_ = -1;
  bool waited_ = false;
};

// The wait of the program's roads: a line on the screen, shown at once, while another
// run holds the lock. (The road clears the screen when the lock is finally its own.)
std::function<void()> ShowWaitingForLock(console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_SHELL_RUN_LOCK_H_
