#include "base/error.h"

#include <string.h>

namespace kavrint {
namespace {

// strerror_r comes in two forms: GNU's returns the text (maybe not in the buffer), the
// POSIX one fills the buffer and returns 0. Overloads take either.
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string ErrorText(int err) {
  char buffer[256] = {};
  return TextOf(strerror_r(err, buffer, sizeof buffer), buffer);
}

void ThrowFileError(std::string_view action, std::string_view file, int err) {
  std::string message(action);
  message.append(" file ");
  message.append(file);
  message.append(": ");
  message.append(ErrorText(err));
  throw FatalError(message);
}

}  // namespace kavrint
