// The statistics file opened for record access by number, as the deletion screen and
// the packing use it: records are read where they lie and a mark is written in place.
#ifndef KAVRINT_MAINTENANCE_STAT_FILE_H_
#define KAVRINT_MAINTENANCE_STAT_FILE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tally/stat_record.h"

namespace kavrint {

inline constexpr char kStatisticsFileName[] = "KVRTSTAT.DAT";

class StatFile {
 public:
  // Opens `name` for reading and writing; a file that may only be read (permissions, a
  // read-only file system) is opened for reading, and WriteNode then fails. RecordCount
  // is taken from the length now (whole records only). Throws FatalError when the file
  // cannot be opened or its length read.
  explicit StatFile(std::string name);
  ~StatFile();
  StatFile(const StatFile&) = delete;
  StatFile& operator=(const StatFile&) = delete;

  const std::string& name() const { return name_; }
  int64_t RecordCount() const { return record_count_; }

  // Record `n` (1 to RecordCount()). Throws FatalError when it cannot be read whole.
  StatRecord ReadRecord(int64_t n) const;
  // Records `first` to `first + count - 1` as their 29-byte encodings, one after the
  // other, into `out` (replacing its content). REQUIRES: the range lies within
  // 1..RecordCount(). Throws FatalError when they cannot be read whole.
  void ReadRecordBytes(int64_t first, int64_t count, std::string* out) const;
  // Writes `node` over the 15 Node bytes of record `n` and nothing else. Throws
  // FatalError naming the file and the cause when the file cannot be written.
  void WriteNode(int64_t n, const std::array<char, kNodeSize>& node);

  // Closes the file; idempotent. Reading or writing afterwards is an error.
  void Close();

 private:
  std::string name_;
  int fd_ = -1;
  int write_errno_ = 0;  // why the file is open for reading only, 0 when writable
  int64_t record_count_ = 0;
};

// `text` without its leading and trailing blanks (code 32) and zero bytes; such
// characters between others stay.
std::string_view TrimBlanks(std::string_view text);

}  // namespace kavrint

#endif  // KAVRINT_MAINTENANCE_STAT_FILE_H_
