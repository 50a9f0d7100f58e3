// The record of the statistics file KVRTSTAT.DAT: 29 bytes, little-endian, no header.
//
//   offset  size  field
//        0    15  Node            CP437 text, blank-padded on the right
//       15     4  CurrentMinutes  IEEE 754 binary32: minutes in the latest run
//       19     2  Periods         int16: runs in which the node was seen
//       21     4  TotalMinutes    binary32: minutes over all those runs
//       25     4  AverageMinutes  binary32: TotalMinutes / Periods at the last update
//
// Record n (from 1) is bytes 29(n-1) to 29n-1. Bytes after the last whole record belong
// to no record. A record whose Node is exactly DeletionMark is marked for deletion: the
// next packing drops it.
#ifndef KAVRINT_TALLY_STAT_RECORD_H_
#define KAVRINT_TALLY_STAT_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrint {

constexpr size_t kNodeSize = 15;
constexpr size_t kCurrentMinutesSize = 4;
constexpr size_t kPeriodsSize = 2;
constexpr size_t kTotalMinutesSize = 4;
constexpr size_t kAverageMinutesSize = 4;

// The Node of a record marked for deletion: "9:999/9" and 8 blanks.
inline constexpr std::string_view DeletionMark = "9:999/9        ";
static_assert(DeletionMark.size() == kNodeSize);

// `node` padded on the right with blanks to 15 characters (cut to 15 when longer).
std::array<char, kNodeSize> PadNode(std::string_view node);

struct StatRecord {
  static constexpr size_t kEncodedLength =
      kNodeSize + kCurrentMinutesSize + kPeriodsSize + kTotalMinutesSize + kAverageMinutesSize;
  // Node comes first: a record's Node bytes are the kNodeSize bytes at its FileOffset.
  static constexpr size_t kNodeOffset = 0;

  // Where record `n` (from 1) begins in the file. REQUIRES: n >= 1.
  static constexpr uint64_t FileOffset(int64_t n) {
    return static_cast<uint64_t>(n - 1) * kEncodedLength;
  }

  std::array<char, kNodeSize> Node;  // as stored: padding included
  float CurrentMinutes = 0;
  int16_t Periods = 0;
  float TotalMinutes = 0;
  float AverageMinutes = 0;

  StatRecord() { Node.fill(' '); }

  std::string_view NodeText() const { return {Node.data(), Node.size()}; }
  bool MarkedForDeletion() const { return NodeText() == DeletionMark; }
  void MarkForDeletion() { Node = PadNode(DeletionMark); }
  // Appends exactly kEncodedLength bytes.
  void EncodeTo(std::string* out) const;
  // The same kEncodedLength bytes at `out`.
  void EncodeInto(char* out) const;
  // REQUIRES: bytes.size() >= kEncodedLength. Reads the first kEncodedLength bytes.
  static StatRecord DecodeFrom(std::string_view bytes);
};
static_assert(StatRecord::kEncodedLength == 29);

// A record of `node` (padded or cut to 15 characters) with these figures.
StatRecord MakeStatRecord(std::string_view node, float current, int16_t periods, float total,
                          float average);

// The number of whole records in a file of `length` bytes.
constexpr int64_t RecordCountFor(uint64_t length) {
  return static_cast<int64_t>(length / StatRecord::kEncodedLength);
}

// Little-endian helpers, byte by byte (one store each where the processor is
// little-endian); the encoders write at `out`.
void EncodeFixed16(char* out, uint16_t value);
void EncodeFixed32(char* out, uint32_t value);
uint16_t DecodeFixed16(const char* p);
uint32_t DecodeFixed32(const char* p);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_STAT_RECORD_H_
