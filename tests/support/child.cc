#include "support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace kavrint::testing {
namespace {

void QuietInDirectory(const std::string& cwd) {
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  if (null_fd > 2) close(null_fd);
  if (chdir(cwd.c_str()) != 0) _exit(126);
}

}  // namespace

pid_t StartProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::string& cwd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    QuietInDirectory(cwd);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

pid_t StartInFork(const std::string& cwd, const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    QuietInDirectory(cwd);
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

int KillAfter(pid_t pid, std::chrono::nanoseconds delay) {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  return WaitChild(pid);
}

std::chrono::nanoseconds TimeChild(const std::function<pid_t()>& start) {
  const auto begin = std::chrono::steady_clock::now();
  WaitChild(start());
  return std::chrono::steady_clock::now() - begin;
}

}  // namespace kavrint::testing
