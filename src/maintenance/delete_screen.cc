#include "maintenance/delete_screen.h"

#include "shell/fatal.h"

namespace kavrint {

int RunDeletionScreen(AppState&, console::Console&) { throw NotBuiltYet("the deletion screen"); }

}  // namespace kavrint
