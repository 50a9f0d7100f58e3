#include "maintenance/packing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "console/fields.h"
#include "base/durable_file.h"
#include "base/error.h"
#include "base/write_all.h"

namespace kavrint {
namespace {

constexpr int64_t kRecordsPerRead = 2048;
constexpr size_t kWriteChunk = 1 << 16;

void WriteAll(int fd, std::string_view data, const std::string& name) {
  if (int err = kavrint::WriteAll(fd, data); err != 0) ThrowFileError("cannot write", name, err);
}

// Writes the kept records into the open packing file `fd`.
int64_t CopyUnmarked(const StatFile& file, int fd, const std::string& packing_name,
                     const std::function<void()>& record_kept) {
  const int64_t count = file.RecordCount();
  constexpr size_t kSize = StatRecord::kEncodedLength;
  std::string block;
  std::string pending;
  int64_t kept = 0;
  for (int64_t first = 1; first <= count; first += kRecordsPerRead) {
    file.ReadRecordBytes(first, std::min(kRecordsPerRead, count - first + 1), &block);
    for (size_t at = 0; at < block.size(); at += kSize) {
      std::string_view record(block.data() + at, kSize);
      if (record.substr(0, kNodeSize) == DeletionMark) continue;
      pending.append(record);
      ++kept;
      record_kept();
    }
    if (pending.size() >= kWriteChunk) {
      WriteAll(fd, pending, packing_name);
      pending.clear();
    }
  }
  WriteAll(fd, pending, packing_name);
  return kept;
}

}  // namespace

int64_t PackStatisticsFile(StatFile& file, const std::string& packing_name,
                           const std::function<void()>& record_kept) {
  struct stat st;
  std::optional<mode_t> mode;
  if (stat(file.name().c_str(), &st) == 0) mode = st.st_mode & 07777;

  // A work file left over from an earlier packing is replaced, never added to.
  if (unlink(packing_name.c_str()) != 0 && errno != ENOENT) {
    ThrowFileError("cannot replace", packing_name);
  }
  int fd = open(packing_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
    file.Close();
    RenameDurably(packing_name, file.name());
  } catch (...) {
    if (fd >= 0) close(fd);
    unlink(packing_name.c_str());
    throw;
  }
  return kept;
}

void FinishDeletionScreen(console::Screen& screen, StatFile& file, bool records_marked) {
  if (!records_marked) {
    screen.SetCursor(22, 35);
    console::WriteColoredText(screen, "Program End", 61);
    file.Close();
    return;
  }
  PackStatisticsFile(file, kPackingFileName, [&screen] {
    screen.SetCursor(22, 35);
    console::WriteColoredText(screen, "Packing File", 62);
  });
}

}  // namespace kavrint
