// Keys read from a terminal in raw mode.
#ifndef KAVRINT_CONSOLE_TTY_KEYS_H_
#define KAVRINT_CONSOLE_TTY_KEYS_H_

#include <memory>

#include "console/keys.h"

namespace kavrint::console {

// A KeySource over the terminal on `fd`, which must already be in raw mode.
std::unique_ptr<KeySource> MakeTtyKeySource(int fd);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_TTY_KEYS_H_
