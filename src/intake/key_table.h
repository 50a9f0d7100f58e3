// Open addressing over items that carry a packed session key (see session_line.h): each
// slot holds an item's index + 1, 0 when free, and the slots are kept at most half full.
// The scan's groups and the tally's keys of the whole run are both found this way.
#ifndef KAVRINT_INTAKE_KEY_TABLE_H_
#define KAVRINT_INTAKE_KEY_TABLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavrint {

// Well mixed in its low bits, which pick the slot: node texts differ in their last bytes.
// Keys hold no zero byte, so the two numbers give the length too.
inline uint64_t HashOfKey(uint64_t high, uint64_t low) {
  uint64_t h = high * 0x9E3779B97F4A7C15u ^ low * 0xC2B2AE3D27D4EB4Fu;
  h = (h ^ (h >> 32)) * 0xFF51AFD7ED558CCDu;
  return h ^ (h >> 32);
}

// Doubles the slots (64 at first) and places every item again; `hash_of` hashes an
// item's key. Out of line: it is rare, and the lookup runs once per session line.
template <class Item, class HashOf>
[[gnu::noinline]] void GrowKeySlots(std::vector<uint32_t>& slots, const std::vector<Item>& items,
                                    HashOf hash_of) {
  slots.assign(std::max<size_t>(64, slots.size() * 2), 0);
  const size_t mask = slots.size() - 1;
  for (size_t i = 0; i < items.size(); ++i) {
    size_t s = hash_of(items[i]) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = static_cast<uint32_t>(i + 1);
  }
}

// The index of the item for which `same` is true, found along the chain of `hash`, or of
// a new one made by `make`.
template <class Item, class Same, class Make, class HashOf>
uint32_t FindOrAddKey(std::vector<uint32_t>& slots, std::vector<Item>& items, uint64_t hash,
                      Same same, Make make, HashOf hash_of) {
  if (items.size() * 2 + 2 > slots.size()) GrowKeySlots(slots, items, hash_of);
  const size_t mask = slots.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    if (slots[s] == 0) {
      items.push_back(make());
      slots[s] = static_cast<uint32_t>(items.size());
      return slots[s] - 1;
    }
    if (same(items[slots[s] - 1])) return slots[s] - 1;
  }
}

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_KEY_TABLE_H_
