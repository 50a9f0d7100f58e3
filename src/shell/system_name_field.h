// The 44-byte system-name field that lives in the program's own executable file.
#ifndef KAVRINT_SHELL_SYSTEM_NAME_FIELD_H_
#define KAVRINT_SHELL_SYSTEM_NAME_FIELD_H_

#include <cstddef>
#include <string>

namespace kavrint {

constexpr size_t kSystemNameFieldSize = 44;

// The field's 44 bytes as the loaded program image holds them (read at run time, so a
// field rewritten in the file on disk shows at the next start).
std::string LoadSystemNameField();

}  // namespace kavrint

#endif  // KAVRINT_SHELL_SYSTEM_NAME_FIELD_H_
