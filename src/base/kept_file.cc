/*
 * Turns a path into an open directory descriptor and a leaf name by walking symbolic links one hop
 * at a time, then opens the file through that descriptor. Each pass of ResolveKeptFile opens the
 * leaf itself: a link goes to FollowLink, which rewrites the KeptPlace for the next pass, and
 * anything else goes to CheckFile and ends the walk. OpenKeptFile resolves first, then opens and
 * compares device and inode, since the name could change between the two steps. The hard link and
 * shared directory checks at namespace level work from a status the caller already holds.
 */
#include "base/kept_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/file_commit.h"

namespace kavrint {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links in a path

[[noreturn]] void Refuse(std::string_view file, std::string_view why) {
  std::string message = "cannot open file ";
  message.append(file);
  message.append(": ");
  message.append(why);
  throw FatalError(message);
}

std::string LeafOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A relative link target counts from the link's own directory: "/a/b" with "../c" gives
// "/a/b/../c", while an absolute target replaces the path.
std::string Joined(const std::string& dir, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return dir == "." ? path : dir + "/" + path;
}

// The target of the link open at `fd` (O_PATH), read from that very link.
std::string LinkTarget(int fd, std::string_view shown) {
  std::string target(4096, '\0');
  const ssize_t n = readlinkat(fd, "", target.data(), target.size());
  // readlinkat cuts a long target short without an error, so a completely filled buffer counts as
  // a failure.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) ThrowFileError("cannot open", shown);
  target.resize(static_cast<size_t>(n));
  return target;
}

bool OthersMayWrite(int dir_fd, std::string_view shown) {
  struct stat dir;
  if (fstat(dir_fd, &dir) != 0) ThrowFileError("cannot open", shown);
  // Either bit is enough: 0755 gives false, 0775 and 1777 give true, as the sticky bit is not
  // looked at.
  return (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The checks on what the name finally gives, a file that exists.
void CheckFile(const KeptPlace& place, std::string_view shown, std::string_view action) {
  if (S_ISDIR(place.st.st_mode)) ThrowFileError(action, shown, EISDIR);
  if (!S_ISREG(place.st.st_mode)) {
    throw FatalError(std::string(action) + " file " + std::string(shown) + ": not a regular file");
  }
  if (!OthersMayWrite(place.dir.get(), shown)) return;
  // Stricter than the rule for links: a file of root's is refused here too unless root is running.
  if (place.st.st_uid != geteuid()) {
    Refuse(shown, "owned by " + OwnerText(place.st.st_uid) + " in a directory others can write");
  }
  if (place.st.st_nlink > 1) {
    Refuse(shown, "has " + std::to_string(place.st.st_nlink) +
                      " links, in a directory others can write");
  }
}

// Follows the link open at `link` to its directory and name; refused unless it is owned
// by the running user or by root.
void FollowLink(int link, const struct stat& st, KeptPlace& place, std::string_view shown) {
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    Refuse(shown, "a symbolic link owned by " + OwnerText(st.st_uid) + " (not followed)");
  }
  const std::string target = LinkTarget(link, shown);
  const std::string dir = DirectoryOf(target);
  // Opened relative to the directory that holds the link, so `place.dir` must stay open until this
  // is done; openat ignores it for an absolute target.
  UniqueFd next(openat(place.dir.get(), dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!next.valid()) ThrowFileError("cannot open", shown);
  // A target without a slash stays in the same directory, so the path in messages stays as it was.
  place.dir_path = target.find('/') == std::string::npos ? place.dir_path
                                                        : Joined(place.dir_path, dir);
  place.dir = std::move(next);
  place.leaf = LeafOf(target);
}

}  // namespace

std::string OwnerText(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // An unknown uid returns 0 with `found` null, so both are tested. The name lies in `buffer` and
  // is copied into the string before that goes away.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return std::string("user ") + found->pw_name;
  }
  return "user " + std::to_string(uid);
}

void RefuseHardLinks(const struct stat& st, std::string_view action, std::string_view shown) {
  // Only regular files count, since a directory normally has several links.
  if (!S_ISREG(st.st_mode) || st.st_nlink <= 1) return;
  std::string message(action);
  message.append(" file ");
  message.append(shown);
  message.append(": has " + std::to_string(st.st_nlink) + " links");
  throw FatalError(message);
}

void RefuseOthersFileInSharedDir(const struct stat& st, const std::string& file,
                                 std::string_view action, std::string_view shown) {
  if (st.st_uid == geteuid()) return;
  struct stat dir;
  if (stat(DirectoryOf(file).c_str(), &dir) != 0) ThrowFileError(action, shown);
  if ((dir.st_mode & (S_IWGRP | S_IWOTH)) == 0) return;
  throw FatalError(std::string(action) + " file " + std::string(shown) + ": owned by " +
                   OwnerText(st.st_uid) + " in a directory others can write");
}

KeptPlace ResolveKeptFile(const std::string& path, std::string_view shown_name,
                          std::string_view action) {
  const std::string_view shown = shown_name.empty() ? std::string_view(path) : shown_name;
  KeptPlace place;
  place.dir_path = DirectoryOf(path);
  place.leaf = LeafOf(path);
  place.dir.Reset(open(place.dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!place.dir.valid()) ThrowFileError(action, shown);
  // With 40 links, passes 0 to 39 follow them and pass 40 finds the file; a 41st link, or a loop,
  // ends in ELOOP.
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    // O_PATH with O_NOFOLLOW opens the link itself, so the owner checked and the target read
    // belong to one object even if the name is replaced meanwhile.
    UniqueFd at(openat(place.dir.get(), place.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!at.valid()) {
      // Only ENOENT means a free name. After a followed link, `place` already names the target's
      // directory and leaf, with `exists` false.
      if (errno != ENOENT) ThrowFileError("cannot open", shown);
      return place;  // nothing there yet: the file is made here
    }
    struct stat st;
    if (fstat(at.get(), &st) != 0) ThrowFileError("cannot open", shown);
    if (!S_ISLNK(st.st_mode)) {
      place.exists = true;
      place.st = st;
      CheckFile(place, shown, action);
      return place;
    }
    FollowLink(at.get(), st, place, shown);
  }
  ThrowFileError("cannot open", shown, ELOOP);
}

UniqueFd OpenKeptFile(const std::string& path, std::string_view shown_name, int flags) {
  const std::string_view shown = shown_name.empty() ? std::string_view(path) : shown_name;
  // Compared whole, so O_RDONLY combined with another flag is treated as writing.
  const std::string_view action = flags == O_RDONLY ? "cannot open" : "cannot write";
  KeptPlace place = ResolveKeptFile(path, shown, action);
  if (!place.exists) return UniqueFd();
  if (flags != O_RDONLY) RefuseHardLinks(place.st, "cannot write", shown);
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since it was resolved;
  // O_NOFOLLOW makes a link there fail with ELOOP.
  UniqueFd fd(
      openat(place.dir.get(), place.leaf.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) Refuse(shown, "is a symbolic link");
    ThrowFileError(action, shown);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) ThrowFileError("cannot read", shown);
  // The same file as resolved: anything put in its place since is refused.
  if (st.st_dev != place.st.st_dev || st.st_ino != place.st.st_ino) {
    Refuse(shown, "changed while it was opened");
  }
  // Checked again on the open file, because a link may have been added after the first check
  // without changing the inode.
  if (flags != O_RDONLY) RefuseHardLinks(st, "cannot write", shown);
  return fd;
}

}  // namespace kavrint
