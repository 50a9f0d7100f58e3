// The fixed files of the current directory: the statistics file and the report, which may
// be symbolic links to files kept elsewhere, and the temp files (KVRT.$$$, KVRT.$$O,
// KVRTSTAT.DA1), which are never reached through a link. Whatever stands at such a name
// must be a regular file that may be written; anything else is refused before it is
// opened for writing, so that a pipe never blocks the program, a device is never
// written, and a link that another user planted in a shared directory never makes the
// program write the file it points at.
#ifndef KAVRINT_BASE_FIXED_FILE_H_
#define KAVRINT_BASE_FIXED_FILE_H_

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace kavrint {

enum class Links {
  kFollow,  // a symbolic link at the name is followed (the statistics file, the report)
  kRefuse,  // a symbolic link at the name is refused (the temp files)
};

// Throws FatalError naming `shown_name` when something stands at `path` that is not a
// regular file the program may use:
//   - with Links::kRefuse, a symbolic link: "cannot open file X: is a symbolic link";
//   - a directory: "cannot open file X: Is a directory";
//   - a FIFO, device or socket (with kFollow, also as a link's target):
//     "cannot open file X: not a regular file".
// Nothing at `path`, or (kFollow) a link whose target does not exist yet, passes.
void RequireRegularFixedFile(const std::string& path, std::string_view shown_name, Links links);

// As RequireRegularFixedFile, and further throws when a regular file at `path` may not be
// written over:
//   - it has no write permission bit, for a privileged user too (the bits say the file
//     is not to be written): "cannot write file X: Permission denied";
//   - it cannot be opened for writing: "cannot write file X: <cause>".
void RequireWritableFixedFile(const std::string& path, std::string_view shown_name, Links links);

// Throws FatalError ("<action> file <path>: is a symbolic link") when `path` is a
// symbolic link.
void RefuseSymbolicLink(const std::string& path, std::string_view action);

// Opens the temp file `path` for writing, never through a symbolic link (O_NOFOLLOW),
// with `flags` added (O_CREAT, O_TRUNC; created with mode 0666 less the umask). First
// checks it as RequireWritableFixedFile(path, path, Links::kRefuse) does. Throws
// FatalError ("cannot create file X: ..." when O_CREAT is in `flags`, else "cannot open
// file X: ...") when it cannot be opened.
UniqueFd OpenTempFileForWriting(const std::string& path, int flags);

}  // namespace kavrint

#endif  // KAVRINT_BASE_FIXED_FILE_H_
