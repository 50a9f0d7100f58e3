#include "base/fixed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/kept_file.h"

namespace kavrint {
namespace {

[[noreturn]] void Refuse(std::string_view action, std::string_view file, std::string_view why) {
  std::string message(action);
  message.append(" file ");
  message.append(file);
  message.append(": ");
  message.append(why);
  throw FatalError(message);
}

// The file at `path` as RequireRegularFixedFile checks it; false when nothing is there.
bool CheckRegular(const std::string& path, std::string_view shown_name, Links links,
                  struct stat* st) {
  if (lstat(path.c_str(), st) != 0) return false;  // nothing there (or nothing we may see)
  if (S_ISLNK(st->st_mode)) {
    if (links == Links::kRefuse) Refuse("cannot open", shown_name, "is a symbolic link");
    if (stat(path.c_str(), st) != 0) return false;  // a link to a file still to be made
  }
  if (S_ISDIR(st->st_mode)) ThrowFileError("cannot open", shown_name, EISDIR);
  if (!S_ISREG(st->st_mode)) Refuse("cannot open", shown_name, "not a regular file");
  if (links == Links::kRefuse) {
    RefuseHardLinks(*st, "cannot open", shown_name);
    RefuseOthersFileInSharedDir(*st, path, "cannot open", shown_name);
  }
  return true;
}

}  // namespace

void RefuseSymbolicLink(const std::string& path, std::string_view action) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    Refuse(action, path, "is a symbolic link");
  }
}

void RequireRegularFixedFile(const std::string& path, std::string_view shown_name, Links links) {
  struct stat st;
  CheckRegular(path, shown_name, links, &st);
}

void RequireWritableFixedFile(const std::string& path, std::string_view shown_name, Links links) {
  struct stat st;
  if (!CheckRegular(path, shown_name, links, &st)) return;
  // A privileged user could write it anyway, and the rename that replaces the statistics
  // file would go past it without a word; the read-only bits are honoured as such.
  if ((st.st_mode & 0222) == 0) ThrowFileError("cannot write", shown_name, EACCES);
  const int no_follow = links == Links::kRefuse ? O_NOFOLLOW : 0;
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | no_follow));
  if (!fd.valid()) ThrowFileError("cannot write", shown_name);
}

UniqueFd OpenTempFileForWriting(const std::string& path, int flags) {
  RequireWritableFixedFile(path, path, Links::kRefuse);
  // Emptied only once it is known to be a file of one name: a hard link planted at the
  // name would empty the file it shares.
  const int truncate = flags & O_TRUNC;
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (flags & ~O_TRUNC),
                   0666));
  const char* action = (flags & O_CREAT) != 0 ? "cannot create" : "cannot open";
  if (!fd.valid()) {
    // A link put in its place since the check above.
    if (errno == ELOOP) Refuse(action, path, "is a symbolic link");
    ThrowFileError(action, path);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) ThrowFileError(action, path);
  if (!S_ISREG(st.st_mode)) Refuse(action, path, "not a regular file");
  RefuseHardLinks(st, action, path);
  RefuseOthersFileInSharedDir(st, path, action, path);
  if (truncate != 0 && ftruncate(fd.get(), 0) != 0) ThrowFileError(action, path);
  // Back to blocking writes (O_NONBLOCK was only for opening something else safely).
  const int status = fcntl(fd.get(), F_GETFL);
  if (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    ThrowFileError(action, path);
  }
  return fd;
}

}  // namespace kavrint
