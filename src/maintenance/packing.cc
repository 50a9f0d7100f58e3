#include "maintenance/packing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/file_commit.h"
#include "base/fixed_file.h"
#include "base/kept_file.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "console/fields.h"

namespace kavrint {
namespace {

constexpr size_t kWriteChunk = 1 << 16;

void FlushFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) ThrowFileError("cannot open", path);
  if (fsync(fd.get()) != 0) ThrowFileError("cannot flush", path);
}

void WriteAll(int fd, std::string_view data, const std::string& name) {
  if (int err = kavrint::WriteAll(fd, data); err != 0) ThrowFileError("cannot write", name, err);
}

// Writes the kept records into the open packing file `fd`.
int64_t CopyUnmarked(const StatsFile& file, int fd, const std::string& packing_name,
                     const std::function<void()>& record_kept) {
  std::string pending;
  int64_t kept = 0;
  for (const StatRecord& record : file.records) {
    if (record.MarkedForDeletion()) continue;
    record.EncodeTo(&pending);
    ++kept;
    record_kept();
    if (pending.size() >= kWriteChunk) {
      WriteAll(fd, pending, packing_name);
      pending.clear();
    }
  }
  WriteAll(fd, pending, packing_name);
  return kept;
}

// Puts the complete, flushed work file in the place of the statistics file, resolved as a
// kept file (a link stays a link: the file it names is the one replaced, in its own
// directory; through a copy beside it when that is another file system, where the work
// file cannot be renamed to). Both directories are flushed.
void InstallPackedFile(const StatsFile& file, const std::string& packing_name,
                       const std::string& stats_name, std::optional<mode_t> mode) {
  FlushFile(packing_name);
  const KeptPlace place = ResolveKeptFile(stats_name, stats_name, "cannot replace");
  UniqueFd here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!here.valid()) ThrowFileError("cannot replace", stats_name);
  if (renameat(here.get(), packing_name.c_str(), place.dir.get(), place.leaf.c_str()) == 0) {
    SyncDirectoryFd(place.dir.get());
    SyncDirectoryFd(here.get());
    return;
  }
  if (errno != EXDEV) ThrowFileError("cannot replace", stats_name);
  std::string packed;
  for (const StatRecord& record : file.records) {
    if (!record.MarkedForDeletion()) record.EncodeTo(&packed);
  }
  ReplaceFileAtomically(stats_name, packed, mode, stats_name);
  unlink(packing_name.c_str());
  SyncDirectoryFd(here.get());
}

}  // namespace

int64_t PackStatisticsFile(const StatsFile& file, const std::string& stats_name,
                           const std::string& packing_name,
                           const std::function<void()>& record_kept) {
  struct stat st;
  std::optional<mode_t> mode;
  if (stat(stats_name.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // A work file left over from an earlier packing is replaced, never added to; a link
  // at its name is refused (another user may have planted it), its target untouched.
  RefuseSymbolicLink(packing_name, "cannot create");
  struct stat work;
  if (lstat(packing_name.c_str(), &work) == 0) RefuseHardLinks(work, "cannot create", packing_name);
  if (unlink(packing_name.c_str()) != 0 && errno != ENOENT) {
    ThrowFileError("cannot replace", packing_name);
  }
  int fd = open(packing_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) ThrowFileError("cannot create", packing_name);

  // The statistics file is replaced only by the complete, flushed copy; until the rename
  // it stays whole, so any failure before it only has to remove the copy.
  int64_t kept = 0;
  try {
    kept = CopyUnmarked(file, fd, packing_name, record_kept);
    if (mode && fchmod(fd, *mode) != 0) ThrowFileError("cannot set the mode of", packing_name);
    int fd_to_close = fd;
    fd = -1;
    if (close(fd_to_close) != 0) ThrowFileError("cannot write", packing_name);
    InstallPackedFile(file, packing_name, stats_name, mode);
  } catch (...) {
    if (fd >= 0) close(fd);
    unlink(packing_name.c_str());
    throw;
  }
  return kept;
}

void FinishDeletionScreen(console::Screen& screen, const StatsFile& file, bool records_marked) {
  if (!records_marked) {
    screen.SetCursor(22, 35);
    console::WriteColoredText(screen, "Program End", 61);
    return;
  }
  PackStatisticsFile(file, kStatsFileName, kPackingFileName, [&screen] {
    screen.SetCursor(22, 35);
    console::WriteColoredText(screen, "Packing File", 62);
  });
}

}  // namespace kavrint
