#ifndef KAVRINT_INTAKE_FILE_EXISTS_H_
#define KAVRINT_INTAKE_FILE_EXISTS_H_

#include <string>
#include <string_view>

namespace kavrint {

// True when `name` names a regular file (or a link to one). The last component may hold
// "*" and "?", which match as in a shell glob within that one directory (a leading dot
// must be matched explicitly); then any matching regular file answers true. Directories,
// other kinds of file, an empty name and every error answer false. Never opens the file.
bool FileExists(std::string_view name);

// Why `name` names no log that can be read, as the system's error text ("No such file or
// directory", "Permission denied", "Is a directory", ...); empty when it names one. A log
// is a regular file, a pipe or a character device (or a link to one), read by its name;
// with "*" or "?" in the last component, any regular file that matches. Never opens the
// file.
std::string LogLookupFailure(std::string_view name);

// A listed log that was not read: its name as typed and why not.
struct MissingLog {
  std::string name;
  std::string cause;
};

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_FILE_EXISTS_H_
