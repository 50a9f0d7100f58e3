/*
 * Decides whether a run may go on: a tail without "LOG=", or a first listed log that fails its
 * lookup, is refused with the messages already on the screen.
 */
#include "intake/run_start.h"

#include <string>
#include <utility>

#include "base/version.h"
#include "intake/file_exists.h"

namespace kavrint {

RunStart StartRun(const CommandTail& tail, console::Console& console,
                  const std::function<bool(const std::string&)>& rotated_beside) {
  console::Screen& screen = console.screen();
  RunStart start;
  if (tail.text.find("LOG=") == std::string::npos) {
    screen.Clear();
    screen.WriteLine(kVersionText);
    screen.WriteLine();
    screen.WriteLine("No logfiles indicated on the command line.");
    console.Bell();
    console.Pause(2);
    start.refusal = RunRefusal::kNoLogList;
    return start;
  }
  ParseLogList(tail, start.logs);
  ReadRunSwitches(tail, start.options);
  const std::string& first = start.logs.paths[0];
  // An empty cause means the lookup succeeded. `rotated_beside` is tested before it is called,
  // since an empty std::function throws, and the switches must be read by now for CountOnlyNew.
  if (std::string cause = LogLookupFailure(first);
      !cause.empty() && !(start.options.CountOnlyNew && rotated_beside && rotated_beside(first))) {
    start.missing.push_back({start.logs.paths[0], std::move(cause)});
    screen.WriteLine(kVersionText);
    screen.WriteLine("Logfile: " + start.logs.entries[0] + " not found!");
    start.refusal = RunRefusal::kFirstLogMissing;
    return start;
  }
  return start;
}

}  // namespace kavrint
