/*
 * Runs programs through StartChild and gathers their exit status and both output streams.
 * RunProgram blocks, draining two pipes to end of file before it collects the child. BackgroundRun
 * sends output to files instead, so the caller can act meanwhile; a positive pid_ marks a child
 * still to be collected, by Finish or by the destructor.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/child.h"

namespace kavrint::testing {

std::string KavrintBinary() { return KAVRINT_BINARY; }

RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd) {
  int out_pipe[2];
  int err_pipe[2];
  RunResult result;
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  ChildSetup setup;
  setup.cwd = cwd;
  setup.out = out_pipe[1];
  setup.err = err_pipe[1];
  const pid_t pid = StartChild(binary, args, setup);
  // While the parent holds a write end, its pipe cannot reach end of file and the loop below would
  // not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    // No child to wait for: an exit status of -1 and no output.
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  // Both pipes are drained together, and before WaitChild: a child blocked on a full pipe would
  // never exit.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe with nothing left may report POLLHUP alone; read then gives 0, which retires
      // the descriptor.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  result.exit_code = WaitChild(pid);
  return result;
}

namespace {

// The bytes of `path` as far as they are written; empty when it cannot be read.
std::string ReadSoFar(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

BackgroundRun::BackgroundRun(const std::string& binary, const std::vector<std::string>& args,
                             const std::string& cwd) {
  const int out = open(output_.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(output_.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ChildSetup setup;
  setup.cwd = cwd;
  setup.out = out;
  setup.err = err;
  if (out >= 0 && err >= 0) pid_ = StartChild(binary, args, setup);
  if (out >= 0) close(out);
  if (err >= 0) close(err);
  if (pid_ < 0) ADD_FAILURE() << "cannot start " << binary;
}

BackgroundRun::~BackgroundRun() {
  // The child is killed and collected here, before the member output_ removes the directory it
  // writes to.
  if (pid_ > 0) KillAfter(pid_, std::chrono::nanoseconds(0));
}

std::string BackgroundRun::OutputSoFar() const { return ReadFileBytes(output_.File("out")); }

RunResult BackgroundRun::Finish() {
  RunResult result;
  if (pid_ > 0) result.exit_code = WaitChild(pid_);
  // Keeps the destructor from killing a collected pid, which the system may reuse. A second Finish
  // gives exit code -1 with the files' contents.
  pid_ = -1;
  result.out = ReadSoFar(output_.File("out"));
  result.err = ReadSoFar(output_.File("err"));
  return result;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Steps over the newline: "a\n\nb" gives "a", "" and "b".
    start = end + 1;
  }
  return lines;
}

}  // namespace kavrint::testing
