// Eight bytes read and written as one big-endian number, whatever the processor's byte
// order: packed texts compare as numbers in the order of their bytes.
#ifndef KAVRINT_BASE_BIG_ENDIAN_H_
#define KAVRINT_BASE_BIG_ENDIAN_H_

#include <bit>
#include <cstdint>
#include <cstring>

namespace kavrint {

// A native number turned into big-endian byte order, or back.
inline uint64_t SwapToBigEndian(uint64_t value) {
  return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
}

// The eight bytes at `p` as a big-endian number (the byte at p the most significant).
inline uint64_t LoadBigEndian(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return SwapToBigEndian(word);
}

// Writes `value` at `out` as eight big-endian bytes.
inline void StoreBigEndian(uint64_t value, char* out) {
  const uint64_t word = SwapToBigEndian(value);
  std::memcpy(out, &word, sizeof word);
}

}  // namespace kavrint

#endif  // KAVRINT_BASE_BIG_ENDIAN_H_
