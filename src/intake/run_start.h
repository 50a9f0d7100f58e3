// The first step of a processing run: the "LOG=" list and the switches.
#ifndef KAVRINT_INTAKE_RUN_START_H_
#define KAVRINT_INTAKE_RUN_START_H_

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "intake/file_exists.h"
#include "intake/run_options.h"

namespace kavrint {

enum class RunRefusal {
  kNone,             // the run goes on
  kNoLogList,        // no "LOG=" in the tail; the help screen follows
  kFirstLogMissing,  // the first listed log does not exist or cannot be looked up
};

struct RunStart {
  RunRefusal refusal = RunRefusal::kNone;
  LogList logs;
  RunOptions options;               // the switches read; the scan's fields still false
  std::vector<MissingLog> missing;  // with kFirstLogMissing: that log and why
};

// Reads the "LOG=" list of `tail` and its switches. A refusal's messages are shown here
// (for kNoLogList: a cleared screen, the version, the message, the bell and a pause of up
// to 2 seconds, after which the caller shows the help screen). With "-NEW", a first log
// that is missing is no refusal when `rotated_beside` says that a file it was lies beside
// it (rotated with nocreate); the scan reads that file's rest.
RunStart StartRun(const CommandTail& tail, console::Console& console,
                  const std::function<bool(const std::string&)>& rotated_beside = {});

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_RUN_START_H_
