// Child processes for the tests: one fork-and-exec set-up for every way a test starts a
// program (quiet, through pipes, on a terminal, with limits), and children that a test
// kills at a moment of its choosing.
#ifndef KAVRINT_TESTS_SUPPORT_CHILD_H_
#define KAVRINT_TESTS_SUPPORT_CHILD_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kavrint::testing {

// What a child gets between fork and exec.
struct ChildSetup {
  std::string cwd = ".";
  // The descriptors for standard input, output and error; -1 is /dev/null.
  int in = -1;
  int out = -1;
  int err = -1;
  // A terminal's device (a pty's slave): the child starts a session with it as the
  // controlling terminal and as standard input, output and error, over the three above.
  std::string terminal;
  // Variables set in the child's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Runs in the child just before exec (resource limits, signal dispositions).
  std::function<void()> before_exec;
};

// Starts `binary` (looked up in PATH when it has no slash) with `args` as `setup` says.
// Returns its process id, or -1 when fork fails. The child ends with 126 when it cannot
// set itself up and 127 when exec fails.
pid_t StartChild(const std::string& binary, const std::vector<std::string>& args,
                 const ChildSetup& setup);

// Starts `binary` with `args` in `cwd`, with standard input, output and error on
// /dev/null. Returns its process id.
pid_t StartProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& cwd);

// Runs `body` in a forked child in `cwd`; the child ends with exit code 0 when `body`
// returns and 1 when it throws. Only for bodies that use no threads of the parent.
pid_t StartInFork(const std::string& cwd, const std::function<void()>& body);

// Opens the run lock file of directory `dir` and takes its lock, as another run of the
// same user would hold it; the descriptor (close it to let go), or -1.
int HoldRunLock(const std::string& dir);

// Waits for the child: its exit code, or 128 + the signal that ended it.
int WaitChild(pid_t pid);

// Whether the child has ended; it is left to WaitChild to collect.
bool ChildEnded(pid_t pid);

// Sends SIGKILL to `pid` after `delay` (at once when it is zero) and waits for it.
// Returns what WaitChild gives.
int KillAfter(pid_t pid, std::chrono::nanoseconds delay);

// The seconds a child takes from start to end, for spreading kill moments over a run.
std::chrono::nanoseconds TimeChild(const std::function<pid_t()>& start);

// Checks `done` until it is true or `timeout` has passed, `pause` apart; with no pause it
// spins, to catch a moment that lasts only a little. Returns whether `done` became true.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds pause = std::chrono::milliseconds(0));

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_CHILD_H_
