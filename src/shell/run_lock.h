// One run at a time per directory: a processing run, the deletion screen and packing
// all work on the same fixed file names in the current directory (the statistics file,
// the temp files, the report), so a second start waits for the first.
#ifndef KAVRINT_SHELL_RUN_LOCK_H_
#define KAVRINT_SHELL_RUN_LOCK_H_

#include <functional>

#include "console/console.h"

namespace kavrint {

// An exclusive advisory lock (flock) on the current directory, held until destruction
// or process end. The lock is on the directory rather than on KVRTSTAT.DAT because that
// file is replaced by rename: a lock on it would stay with the old file, and a second
// run would open the new one unhindered.
class RunLock {
 public:
  // Takes the lock; when another process holds it, calls `on_wait` once and then waits
  // for it. Throws FatalError when the directory cannot be opened or locked.
  explicit RunLock(const std::function<void()>& on_wait);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Whether another process held the lock first.
  bool waited() const { return waited_; }

 private:
  int fd_ = -1;
  bool waited_ = false;
};

// The wait of the program's roads: a line on the screen, shown at once, while another
// run holds the lock. (The road clears the screen when the lock is finally its own.)
std::function<void()> ShowWaitingForLock(console::Console& console);

}  // namespace kavrint

#endif  // KAVRINT_SHELL_RUN_LOCK_H_
