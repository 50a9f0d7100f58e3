// Sorting texts as unsigned bytes, fast: each text's first 32 bytes are held in four
// big-endian numbers, so the sort compares and moves small items and seldom reaches into
// the texts, whose sorted order would scatter the reads.
#ifndef KAVRINT_TALLY_STRING_SORT_H_
#define KAVRINT_TALLY_STRING_SORT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kavrint {

// Reorders `texts` in place: ascending when `direction` is 0, descending otherwise. Texts
// compare position by position as unsigned bytes; a text that is a prefix of another
// comes first (ascending). The views are moved, never the bytes they point at.
void SortStringArray(std::span<std::string_view> texts, int direction = 0);

// Bytes of a text held in its SortItem.
inline constexpr size_t kInlineBytes = 32;

// A text with its first kInlineBytes held as four big-endian numbers (zero bytes after
// its end), its length and its place in the input. A zero byte is the lowest byte, so
// the numbers' order never contradicts the texts' order.
struct SortItem {
  uint64_t words[4];
  uint32_t length;  // capped; texts longer than kInlineBytes compare the rest in place
  uint32_t index;
};

// The ascending order of `texts` as items. REQUIRES: fewer than 2^32 texts.
std::vector<SortItem> SortedItems(std::span<const std::string_view> texts);

// Writes the text of `item` at `out`, rebuilt from its numbers where it fits in them, and
// returns its length. REQUIRES: kInlineBytes bytes of room at `out` even for shorter
// texts.
size_t PutItemText(const SortItem& item, std::span<const std::string_view> texts, char* out);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_STRING_SORT_H_
