// Statistics records for the maintenance tests, and a working directory of their own.
#ifndef KAVRINT_TESTS_MAINTENANCE_STAT_FILE_FIXTURE_H_
#define KAVRINT_TESTS_MAINTENANCE_STAT_FILE_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "support/temp_dir.h"
#include "tally/stat_record.h"

namespace kavrint::testing {

// The 29 bytes of a record. `node` is taken as it stands when it has 15 characters and
// padded with blanks otherwise.
inline std::string Record(std::string_view node, float current = 1, int16_t periods = 1,
                          float total = 1, float average = 1) {
  std::string bytes;
  MakeStatRecord(node, current, periods, total, average).EncodeTo(&bytes);
  return bytes;
}

// Makes a file impossible to open for writing for as long as it lives: read-only
// permissions, or for a user whom permissions do not bind, the immutable flag.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::string path) : path_(std::move(path)) {
    chmod(path_.c_str(), 0444);
    if (access(path_.c_str(), W_OK) != 0) {
      errno_ = EACCES;
      return;
    }
    if (SetImmutable(true)) {
      immutable_ = true;
      errno_ = EPERM;
    }
  }
  ~ReadOnlyFile() {
    if (immutable_) SetImmutable(false);
    chmod(path_.c_str(), 0644);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // False when neither way works here; the test should then be skipped.
  bool ok() const { return errno_ != 0; }
  // The error that opening the file for writing gives.
  int open_errno() const { return errno_; }

 private:
  bool SetImmutable(bool on) {
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
  }

  std::string path_;
  int errno_ = 0;
  bool immutable_ = false;
};

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_MAINTENANCE_STAT_FILE_FIXTURE_H_
