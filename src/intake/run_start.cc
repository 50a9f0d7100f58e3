#include "intake/run_start.h"

#include <string>

#include "intake/file_exists.h"
#include "shell/help.h"
#include "base/version.h"

namespace kavrint {

bool StartRun(AppState& state, console::Console& console) {
  console::Screen& screen = console.screen();
  if (state.tail.text.find("LOG=") == std::string::npos) {
    screen.Clear();
    screen.WriteLine(kVersionText);
    screen.WriteLine();
    screen.WriteLine("No logfiles indicated on the command line.");
    console.Bell();
    console.Pause(2);
    ShowHelp(screen);
    return false;
  }
  ParseLogList(state.tail, state.logs);
  if (!FileExists(state.logs.paths[0])) {
    screen.WriteLine(kVersionText);
    screen.WriteLine("Logfile: " + state.logs.entries[0] + " not found!");
    return false;
  }
  ReadRunSwitches(state.tail, state.options);
  state.frame = MakeFrameLines(state.options.PlainBoxChars);
  return true;
}

}  // namespace kavrint
