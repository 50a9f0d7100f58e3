// The usual session summary line packed straight from the log line, without forming its
// text: a node whose first 16 bytes hold its end or its "@", without comma, and seconds
// written as at most kPackedSecondsDigits digits (no leading zero, no sign). Any other
// summary line goes through AppendSessionLine. Inline: this runs once per session.
#ifndef KAVRINT_INTAKE_FAST_SESSION_H_
#define KAVRINT_INTAKE_FAST_SESSION_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/byte_search.h"
#include "intake/session_line.h"
#include "intake/summary_columns.h"

namespace kavrint {

// A summary line in its packed form (see session_line.h).
struct PackedSession {
  uint64_t key_high = 0;
  uint64_t key_low = 0;
  uint32_t key_length = 0;
  uint64_t rest = 0;
  uint32_t rest_length = 0;
  uint32_t seconds = 0;
};

enum class FastSession {
  kPacked,    // `PackedSession` holds the line
  kExcluded,  // a node whose sessions are not counted
  kOther,     // not the usual form: take the line through its text
};

namespace fast_session {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The node of a summary line, from one 16-byte load: the bytes after the last blank, up
// to the first "@" or the line's end.
struct NodeLoad {
  const char* start = nullptr;
  bytes::V16 text;      // the 16 bytes from `start`
  size_t length = 0;    // of the node before "@"
  size_t key_node = 0;  // the node cut to kNodeLength
};

// False when the line has no blank, its node reaches past 16 bytes without "@", or
// fewer than 16 bytes may be read from the node on.
inline bool LoadNode(std::string_view line, const char* data_end, NodeLoad* node) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  const char* start = bytes::FindAfterLastByte(begin, end, ' ');
  if (start == begin || data_end - start < 16) return false;
  const size_t span = static_cast<size_t>(end - start);
  node->start = start;
  node->text = bytes::Load(start);
  const uint32_t inside = span < 16 ? (1u << span) - 1 : 0xFFFFu;
  const uint32_t at = bytes::Mask(node->text == '@') & inside;
  if (at == 0 && span > 16) return false;
  node->length = at != 0 ? static_cast<size_t>(__builtin_ctz(at)) : span;
  node->key_node = std::min(node->length, kNodeLength);
  return true;
}

// The seconds from column 33 (36 after hundredths), as TextToInteger reads them: digits, then
// blanks and no further digit. Sets the digits' start and count; false for any other form, or when
// fewer than 8 bytes may be read from the digits on.
inline bool ReadSeconds(std::string_view line, const char* data_end, const char** digits,
                        size_t* digit_count, uint32_t* seconds) {
  const size_t column = SecondsColumnOf(line);
  if (line.size() <= column) return false;
  const char* end = line.data() + line.size();
  const char* first = line.data() + column;
  const char* after = first;
  uint32_t value = 0;
  while (after < end && after - first <= static_cast<ptrdiff_t>(kPackedSecondsDigits) &&
         IsDigit(*after)) {
    value = value * 10 + static_cast<uint32_t>(*after++ - '0');
  }
  const size_t count = static_cast<size_t>(after - first);
  if (count == 0 || count > kPackedSecondsDigits || (*first == '0' && count > 1)) return false;
  const char* next = after;
  while (next < end && *next == ' ') ++next;
  if (next < end && IsDigit(*next)) return false;
  if (data_end - first < 8) return false;
  *digits = first;
  *digit_count = count;
  *seconds = value;
  return true;
}

// The rest: a blank (the sign's place), the digits and a blank, from one load that
// begins one byte before the digits.
inline uint64_t PackRest(const char* digits, size_t digit_count) {
  const size_t rest_length = digit_count + 2;
  const unsigned tail_shift = static_cast<unsigned>(8 * (7 - (digit_count + 1)));
  uint64_t rest = FirstBytes(LoadBigEndian(digits - 1), rest_length) & ~(uint64_t{0xFF} << 56) &
                  ~(uint64_t{0xFF} << tail_shift);
  return rest | uint64_t{' '} << 56 | uint64_t{' '} << tail_shift;
}

// The key (the node cut to kNodeLength, and a comma) from the node's bytes already loaded.
inline void PackKey(const NodeLoad& node, PackedSession* out) {
  char node_bytes[16];
  std::memcpy(node_bytes, &node.text, sizeof node_bytes);
  const size_t n = node.key_node;
  uint64_t high = FirstBytes(LoadBigEndian(node_bytes), std::min<size_t>(n, 8));
  uint64_t low = n > 8 ? FirstBytes(LoadBigEndian(node_bytes + 8), n - 8) : 0;
  if (n < 8) {
    high |= uint64_t{','} << (56 - 8 * n);
  } else {
    low |= uint64_t{','} << (56 - 8 * (n - 8));
  }
  out->key_high = high;
  out->key_low = low;
  out->key_length = static_cast<uint32_t>(n + 1);
}

}  // namespace fast_session

// Packs the summary log line `line` into `out` when it has the usual form. Reads up to
// 16 bytes past a field, never past `data_end`.
[[gnu::always_inline]] inline FastSession PackSummaryLine(std::string_view line,
                                                          const char* data_end,
                                                          PackedSession* out) {
  using namespace fast_session;
  NodeLoad node;
  if (!LoadNode(line, data_end, &node)) return FastSession::kOther;
  if (IsExcludedNode(std::string_view(node.start, node.length))) return FastSession::kExcluded;
  if ((bytes::Mask(node.text == ',') & ((1u << node.key_node) - 1)) != 0) {
    return FastSession::kOther;
  }
  const char* digits = nullptr;
  size_t digit_count = 0;
  if (!ReadSeconds(line, data_end, &digits, &digit_count, &out->seconds)) {
    return FastSession::kOther;
  }
  out->rest = PackRest(digits, digit_count);
  out->rest_length = static_cast<uint32_t>(digit_count + 2);
  PackKey(node, out);
  return FastSession::kPacked;
}

// Packs the session line of a node and its seconds into `out`, when it packs: the node's
// kPackedKeyBytes bytes at `node_bytes` (zeros after its `node_length` bytes, no comma
// among them) and seconds of at most kPackedSecondsDigits digits. False otherwise.
// REQUIRES: node_length <= kNodeLength.
inline bool PackNodeSession(const char* node_bytes, size_t node_length, int32_t seconds,
                            PackedSession* out) {
  const uint32_t magnitude =
      seconds < 0 ? 0u - static_cast<uint32_t>(seconds) : static_cast<uint32_t>(seconds);
  if (magnitude > 999999) return false;
  static_assert(kPackedSecondsDigits == 6, "six digits end below 1000000");
  uint64_t high = LoadBigEndian(node_bytes);
  uint64_t low = LoadBigEndian(node_bytes + 8);
  if (node_length < 8) {
    high |= uint64_t{','} << (56 - 8 * node_length);
  } else {
    low |= uint64_t{','} << (56 - 8 * (node_length - 8));
  }
  // The rest: the sign's place, the digits, a blank.
  char digits[kPackedSecondsDigits];
  size_t count = 0;
  uint32_t m = magnitude;
  do {
    digits[count++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  uint64_t rest = uint64_t{static_cast<unsigned char>(seconds < 0 ? '-' : ' ')} << 56;
  for (size_t i = 0; i < count; ++i) {
    rest |= uint64_t{static_cast<unsigned char>(digits[count - 1 - i])} << (48 - 8 * i);
  }
  rest |= uint64_t{' '} << (48 - 8 * count);
  out->key_high = high;
  out->key_low = low;
  out->key_length = static_cast<uint32_t>(node_length + 1);
  out->rest = rest;
  out->rest_length = static_cast<uint32_t>(count + 2);
  out->seconds = magnitude;  // the caller keeps the sign
  return true;
}

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_FAST_SESSION_H_
