/*
 * Starts child processes for tests and waits for them, polls them or kills them. StartProgram goes
 * through StartChild, which forks, runs SetUpChild and then executes a program; StartInFork shares
 * the set-up but calls a function instead. Each pid has to go once to WaitChild or KillAfter,
 * which collect the child; ChildEnded only looks, so it may be called before that.
 */
#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

namespace kavrint::testing {
namespace {

// In the child: `fd` (or /dev/null for -1) becomes descriptor `target`.
bool Attach(int fd, int target) {
  if (fd < 0) {
    fd = open("/dev/null", O_RDWR);
    if (fd < 0) return false;
    const bool ok = dup2(fd, target) == target;
    // With descriptor `target` closed, open may return that very number, which must then stay
    // open.
    if (fd != target) close(fd);
    return ok;
  }
  return fd == target || dup2(fd, target) == target;
}

// In the child: a new session whose controlling terminal is `device`, on 0, 1 and 2.
bool AttachTerminal(const std::string& device) {
  if (setsid() < 0) return false;
  const int fd = open(device.c_str(), O_RDWR);
  if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) return false;
  for (int target = 0; target <= 2; ++target) {
    if (dup2(fd, target) != target) return false;
  }
  if (fd > 2) close(fd);
  return true;
}

// Everything between fork and exec; false when the child cannot be set up.
bool SetUpChild(const ChildSetup& setup) {
  if (!setup.terminal.empty()) {
    if (!AttachTerminal(setup.terminal)) return false;
  } else {
    // Descriptors 0..2 that are also sources are moved out of the way first.
    int in = setup.in, out = setup.out, err = setup.err;
    for (int* fd : {&in, &out, &err}) {
      // With out = 2 and err = 1, attaching out first would overwrite descriptor 1 before err is
      // copied from it. The copies at 3 or above close on exec; those that dup2 makes stay open.
      if (*fd >= 0 && *fd <= 2) *fd = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    }
    if (!Attach(in, 0) || !Attach(out, 1) || !Attach(err, 2)) return false;
  }
  if (chdir(setup.cwd.c_str()) != 0) return false;
  for (const auto& [name, value] : setup.env) setenv(name.c_str(), value.c_str(), 1);
  // Last, so that limits set here cannot hinder the steps above.
  if (setup.before_exec) setup.before_exec();
  return true;
}

}  // namespace

pid_t StartChild(const std::string& binary, const std::vector<std::string>& args,
                 const ChildSetup& setup) {
  // The argument vector is built before the fork: the child of a process with threads
  // should allocate as little as it can.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const bool search = binary.find('/') == std::string::npos;
  pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers that the child copied from the test process.
    if (!SetUpChild(setup)) _exit(126);
    if (search) {
      execvp(binary.c_str(), argv.data());
    } else {
      execv(binary.c_str(), argv.data());
    }
    _exit(127);
  }
  return pid;
}

pid_t StartProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& cwd) {
  ChildSetup setup;
  setup.cwd = cwd;
  return StartChild(binary, args, setup);
}

pid_t StartInFork(const std::string& cwd, const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    ChildSetup setup;
    setup.cwd = cwd;
    if (!SetUpChild(setup)) _exit(126);
    try {
      body();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  return pid;
}

int WaitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildEnded(pid_t pid) {
  siginfo_t info{};
  // With WNOHANG, waitid also returns 0 while the child still runs, and si_pid stays 0; WNOWAIT
  // leaves an ended child for WaitChild.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

int KillAfter(pid_t pid, std::chrono::nanoseconds delay) {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  // A child that ended before this is still uncollected, so its pid is not reused and its own
  // status comes back; a killed one gives 128 + 9 = 137.
  kill(pid, SIGKILL);
  return WaitChild(pid);
}

std::chrono::nanoseconds TimeChild(const std::function<pid_t()>& start) {
  const auto begin = std::chrono::steady_clock::now();
  WaitChild(start());
  return std::chrono::steady_clock::now() - begin;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds pause) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  // One more look, for a state reached during the last pause and for a zero timeout.
  return done();
}

int HoldRunLock(const std::string& dir) {
  // Closed on exec, or a started program would share the lock and keep it after the test closes
  // its own descriptor.
  const int fd = open((dir + "/KVRT.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace kavrint::testing
