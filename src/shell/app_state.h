// The state that one start of the program carries from road to road.
#ifndef KAVRINT_SHELL_APP_STATE_H_
#define KAVRINT_SHELL_APP_STATE_H_

#include <cstdint>
#include <string>

#include "intake/run_options.h"

namespace kavrint {

struct AppState {
  CommandTail tail;
  // The 44 bytes of the system-name field as the program image holds them.
  std::string SystemName;
  RunOptions options;
  LogList logs;
  FrameLines frame;
  // Session lines written by the log scan in this run.
  int64_t SessionCount = 0;
  // Time stamps (columns 3 to 17) of the first "BINK begin," and the last "BINK end,".
  std::string LogPeriodStart;
  std::string LogPeriodEnd;
  // Today as mm-dd-yyyy, read once at start-up (tests set it).
  std::string SystemDate;
  // What the process ends with unless the error trap fires (SetExitCode).
  int exit_code = 0;
};

}  // namespace kavrint

#endif  // KAVRINT_SHELL_APP_STATE_H_
