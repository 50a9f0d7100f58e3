// Keys read from a terminal in raw mode.
#ifndef KAVRINT_CONSOLE_TTY_KEYS_H_
#define KAVRINT_CONSOLE_TTY_KEYS_H_

#include <memory>

#include "console/keys.h"

namespace kavrint::console {

// A KeySource over the terminal on `fd`, which must already be in raw mode. A wait for a
// key is also broken off (ReadKey gives nullopt) when `wake_fd` becomes readable; -1 for
// none. The source never reads `wake_fd`.
std::unique_ptr<KeySource> MakeTtyKeySource(int fd, int wake_fd = -1);

}  // namespace kavrint::console

#endif  // KAVRINT_CONSOLE_TTY_KEYS_H_
