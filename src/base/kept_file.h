// The kept files of a directory (the statistics, the reports, the record of what was read,
// the history) may be symbolic links to files kept elsewhere, the sysop's own. Where other
// users can write the directory, a link or file they planted there must never make a run
// (often root's, from cron) read or replace another file. So a kept name is resolved once,
// under these rules, to a directory held open and a name in it; the file is then read and
// replaced only through that directory's descriptor, never through a link again:
//   - a symbolic link is followed only when it is owned by the running user or by root
//     (also a link to a file still to be made, which is then created at its target);
//   - what the name finally gives must be a regular file, or nothing yet;
//   - in a directory that others (the group, the world) can write, a file owned by
//     another user, or with more than one link, is refused, also for root.
// Anything else is refused with FatalError before anything changes, naming the file.
#ifndef KAVRINT_BASE_KEPT_FILE_H_
#define KAVRINT_BASE_KEPT_FILE_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace kavrint {

struct KeptPlace {
  UniqueFd dir;          // the directory the name resolved to, open for reading
  std::string dir_path;  // its path, as the links gave it (for messages)
  std::string leaf;      // the file's name in it
  bool exists = false;   // whether a file stands there
  struct stat st{};      // that file's status, when it exists
};

// Resolves `path` under the rules above; `shown` names it in errors (`path` when empty),
// after `action` where what stands there is no regular file or cannot be reached.
KeptPlace ResolveKeptFile(const std::string& path, std::string_view shown = {},
                          std::string_view action = "cannot open");

// Opens the kept file (O_RDONLY, or O_WRONLY to write it in place), resolved as
// ResolveKeptFile does, never through a link at its final name (O_NOFOLLOW); an invalid
// descriptor when there is none yet. A file with more than one link is never written in
// place (that would write the file kept under its other name).
UniqueFd OpenKeptFile(const std::string& path, std::string_view shown = {}, int flags = O_RDONLY);

// "user NAME" (or "user ID" where the name is unknown) for the owner `uid`.
std::string OwnerText(uid_t uid);

// Throws FatalError ("<action> file <shown>: has N links") when the file at `st` has more
// than one name: a temp file so is refused like a symbolic link, since writing it would
// write a file kept under another name.
void RefuseHardLinks(const struct stat& st, std::string_view action, std::string_view shown);

// Throws FatalError ("<action> file <shown>: owned by user X in a directory others can
// write") when the file at `st`, in the directory named by the path `file`, belongs to
// another user and the group or the world may write that directory: a temp file so
// planted could be read back into the tally, or its bytes shown to its owner.
void RefuseOthersFileInSharedDir(const struct stat& st, const std::string& file,
                                 std::string_view action, std::string_view shown);

}  // namespace kavrint

#endif  // KAVRINT_BASE_KEPT_FILE_H_
