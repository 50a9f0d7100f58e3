#ifndef KAVRINT_SHELL_HELP_H_
#define KAVRINT_SHELL_HELP_H_

#include "console/screen.h"

namespace kavrint {

// Clears the screen and writes the 22 lines of help; the cursor ends at row 23, column 1.
void ShowHelp(console::Screen& screen);

}  // namespace kavrint

#endif  // KAVRINT_SHELL_HELP_H_
