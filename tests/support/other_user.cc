/*
 * The effective uid decides how commands run: root drops to nobody through setpriv, and other
 * users run them directly.
 */
#include "support/other_user.h"

#include <unistd.h>

#include "support/tmux.h"

namespace kavrint::testing {
namespace {

// Without clearing the supplementary groups, root's groups could still grant access that nobody
// lacks.
const std::vector<std::string> kAsNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};

}  // namespace

bool AmRoot() { return geteuid() == 0; }

std::string WhyNoOrdinaryUser(const std::string& cwd) {
  if (!AmRoot()) return {};
  if (RunProgram("sh", {"-c", "command -v setpriv"}, "/").exit_code != 0) {
    return "setpriv is needed to run the program as nobody";
  }
  std::vector<std::string> probe = kAsNobody;
  // The probe runs in `cwd`, so "." is the directory under test; quoting keeps the binary's path
  // one shell word.
  probe.insert(probe.end(),
               {"sh", "-c", "test -x " + ShellQuote(KavrintBinary()) + " && test -w ."});
  if (RunProgram("setpriv", probe, cwd).exit_code != 0) {
    return "nobody cannot run the binary here or write the test directory";
  }
  return {};
}

RunResult RunAsOrdinaryUser(const std::vector<std::string>& command, const std::string& cwd) {
  if (!AmRoot()) {
    // `command` must not be empty, as its first element is the program.
    return RunProgram(command[0], std::vector<std::string>(command.begin() + 1, command.end()),
                      cwd);
  }
  std::vector<std::string> args = kAsNobody;
  args.insert(args.end(), command.begin(), command.end());
  return RunProgram("setpriv", args, cwd);
}

}  // namespace kavrint::testing
