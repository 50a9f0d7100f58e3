// Runs the built program (or another executable) as a child process.
#ifndef KAVRINT_TESTS_SUPPORT_RUN_BINARY_H_
#define KAVRINT_TESTS_SUPPORT_RUN_BINARY_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kavrint::testing {

struct RunResult {
  int exit_code = -1;  // the exit status, or 128 + signal number
  std::string out;     // standard output
  std::string err;     // standard error
};

// The path of the kavrint binary under test.
std::string KavrintBinary();

// Runs `binary` with `args` in directory `cwd`, standard input from /dev/null, and
// collects its output. Standard output is a pipe, so the program runs in plain mode.
RunResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& cwd);

inline RunResult RunKavrint(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(KavrintBinary(), args, cwd);
}

// The program running in the background, for a test that acts while it runs: standard
// input from /dev/null, standard output and error gathered in files of a TempDir of its
// own. A run still going when the object goes is killed.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& binary, const std::vector<std::string>& args,
                const std::string& cwd);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t pid() const { return pid_; }
  // What the run has written to its standard output so far.
  std::string OutputSoFar() const;
  // Waits for the run to end: its exit status and all it wrote.
  RunResult Finish();

 private:
  TempDir output_;
  pid_t pid_ = -1;
};

// Splits `text` at "\n" (no empty element after a final "\n").
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_RUN_BINARY_H_
