#ifndef KAVRINT_INTAKE_FILE_EXISTS_H_
#define KAVRINT_INTAKE_FILE_EXISTS_H_

#include <string_view>

namespace kavrint {

// True when `name` names a regular file (or a link to one). The last component may hold
// "*" and "?", which match as in a shell glob within that one directory (a leading dot
// must be matched explicitly); then any matching regular file answers true. Directories,
// other kinds of file, an empty name and every error answer false. Never opens the file.
bool FileExists(std::string_view name);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_FILE_EXISTS_H_
