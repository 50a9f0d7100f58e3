// The one way out for failures that end the program: a FatalError travels up to the
// error trap, which shows "Program bombed.!", restores the terminal, names the cause on
// standard error and ends with exit code 2.
#ifndef KAVRINT_BASE_ERROR_H_
#define KAVRINT_BASE_ERROR_H_

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavrint {

class FatalError : public std::runtime_error {
 public:
  // `message` is lower-case and names the file and the cause, e.g.
  // "cannot create file KVRTRPT.TXT: Permission denied".
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

// The system's text for the error number `err` ("Permission denied"). Safe to call from
// several threads at once, unlike strerror.
std::string ErrorText(int err);

// Throws FatalError with "<action> file <file>: <ErrorText(err)>".
// `action` is e.g. "cannot open", "cannot write".
[[noreturn]] void ThrowFileError(std::string_view action, std::string_view file, int err = errno);

}  // namespace kavrint

#endif  // KAVRINT_BASE_ERROR_H_
