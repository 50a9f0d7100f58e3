#include "base/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "base/file_commit.h"
#include "base/kept_file.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace kavrint {
namespace {

void SyncDirectoryOf(const std::string& path) { SyncDirectory(DirectoryOf(path)); }

}  // namespace

void ReplaceFileAtomically(const std::string& path, std::string_view data,
                           std::optional<mode_t> mode, std::string_view shown_name) {
  StagedFile file(path, shown_name, mode);
  file.Write(data);
  file.Install();
  SyncDirectoryFd(file.dir_fd());  // the rename stands; only its durability is in doubt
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

std::string ReadWholeFile(const std::string& path, int open_flags) {
  // Opened without waiting: a FIFO at the name would otherwise wait for a writer.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | open_flags));
  if (!fd.valid()) ThrowFileError("cannot open", path);
  return ReadWholeFd(fd.get(), path);
}

std::string ReadWholeKeptFile(const std::string& path, std::string_view shown) {
  ResolveKeptFile(path, shown, "cannot read");  // what stands there named as a read's failure
  UniqueFd fd = OpenKeptFile(path, shown);
  if (!fd.valid()) ThrowFileError("cannot open", shown.empty() ? path : shown, ENOENT);
  return ReadWholeFd(fd.get(), shown.empty() ? path : std::string(shown));
}

std::string ReadWholeFd(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) ThrowFileError("cannot read", path);
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) ThrowFileError("cannot read", path, EISDIR);
    throw FatalError("cannot read file " + path + ": not a regular file");
  }
  // Read straight into the string, sized from the file where it tells its size, with
  // room for the read that finds the end, so that the bytes are never copied.
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size) + 65536);
  size_t used = 0;
  for (;;) {
    if (data.size() - used < 65536) data.resize(std::max(used + 65536, data.capacity()));
    ssize_t n = read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("cannot read", path);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  data.resize(used);
  return data;
}

}  // namespace kavrint
