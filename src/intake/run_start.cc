#include "intake/run_start.h"

#include <string>

#include "base/version.h"
#include "intake/file_exists.h"

namespace kavrint {

RunStart StartRun(const CommandTail& tail, console::Console& console) {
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
  if (!FileExists(start.logs.paths[0])) {
    screen.WriteLine(kVersionText);
    screen.WriteLine("Logfile: " + start.logs.entries[0] + " not found!");
    start.refusal = RunRefusal::kFirstLogMissing;
    return start;
  }
  ReadRunSwitches(tail, start.options);
  return start;
}

}  // namespace kavrint
