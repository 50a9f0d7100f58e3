#include "maintenance/system_name.h"

#include "shell/fatal.h"

namespace kavrint {

int RunSystemNameConfiguration(AppState&, console::Console&) {
  throw NotBuiltYet("the system-name configuration");
}

}  // namespace kavrint
