// Child processes that a test kills at a moment of its choosing: the built program, or a
// piece of this process's own code run in a fork.
#ifndef KAVRINT_TESTS_SUPPORT_CHILD_H_
#define KAVRINT_TESTS_SUPPORT_CHILD_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kavrint::testing {

// Starts `binary` with `args` in `cwd`, with standard input, output and error on
// /dev/null. Returns its process id.
pid_t StartProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& cwd);

// Runs `body` in a forked child in `cwd`; the child ends with exit code 0 when `body`
// returns and 1 when it throws. Only for bodies that use no threads of the parent.
pid_t StartInFork(const std::string& cwd, const std::function<void()>& body);

// Waits for the child: its exit code, or 128 + the signal that ended it.
int WaitChild(pid_t pid);

// Sends SIGKILL to `pid` after `delay` (at once when it is zero) and waits for it.
// Returns what WaitChild gives.
int KillAfter(pid_t pid, std::chrono::nanoseconds delay);

// The seconds a child takes from start to end, for spreading kill moments over a run.
std::chrono::nanoseconds TimeChild(const std::function<pid_t()>& start);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_CHILD_H_
