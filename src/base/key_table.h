// Open addressing over items the caller keeps in a vector in the order added, each found
// by a hash of its key: a slot holds an item's index + 1, 0 when free; a key's chain runs
// on slot by slot (linear probing), and the slots are kept at most half full. Small and
// flat, so that the slots and the items of a few thousand keys stay in the processor's
// second-level cache. The scan's groups and the merge's node texts are both found so.
#ifndef KAVRINT_BASE_KEY_TABLE_H_
#define KAVRINT_BASE_KEY_TABLE_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kavrint {

// A key of two numbers hashed, well mixed in its low bits, which pick the slot (texts
// packed into the numbers differ mostly in their last bytes).
inline uint64_t HashOfKey(uint64_t high, uint64_t low) {
  uint64_t h = high * 0x9E3779B97F4A7C15u ^ low * 0xC2B2AE3D27D4EB4Fu;
  h = (h ^ (h >> 32)) * 0xFF51AFD7ED558CCDu;
  return h ^ (h >> 32);
}

class KeySlots {
 public:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  // Slots for `items` items, so that adding them never grows the slots. REQUIRES: empty.
  void Reserve(size_t items) { slots_.assign(std::bit_ceil(std::max<size_t>(16, 2 * items + 2)), 0); }

  // The index of the item for which `same` is true, found along the chain of `hash`, or
  // of a new one appended to `items` by `make`; `hash_of` hashes an item's key, for when
  // the slots grow.
  template <class Item, class Same, class Make, class HashOf>
  uint32_t FindOrAdd(std::vector<Item>& items, uint64_t hash, Same same, Make make,
                     HashOf hash_of) {
    if (items.size() * 2 + 2 > slots_.size()) Grow(items, hash_of);
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      if (slots_[s] == 0) {
        items.push_back(make());
        slots_[s] = static_cast<uint32_t>(items.size());
        return slots_[s] - 1;
      }
      if (same(items[slots_[s] - 1])) return slots_[s] - 1;
    }
  }

  // The index of the item for which `same` is true, or kNone.
  template <class Item, class Same>
  uint32_t Find(const std::vector<Item>& items, uint64_t hash, Same same) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      if (slots_[s] == 0) return kNone;
      if (same(items[slots_[s] - 1])) return slots_[s] - 1;
    }
  }

  // The first slot of `hash`'s chain: an item's index + 1, or 0 (also without slots).
  uint32_t First(uint64_t hash) const {
    return slots_.empty() ? 0 : slots_[hash & (slots_.size() - 1)];
  }
  // Asks for the first slot of `hash`'s chain, so that a lookup soon after waits less.
  void Prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  // The slots themselves, for giving their memory back.
  std::vector<uint32_t>& slots() { return slots_; }

 private:
  // Doubles the slots (64 at first) and places every item again. Out of line: it is
  // rare, and the lookup runs once per session line.
  template <class Item, class HashOf>
  [[gnu::noinline]] void Grow(const std::vector<Item>& items, HashOf hash_of) {
    slots_.assign(std::max<size_t>(64, slots_.size() * 2), 0);
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < items.size(); ++i) {
      size_t s = hash_of(items[i]) & mask;
      while (slots_[s] != 0) s = (s + 1) & mask;
      slots_[s] = static_cast<uint32_t>(i + 1);
    }
  }

  std::vector<uint32_t> slots_;
};

}  // namespace kavrint

#endif  // KAVRINT_BASE_KEY_TABLE_H_
