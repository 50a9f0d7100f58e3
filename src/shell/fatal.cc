/*
 * Puts the action, the file name and the system's text for the error number into one FatalError.
 */
#include "shell/fatal.h"

#include <cstring>

namespace kavrint {

void ThrowFileError(std::string_view action, std::string_view file, int err) {
  std::string message(action);
  message.append(" file ");
  message.append(file);
  message.append(": ");
  message.append(std::strerror(err));
  throw FatalError(message);
}

}  // namespace kavrint
