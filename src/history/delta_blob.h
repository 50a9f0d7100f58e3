// A run's rows as the pending delta keeps them: a few blobs rather than a row of SQL per
// row, so that committing them writes few pages. Each blob is whole in itself and holds
// up to kRowsPerBlob rows in key order; each text is kept as the length it shares with the
// same column of the row before and the rest, each number as a variable-length integer.
#ifndef KAVRINT_HISTORY_DELTA_BLOB_H_
#define KAVRINT_HISTORY_DELTA_BLOB_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "history/day_rows.h"

namespace kavrint::history {

inline constexpr size_t kRowsPerBlob = 65536;

std::vector<std::string> EncodeSessions(const DayRows& rows);
std::vector<std::string> EncodeCalls(const DayRows& rows);

// Reads the rows of one blob in order into its members. Next gives false at its end;
// throws FatalError for a blob that is cut short or malformed.
class SessionBlobReader {
 public:
  explicit SessionBlobReader(std::string_view blob) : in_(blob) {}
  bool Next();
  SessionKey key;
  SessionSums sums;

 private:
  std::string_view in_;
};

class CallBlobReader {
 public:
  explicit CallBlobReader(std::string_view blob) : in_(blob) {}
  bool Next();
  CallKey key;
  int64_t calls = 0;

 private:
  std::string_view in_;
};

}  // namespace kavrint::history

#endif  // KAVRINT_HISTORY_DELTA_BLOB_H_
