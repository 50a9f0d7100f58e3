/*
 * Packs a run's session rows and failed calls into byte strings and unpacks them one row at a
 * time. Nothing in the bytes names a field, so the order of the Put calls for a row must match the
 * Take calls in the reader's Next. Both sides hold on to the texts of the row before: the encoder
 * as views, the reader as the strings in its public members.
 */
#include "history/delta_blob.h"

#include <algorithm>
#include <cstdint>

#include "base/error.h"
#include "base/parallel.h"
#include "history/database.h"

namespace kavrint::history {
namespace {

// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
// 0x02.
void PutNumber(uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// Counts may in principle be negative: zigzag keeps small ones short either way.
void PutSigned(int64_t value, std::string* out) {
  PutNumber((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63), out);
}

// `text` as the length it shares with `before`, then the rest; `before` becomes `text`.
void PutText(std::string_view text, std::string_view* before, std::string* out) {
  size_t shared = 0;
  const size_t most = std::min(text.size(), before->size());
  while (shared < most && text[shared] == (*before)[shared]) ++shared;
  // "abcd" after "abxy" gives 2, 2 and "cd"; a text equal to the one before adds no characters.
  PutNumber(shared, out);
  PutNumber(text.size() - shared, out);
  out->append(text.substr(shared));
  *before = text;
}

[[noreturn]] void ThrowMalformed() {
  throw FatalError(std::string("cannot read file ") + kHistoryFileName +
                   ": its pending rows are malformed");
}

uint64_t TakeNumber(std::string_view* in) {
  uint64_t value = 0;
  // Ten rounds at most, as 64 bits need; a tenth byte that asks for another is malformed.
  for (int shift = 0; shift < 64; shift += 7) {
    if (in->empty()) ThrowMalformed();
    const auto byte = static_cast<uint8_t>(in->front());
    in->remove_prefix(1);
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  ThrowMalformed();
}

int64_t TakeSigned(std::string_view* in) {
  const uint64_t value = TakeNumber(in);
  return static_cast<int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

// The text after `*text` (the same column of the row before), in place.
void TakeText(std::string_view* in, std::string* text) {
  const uint64_t shared = TakeNumber(in);
  const uint64_t rest = TakeNumber(in);
  // Checked before use: a longer `shared` would make resize pad with zero bytes, and a longer
  // `rest` would take remove_prefix past the end.
  if (shared > text->size() || rest > in->size()) ThrowMalformed();
  text->resize(shared);
  text->append(in->substr(0, rest));
  in->remove_prefix(rest);
}

// The blob of rows [begin, end).
std::string EncodeSessionBlob(const SessionRow* begin, const SessionRow* end) {
  std::string out;
  std::string_view before[6];
  // The texts of this row and of the one before, which `before` views: two in turn.
  SessionKey keys[2];
  SessionSums sums[2];
  for (const SessionRow* row = begin; row != end; ++row) {
    SessionKey& key = keys[(row - begin) % 2];
    SessionSums& sum = sums[(row - begin) % 2];
    // This overwrites the texts of two rows back, which no view uses any more. With a single slot
    // each text would be compared with itself.
    FormTexts(*row, &key, &sum);
    PutText(key.day, &before[0], &out);
    PutText(key.node, &before[1], &out);
    PutText(key.direction, &before[2], &out);
    PutText(key.result, &before[3], &out);
    for (int64_t n : {sum.sessions, sum.seconds, sum.bytes_sent, sum.bytes_received,
                      sum.files_sent, sum.files_received}) {
      PutSigned(n, &out);
    }
    PutText(sum.first_seen, &before[4], &out);
    PutText(sum.last_seen, &before[5], &out);
  }
  return out;
}

}  // namespace

std::vector<std::string> EncodeSessions(const DayRows& rows) {
  const size_t n = rows.sessions.size();
  std::vector<std::string> blobs((n + kRowsPerBlob - 1) / kRowsPerBlob);
  ForEachOnThreads(blobs.size(), ThreadsFor(n, kRowsPerBlob), [&](size_t b) {
    const SessionRow* first = rows.sessions.data() + b * kRowsPerBlob;
    blobs[b] = EncodeSessionBlob(first, first + std::min(kRowsPerBlob, n - b * kRowsPerBlob));
  });
  return blobs;
}

std::vector<std::string> EncodeCalls(const DayRows& rows) {
  std::vector<std::string> blobs;
  std::string_view before[2];
  size_t count = 0;
  for (const auto& [key, calls] : rows.failed_calls) {
    // A new blob starts at rows 0, 65536 and so on, and forgets the texts before it, since its
    // reader starts with empty ones.
    if (count++ % kRowsPerBlob == 0) {
      blobs.emplace_back();
      for (std::string_view& b : before) b = {};
    }
    PutText(key.day, &before[0], &blobs.back());
    PutText(key.node, &before[1], &blobs.back());
    PutSigned(calls, &blobs.back());
  }
  return blobs;
}

// The strings left in `key` and `sums` are the base of the next row's texts, so a caller must not
// change them between calls. A blob that ends within a row throws.
bool SessionBlobReader::Next() {
  if (in_.empty()) return false;
  TakeText(&in_, &key.day);
  TakeText(&in_, &key.node);
  TakeText(&in_, &key.direction);
  TakeText(&in_, &key.result);
  for (int64_t* n : {&sums.sessions, &sums.seconds, &sums.bytes_sent, &sums.bytes_received,
                     &sums.files_sent, &sums.files_received}) {
    *n = TakeSigned(&in_);
  }
  TakeText(&in_, &sums.first_seen);
  TakeText(&in_, &sums.last_seen);
  return true;
}

bool CallBlobReader::Next() {
  if (in_.empty()) return false;
  TakeText(&in_, &key.day);
  TakeText(&in_, &key.node);
  calls = TakeSigned(&in_);
  return true;
}

}  // namespace kavrint::history
