/*
 * Turns a node's statistics into packed bytes and back: the node, current minutes, periods, total
 * minutes and average minutes, with no gaps. Encoding and decoding step through the fields in the
 * same order, so a change to one needs the same change in the other. Numbers go low byte first by
 * shifts, floats as their bit patterns, whatever the processor's byte order.
 */
#include "tally/stat_record.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace kavrint {

void EncodeFixed16(char* out, uint16_t value) {
  out[0] = static_cast<char>(value & 0xFF);
  out[1] = static_cast<char>(value >> 8);
}

void EncodeFixed32(char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Without the casts to uint8_t, a byte of 0x80 or more would be sign-extended where char is signed
// and overwrite the high byte.
uint16_t DecodeFixed16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

uint32_t DecodeFixed32(const char* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(p[i]);
  return value;
}

// Appends, so records can follow one another in `out`.
void StatRecord::EncodeTo(std::string* out) const {
  const size_t start = out->size();
  out->resize(start + kEncodedLength);
  EncodeInto(out->data() + start);
}

void StatRecord::EncodeInto(char* out) const {
  std::memcpy(out, Node.data(), kNodeSize);
  out += kNodeSize;
  EncodeFixed32(out, std::bit_cast<uint32_t>(CurrentMinutes));
  out += kCurrentMinutesSize;
  EncodeFixed16(out, static_cast<uint16_t>(Periods));
  out += kPeriodsSize;
  EncodeFixed32(out, std::bit_cast<uint32_t>(TotalMinutes));
  out += kTotalMinutesSize;
  EncodeFixed32(out, std::bit_cast<uint32_t>(AverageMinutes));
}

StatRecord StatRecord::DecodeFrom(std::string_view bytes) {
  assert(bytes.size() >= kEncodedLength);
  StatRecord r;
  const char* p = bytes.data();
  std::copy(p, p + kNodeSize, r.Node.begin());
  p += kNodeSize;
  r.CurrentMinutes = std::bit_cast<float>(DecodeFixed32(p));
  p += kCurrentMinutesSize;
  // Negative counts survive: -1 is stored as FF FF, read as 65535 and cast back to -1.
  r.Periods = static_cast<int16_t>(DecodeFixed16(p));
  p += kPeriodsSize;
  r.TotalMinutes = std::bit_cast<float>(DecodeFixed32(p));
  p += kTotalMinutesSize;
  r.AverageMinutes = std::bit_cast<float>(DecodeFixed32(p));
  return r;
}

StatRecord MakeStatRecord(std::string_view node, float current, int16_t periods, float total,
                          float average) {
  StatRecord r;
  r.Node = PadNode(node);
  r.CurrentMinutes = current;
  r.Periods = periods;
  r.TotalMinutes = total;
  r.AverageMinutes = average;
  return r;
}

// A longer node is cut to kNodeSize; no zero byte ends the result.
std::array<char, kNodeSize> PadNode(std::string_view node) {
  std::array<char, kNodeSize> padded;
  padded.fill(' ');
  std::copy_n(node.begin(), std::min(node.size(), kNodeSize), padded.begin());
  return padded;
}

}  // namespace kavrint
