// Replacing files so that a failure or a kill at any moment leaves the old file or the
// new one, never a mix.
#ifndef KAVRINT_BASE_DURABLE_FILE_H_
#define KAVRINT_BASE_DURABLE_FILE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kavrint {

// Writes `data` to a new temporary file in the directory of `path`, flushes it to disk,
// renames it over `path` and flushes the directory. When `path` is a symbolic link, the
// file it points to is replaced and the link stays. The new file gets `mode` when given,
// else the mode of the file it replaces, else 0666 less the umask. On any failure the
// temporary file is removed, `path` is left as it was, and FatalError is thrown naming
// `shown_name` (the name the user knows the file by; `path` when empty).
void ReplaceFileAtomically(const std::string& path, std::string_view data,
                           std::optional<mode_t> mode = std::nullopt,
                           std::string_view shown_name = {});

// Flushes `path` (a file that is complete and closed) and renames it over `target`, then
// flushes the directory. Throws FatalError on failure; `target` is then unchanged.
void RenameDurably(const std::string& path, const std::string& target);

// Reads the whole file, a regular file (or a link to one; with O_NOFOLLOW in
// `open_flags`, never through a link). Throws FatalError ("cannot open file ..." or
// "cannot read file ...") on failure, and at once when `path` is something else (a
// directory, a FIFO or a device, which could block or never end).
std::string ReadWholeFile(const std::string& path, int open_flags = 0);

// As ReadWholeFile, for a kept file opened under the link rules (OpenKeptFile).
// Throws FatalError ("cannot open file X: No such file or directory") when there is none.
std::string ReadWholeKeptFile(const std::string& path, std::string_view shown = {});

// Reads the rest of the file open at `fd`, named `path` in errors (as ReadWholeFile).
std::string ReadWholeFd(int fd, const std::string& path);

}  // namespace kavrint

#endif  // KAVRINT_BASE_DURABLE_FILE_H_
