#ifndef KAVRINT_SHELL_HELP_H_
#define KAVRINT_SHELL_HELP_H_

#include <string>

#include "console/screen.h"

namespace kavrint {

// Clears the screen and writes the 22 lines of help; the cursor ends at row 23, column 1.
void ShowHelp(console::Screen& screen);

// The usage text of --help and -h: plain lines for standard output, every switch on a line
// of its own, the files of a run, and where the manual page has the rest.
std::string UsageText();

}  // namespace kavrint

#endif  // KAVRINT_SHELL_HELP_H_
