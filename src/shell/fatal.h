// The one way out for failures that end the program: a FatalError travels up to the
// error trap, which shows "Program bombed.!", restores the terminal, names the cause on
// standard error and ends with exit code 2.
#ifndef KAVRINT_SHELL_FATAL_H_
#define KAVRINT_SHELL_FATAL_H_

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

// Throws FatalError with "<action> file <file>: <system error text of err>".
// `action` is e.g. "cannot open", "cannot write".
[[noreturn]] void ThrowFileError(std::string_view action, std::string_view file, int err = errno);

// A road of the program that this build does not have yet.
class NotBuiltYet : public std::runtime_error {
 public:
  explicit NotBuiltYet(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace kavrint

#endif  // KAVRINT_SHELL_FATAL_H_
