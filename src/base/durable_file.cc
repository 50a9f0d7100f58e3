#include "base/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "base/write_all.h"

namespace kavrint {
namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncDirectoryOf(const std::string& path) {
  int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename stands; only its durability is in doubt
  fsync(fd);
  close(fd);
}

mode_t DefaultMode() {
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

void ReplaceFileAtomically(const std::string& link_or_path, std::string_view data,
                           std::optional<mode_t> mode, std::string_view shown_name) {
  std::string shown = shown_name.empty() ? link_or_path : std::string(shown_name);
  // A symbolic link (a statistics file kept elsewhere) stays a link: the file it names is
  // the one replaced, in that file's own directory.
  std::string path = link_or_path;
  struct stat link_stat;
  if (lstat(path.c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  struct stat old_file;
  const bool replacing = stat(path.c_str(), &old_file) == 0;
  if (!mode) mode = replacing ? (old_file.st_mode & 07777) : DefaultMode();
  std::string temp_name = path + ".XXXXXX";
  std::vector<char> name_buffer(temp_name.begin(), temp_name.end());
  name_buffer.push_back('\0');
  int fd = mkstemp(name_buffer.data());
  if (fd < 0) ThrowFileError("cannot create a temporary file beside", shown);
  temp_name.assign(name_buffer.data());
  auto fail = [&](std::string_view action) {
    int err = errno;
    close(fd);
    unlink(temp_name.c_str());
    ThrowFileError(action, shown, err);
  };
  if (int err = WriteAll(fd, data); err != 0) {
    errno = err;
    fail("cannot write");
  }
  // The new file keeps the old one's owner and group where we may give them (a run as
  // root on the BBS user's file); otherwise it belongs to whoever runs us, as a new file.
  if (replacing && (old_file.st_uid != geteuid() || old_file.st_gid != getegid())) {
    if (fchown(fd, old_file.st_uid, old_file.st_gid) != 0) {
      // Not permitted for an ordinary user: the file simply becomes theirs.
    }
  }
  if (fchmod(fd, *mode) != 0) fail("cannot set the mode of");
  if (fsync(fd) != 0) fail("cannot flush");
  if (close(fd) != 0) {
    int err = errno;
    unlink(temp_name.c_str());
    ThrowFileError("cannot write", shown, err);
  }
  if (rename(temp_name.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(temp_name.c_str());
    ThrowFileError("cannot replace", shown, err);
  }
  SyncDirectoryOf(path);
}

void RenameDurably(const std::string& path, const std::string& target) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("cannot open", path);
  if (fsync(fd) != 0) {
    int err = errno;
    close(fd);
    ThrowFileError("cannot flush", path, err);
  }
  close(fd);
  if (rename(path.c_str(), target.c_str()) != 0) ThrowFileError("cannot replace", target);
  SyncDirectoryOf(target);
}

std::string ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("cannot open", path);
  // Read straight into the string, sized from the file where it tells its size.
  struct stat st;
  std::string data;
  if (fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  size_t used = 0;
  for (;;) {
    if (data.size() - used < 65536) data.resize(std::max(used + 65536, data.capacity()));
    ssize_t n = read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      ThrowFileError("cannot read", path, err);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(used);
  return data;
}

}  // namespace kavrint
