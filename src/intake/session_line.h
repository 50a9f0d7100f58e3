// The session temp file KVRT.$$$ and its lines, in one place: the line a session summary
// of a log becomes, its packed form (a key of two numbers and a rest of one) in which the
// scan groups the lines and the tally sorts them, and the reading of a line's fields.
//
// A session line is the node (at most kNodeLength characters), a comma, the seconds as a
// sign place (blank or "-") and digits, a blank and CR LF: "2:5020/1,  300 ". Sorted, the
// file ends with kEndMarkerLine.
#ifndef KAVRINT_INTAKE_SESSION_LINE_H_
#define KAVRINT_INTAKE_SESSION_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/big_endian.h"

namespace kavrint {

// The session temp file, in the current directory.
inline constexpr char kSessionFileName[] = "KVRT.$$$";

// The last line of the sorted session temp file: five code-254 characters, ", 0".
inline constexpr std::string_view kEndMarkerLine = "\xfe\xfe\xfe\xfe\xfe, 0\r\n";

// Node texts are cut to this many characters.
inline constexpr size_t kNodeLength = 15;

// The packed form of a line without its line end: the key (the node and its comma)
// big-endian in two numbers, the rest (sign place, digits, blank) in one, zeros after the
// ends. A line packs when its key and its rest fit these limits.
inline constexpr size_t kPackedKeyBytes = 16;
inline constexpr size_t kPackedRestBytes = 8;
// Seconds of at most this many digits pack (with the sign place and the blank).
inline constexpr size_t kPackedSecondsDigits = kPackedRestBytes - 2;
// Room that PutSessionLine needs at its output, the line end included.
inline constexpr size_t kPackedLineRoom = kPackedKeyBytes + kPackedRestBytes + 2;

static_assert(kPackedKeyBytes == 2 * sizeof(uint64_t), "a key is two numbers");
static_assert(kPackedRestBytes == sizeof(uint64_t), "a rest is one number");
static_assert(kNodeLength + 1 <= kPackedKeyBytes, "a node without comma packs with its comma");
static_assert(kPackedSecondsDigits >= 6, "the usual seconds of a session pack");

// The first `k` (0 to 8) bytes of a big-endian number, zeros after them.
inline uint64_t FirstBytes(uint64_t word, size_t k) {
  return k == 0 ? 0 : word & (~uint64_t{0} << (64 - 8 * k));
}

// The first `n` bytes at `p` (n <= 8) as a big-endian number, zeros after them. Reads
// only those bytes.
inline uint64_t PackBytes(const char* p, size_t n) {
  uint64_t word = 0;
  std::memcpy(&word, p, n);
  return SwapToBigEndian(word);
}

// The length of a packed text that holds no zero byte.
inline size_t PackedLength(uint64_t value) {
  return value == 0 ? 0 : 8 - static_cast<size_t>(__builtin_ctzll(value)) / 8;
}

// The length of a packed key: keys hold no zero byte.
inline uint32_t SessionKeyLength(uint64_t key_high, uint64_t key_low) {
  return static_cast<uint32_t>(key_low != 0 ? 8 + PackedLength(key_low) : PackedLength(key_high));
}

// Writes the line of a packed key and rest, without its line end, and returns its end.
// Whole numbers are stored and the end moved back to the texts' lengths: fixed-size
// copies, where copies of a line's few bytes would each call memcpy.
// REQUIRES: kPackedLineRoom bytes of room at `out`.
inline char* PutSessionLine(uint64_t key_high, uint64_t key_low, uint32_t key_length, uint64_t rest,
                            char* out) {
  StoreBigEndian(key_high, out);
  StoreBigEndian(key_low, out + 8);
  out += key_length;
  StoreBigEndian(rest, out);
  return out + PackedLength(rest);
}

// What a summary log line gives besides its session line.
struct SessionFields {
  size_t key_length = 0;  // the node and its comma; 0 when the node holds a comma itself
  int32_t seconds = 0;
};

// For a summary line (one with "Seconds:"): appends its session line to `out` (with CR
// LF) and returns true, or returns false for the excluded nodes "0/0", "1:0/0" and
// "BBS". The node is the text after the last blank ("Unknown" without a blank), cut
// before its first "@" and then to kNodeLength characters; the seconds are
// TextToInteger of the line from column 33, or from column 36 in a line with hundredths
// after its time stamp (see summary_columns.h).
bool AppendSessionLine(std::string_view line, std::string* out);
// The same, also giving the key length and the seconds of the line appended.
bool AppendSessionLineAndFields(std::string_view line, std::string* out, SessionFields* fields);

// Appends the session line (with CR LF) of `node`, cut to kNodeLength characters, and
// `seconds`.
void AppendNodeSessionLine(std::string_view node, int32_t seconds, std::string* out);

// True for the nodes whose sessions are never counted.
inline bool IsExcludedNode(std::string_view node) {
  return node == "0/0" || node == "1:0/0" || node == "BBS";
}

// The text before the first comma of a session line (all of it when there is none).
std::string_view SessionLineNode(std::string_view line);
// The integer after the last comma of a session line, 0 when there is no comma.
int32_t SessionLineSeconds(std::string_view line);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_SESSION_LINE_H_
