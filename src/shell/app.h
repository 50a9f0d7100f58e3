// Start-up, the dispatch to one of the four roads, and the error trap.
#ifndef KAVRINT_SHELL_APP_H_
#define KAVRINT_SHELL_APP_H_

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "shell/app_state.h"

namespace kavrint {

enum class Road {
  kHelp,
  kSystemName,
  kDeletion,
  kNodesExport,
  kCsvExport,
  kJsonExport,
  kProcessing
};

// The road that a command tail asks for: empty tail help; "-SN" anywhere the system-name
// screen; else "-D" anywhere the deletion screen; else "-CSV", then "-JSON" anywhere the
// export of the statistics; else a processing run.
Road ChooseRoad(const std::string& tail);

// The roads that write the statistics to standard output instead of a screen.
bool IsExportRoad(Road road);

// The command tail from the program's arguments (without the program name).
CommandTail MakeCommandTail(const std::vector<std::string>& args);

// Today's local date as mm-dd-yyyy.
std::string TodayText();

// Runs one start of the program on `console`: clears the screen (not for an export
// road), loads the system name, resets the run options and takes the road that
// `state.tail` asks for, under the error trap. Returns the exit code: 0, 1 after a failed
// system-name update or an export without statistics file, 2 from the error trap (whose
// cause goes to `errors` as one line).
int RunApp(AppState& state, console::Console& console, std::FILE* errors);

// The whole program: arguments in, exit code out.
int RunProgram(int argc, char** argv);

}  // namespace kavrint

#endif  // KAVRINT_SHELL_APP_H_
