#include "tally/string_sort.h"

#include <algorithm>
#include <cstring>

#include "base/big_endian.h"

namespace kavrint {
namespace {

SortItem MakeItem(std::string_view text, size_t index) {
  char bytes[kInlineBytes] = {};
  std::memcpy(bytes, text.data(), std::min(text.size(), kInlineBytes));
  SortItem item;
  for (size_t w = 0; w < 4; ++w) item.words[w] = LoadBigEndian(bytes + 8 * w);
  item.length = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  item.index = static_cast<uint32_t>(index);
  return item;
}

// Orders items completely: their numbers, then their lengths (both texts within the
// numbers) or the rest of the texts.
struct ItemOrder {
  std::span<const std::string_view> texts;
  bool operator()(const SortItem& a, const SortItem& b) const {
    for (size_t w = 0; w < 4; ++w) {
      if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
    }
    // Equal numbers and a text within them: that text is a prefix of the other, whose
    // bytes beyond it are zeros, so the lengths decide.
    if (a.length <= kInlineBytes || b.length <= kInlineBytes) return a.length < b.length;
    // char_traits<char> compares as unsigned bytes.
    return texts[a.index].substr(kInlineBytes) < texts[b.index].substr(kInlineBytes);
  }
};

unsigned ByteOf(const SortItem& item, size_t depth) {
  return static_cast<unsigned>(item.words[depth / 8] >> (56 - 8 * (depth % 8))) & 0xFF;
}

// Most-significant-byte radix sort of a[0..n) whose items agree on their first `depth`
// bytes, through the scratch space `tmp` of the same size. A byte that all items share
// costs one counting pass; small groups go to a comparison sort.
void RadixSort(SortItem* a, SortItem* tmp, size_t n, size_t depth, const ItemOrder& order) {
  while (n > 48 && depth < kInlineBytes) {
    size_t count[256] = {};
    for (size_t i = 0; i < n; ++i) ++count[ByteOf(a[i], depth)];
    if (count[ByteOf(a[0], depth)] == n) {
      ++depth;
      continue;
    }
    size_t start[256];
    size_t sum = 0;
    for (size_t b = 0; b < 256; ++b) {
      start[b] = sum;
      sum += count[b];
    }
    size_t next[256];
    std::copy(start, start + 256, next);
    for (size_t i = 0; i < n; ++i) tmp[next[ByteOf(a[i], depth)]++] = a[i];
    std::copy(tmp, tmp + n, a);
    for (size_t b = 0; b < 256; ++b) {
      if (count[b] > 1) RadixSort(a + start[b], tmp + start[b], count[b], depth + 1, order);
    }
    return;
  }
  std::sort(a, a + n, order);
}

}  // namespace

std::vector<SortItem> SortedItems(std::span<const std::string_view> texts) {
  std::vector<SortItem> items;
  items.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) items.push_back(MakeItem(texts[i], i));
  std::vector<SortItem> scratch(items.size());
  RadixSort(items.data(), scratch.data(), items.size(), 0, ItemOrder{texts});
  return items;
}

size_t PutItemText(const SortItem& item, std::span<const std::string_view> texts, char* out) {
  if (item.length > kInlineBytes) {
    std::string_view text = texts[item.index];
    std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  for (size_t w = 0; w < 4; ++w) StoreBigEndian(item.words[w], out + 8 * w);
  return item.length;
}

void SortStringArray(std::span<std::string_view> texts, int direction) {
  std::vector<std::string_view> input(texts.begin(), texts.end());
  std::vector<SortItem> items = SortedItems(input);
  for (size_t i = 0; i < items.size(); ++i) texts[i] = input[items[i].index];
  // Equal texts are equal bytes, so the reverse of the ascending order is the descending one.
  if (direction != 0) std::reverse(texts.begin(), texts.end());
}

}  // namespace kavrint
