#include "base/file_commit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <random>

#include "base/error.h"
#include "base/parallel.h"
#include "base/write_all.h"

namespace kavrint {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links in a path

mode_t DefaultMode() {
  mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

constexpr size_t kTempSuffixLength = 6;

bool IsTempLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A name beside `target` that nothing has yet: target + "." + six letters or digits.
std::string TempNameFor(const std::string& target, std::mt19937_64& random) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = target + ".";
  for (size_t i = 0; i < kTempSuffixLength; ++i)
    name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  return name;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename stands; only its durability is in doubt
  fsync(fd);
  close(fd);
}

int SyncDirectoryFd(int fd) {
  if (fsync(fd) == 0) return 0;
  // Directories of some file systems take no flush; their renames are as durable as
  // they get.
  return errno == EINVAL || errno == EROFS ? 0 : errno;
}

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = readlink(current.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return current;
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return current;
    current = target[0] == '/' ? target : DirectoryOf(current) + "/" + target;
  }
  return current;
}

void RemoveLeftoverTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  DIR* stream = opendir(DirectoryOf(path).c_str());
  if (stream == nullptr) return;  // nothing to see, nothing to remove
  const int dir = dirfd(stream);
  while (const dirent* entry = readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) continue;
    const std::string_view suffix = name.substr(prefix.size());
    if (!std::all_of(suffix.begin(), suffix.end(), IsTempLetter)) continue;
    struct stat st;
    if (fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid()) {
      unlinkat(dir, entry->d_name, 0);
    }
  }
  closedir(stream);
}

StagedFile::StagedFile(const std::string& path, std::string_view shown_name,
                       std::optional<mode_t> mode)
    : shown_(shown_name.empty() ? path : std::string(shown_name)) {
  {
    UniqueFd dir(open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) ThrowFileError("cannot create a temporary file beside", shown_);
  }
  place_ = ResolveKeptFile(path, shown_, "cannot replace");
  target_ = place_.dir_path == "." ? place_.leaf : place_.dir_path + "/" + place_.leaf;
  if (place_.exists) {
    const struct stat& old_file = place_.st;
    // In a sticky directory (as /tmp is) only the owner of a file, of the directory, or
    // a privileged user may rename over it: refused here, before any file of the commit
    // is renamed, rather than half way through.
    struct stat dir;
    if (fstat(place_.dir.get(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
        geteuid() != 0 && old_file.st_uid != geteuid() && dir.st_uid != geteuid()) {
      ThrowFileError("cannot replace", shown_, EPERM);
    }
    replacing_ = true;
    old_uid_ = old_file.st_uid;
    old_gid_ = old_file.st_gid;
  }
  mode_ = mode ? *mode : replacing_ ? (place_.st.st_mode & 07777) : DefaultMode();
  std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_name_ = TempNameFor(place_.leaf, random);
    fd_ = openat(place_.dir.get(), temp_name_.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_name_.clear();
    ThrowFileError("cannot create a temporary file beside", shown_);
  }
}

std::string StagedFile::temp_name() const {
  return place_.dir_path == "." ? temp_name_ : place_.dir_path + "/" + temp_name_;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) close(fd_);
  if (!installed_ && !temp_name_.empty()) unlinkat(place_.dir.get(), temp_name_.c_str(), 0);
}

void StagedFile::Fail(std::string_view action, int err) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) unlinkat(place_.dir.get(), temp_name_.c_str(), 0);
  temp_name_.clear();
  ThrowFileError(action, shown_, err);
}

void StagedFile::Write(std::string_view data) {
  if (fd_ < 0) Fail("cannot write", EBADF);
  if (int err = WriteAll(fd_, data); err != 0) Fail("cannot write", err);
  // Large files are sent towards the disk as they are written, so that the flush of
  // the commit finds most of their bytes there already. Errors show in that flush.
  constexpr uint64_t kWriteBackBytes = uint64_t{512} << 10;
  written_ += data.size();
  if (written_ - sent_ >= kWriteBackBytes) {
    sync_file_range(fd_, static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_),
                    SYNC_FILE_RANGE_WRITE);
    sent_ = written_;
  }
}

uint64_t StagedFile::Reserve(uint64_t bytes) {
  if (fd_ < 0) Fail("cannot write", EBADF);
  if (lseek(fd_, static_cast<off_t>(bytes), SEEK_CUR) < 0) Fail("cannot write", errno);
  written_ += bytes;
  sent_ = written_;  // the room is sent towards the disk by the flush alone
  return written_ - bytes;
}

bool StagedFile::HoldRoom(uint64_t bytes) {
  if (fd_ < 0) Fail("cannot write", EBADF);
  const int err = HoldRoomAhead(fd_, written_, bytes);
  if (err == 0) return true;
  // What a write of the bytes would fail with too; anything else (no such call on this
  // file system) leaves the room to the writes.
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) Fail("cannot write", err);
  return false;
}

int StagedFile::WriteAt(std::string_view data, uint64_t offset) const {
  if (fd_ < 0) return EBADF;
  if (int err = WriteAll(fd_, data, static_cast<off_t>(offset)); err != 0) return err;
  // Sent towards the disk at once, as Write does with large files (errors show in the
  // flush).
  sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(data.size()),
                  SYNC_FILE_RANGE_WRITE);
  return 0;
}

void StagedFile::Finish() {
  if (fd_ < 0) {
    if (temp_name_.empty()) Fail("cannot write", EBADF);
    return;  // finished before
  }
  // The new file keeps the old one's owner and group where we may give them (a run as
  // root on the BBS user's file); otherwise it belongs to whoever runs us, as a new file.
  if (replacing_ && (old_uid_ != geteuid() || old_gid_ != getegid())) {
    if (fchown(fd_, old_uid_, old_gid_) != 0) {
      // Not permitted for an ordinary user: the file simply becomes theirs.
    }
  }
  if (fchmod(fd_, mode_) != 0) Fail("cannot set the mode of", errno);
  if (fsync(fd_) != 0) Fail("cannot flush", errno);
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) Fail("cannot write", errno);
}

void StagedFile::Install() {
  Finish();
  if (renameat(place_.dir.get(), temp_name_.c_str(), place_.dir.get(), place_.leaf.c_str()) != 0) {
    Fail("cannot replace", errno);
  }
  installed_ = true;
}

StagedFile& FileCommit::Stage(const std::string& path, std::string_view shown_name,
                              std::optional<mode_t> mode) {
  files_.push_back(std::make_unique<StagedFile>(path, shown_name, mode));
  return *files_.back();
}

std::string FileCommit::Commit() {
  // The files are flushed at once, each on a thread, so that the disk takes their bytes
  // together; a failure is that of the first file, in staging order, that failed.
  std::vector<std::exception_ptr> failures(files_.size());
  OnThreads(static_cast<unsigned>(files_.size()), [&](unsigned i) {
    try {
      files_[i]->Finish();
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  // Each directory is flushed once, after the renames (whatever failed).
  std::vector<const StagedFile*> dirs;
  std::string flush_failure;
  auto sync = [&] {
    for (const StagedFile* file : dirs) {
      const int err = SyncDirectoryFd(file->dir_fd());
      if (err != 0 && flush_failure.empty()) {
        flush_failure = "cannot flush directory " + DirectoryOf(file->target()) + " of file " +
                        file->shown_name() + ": " + ErrorText(err);
      }
    }
  };
  try {
    for (auto& file : files_) {
      const std::string dir = DirectoryOf(file->target());
      if (std::none_of(dirs.begin(), dirs.end(),
                       [&](const StagedFile* f) { return DirectoryOf(f->target()) == dir; })) {
        dirs.push_back(file.get());
      }
      file->Install();
    }
  } catch (...) {
    sync();  // what was renamed stays renamed, durably
    throw;
  }
  sync();
  return flush_failure;
}

}  // namespace kavrint
