// What one start of the program knows before it takes its road.
#ifndef KAVRINT_SHELL_APP_STATE_H_
#define KAVRINT_SHELL_APP_STATE_H_

#include <string>

#include "intake/run_options.h"

namespace kavrint {

struct AppState {
  CommandTail tail;
  // The 44 bytes of the system-name field as the program image holds them.
  std::string SystemName;
  // Today as mm-dd-yyyy, read once at start-up (tests set it).
  std::string SystemDate;
};

}  // namespace kavrint

#endif  // KAVRINT_SHELL_APP_STATE_H_
