/*
 * Reads fixed-length records by number and overwrites the node bytes of one record where it lies.
 * The constructor opens the file and fixes the record count; later calls turn a 1-based record
 * number into a byte offset on the shared descriptor. A refused write permission stays in
 * write_errno_ until WriteNode is called.
 */
#include "maintenance/stat_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/error.h"
#include "base/write_all.h"

namespace kavrint {
namespace {

constexpr int64_t kRecordSize = static_cast<int64_t>(StatRecord::kEncodedLength);

}  // namespace

StatFile::StatFile(std::string name) : name_(std::move(name)) {
  fd_ = open(name_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // Searching and showing need no write access; keep the reason for the first mark.
    write_errno_ = errno;
    fd_ = open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) ThrowFileError("cannot open", name_);
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    // Saved first because close may change errno. The explicit Close is needed since a constructor
    // that throws never runs its destructor.
    int err = errno;
    Close();
    ThrowFileError("cannot read", name_, err);
  }
  record_count_ = RecordCountFor(static_cast<uint64_t>(st.st_size));
}

StatFile::~StatFile() { Close(); }

void StatFile::Close() {
  if (fd_ >= 0) close(fd_);
  // Makes a second Close, such as the destructor's, do nothing.
  fd_ = -1;
}

void StatFile::ReadRecordBytes(int64_t first, int64_t count, std::string* out) const {
  out->resize(static_cast<size_t>(count * kRecordSize));
  size_t done = 0;
  // Record 3 starts at (3 - 1) * 29 = 58.
  off_t offset = static_cast<off_t>((first - 1) * kRecordSize);
  while (done < out->size()) {
    ssize_t n =
        pread(fd_, out->data() + done, out->size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A file that another program shortened since it was opened reads short.
    if (n <= 0) ThrowFileError("cannot read", name_, n < 0 ? errno : EIO);
    done += static_cast<size_t>(n);
  }
}

StatRecord StatFile::ReadRecord(int64_t n) const {
  std::string bytes;
  ReadRecordBytes(n, 1, &bytes);
  return StatRecord::DecodeFrom(bytes);
}

void StatFile::WriteNode(int64_t n, const std::array<char, kNodeSize>& node) {
  if (write_errno_ != 0) ThrowFileError("cannot write", name_, write_errno_);
  // The node bytes open the record, so its start is the write position.
  const off_t offset = static_cast<off_t>((n - 1) * kRecordSize);
  if (int err = WriteAll(fd_, std::string_view(node.data(), node.size()), offset); err != 0) {
    ThrowFileError("cannot write", name_, err);
  }
}

std::string_view TrimBlanks(std::string_view text) {
  // The explicit length keeps the zero byte in the set; a plain literal would end before it.
  constexpr std::string_view kTrimmed(" \0", 2);
  size_t first = text.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(kTrimmed);
  return text.substr(first, last - first + 1);
}

}  // namespace kavrint
