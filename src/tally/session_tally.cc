#include "tally/session_tally.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/parallel.h"
#include "base/write_all.h"
#include "intake/byte_search.h"
#include "intake/log_scanner.h"
#include "intake/text_scan.h"
#include "tally/number_text.h"
#include "tally/stats_file.h"

namespace kavrint {
namespace {

// A text with its first 32 bytes held as four big-endian numbers (zero bytes after its
// end), its length and its place in the input. Session lines fit in 32 bytes, so sorting
// them compares and moves these items only and never reaches into the texts, whose
// sorted order would scatter the reads. A zero byte is the lowest byte, so the numbers'
// order never contradicts the texts' order.
constexpr size_t kInlineBytes = 32;

struct SortItem {
  uint64_t words[4];
  uint32_t length;  // capped; texts longer than kInlineBytes compare the rest in place
  uint32_t index;
};

uint64_t BigEndian(uint64_t value) {
  return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
}

SortItem MakeItem(std::string_view text, size_t index) {
  char bytes[kInlineBytes] = {};
  std::memcpy(bytes, text.data(), std::min(text.size(), kInlineBytes));
  SortItem item;
  for (size_t w = 0; w < 4; ++w) {
    uint64_t value;
    std::memcpy(&value, bytes + 8 * w, 8);
    item.words[w] = BigEndian(value);
  }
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

// The ascending order of `texts` as items. REQUIRES: fewer than 2^32 texts.
std::vector<SortItem> SortedItems(std::span<const std::string_view> texts) {
  std::vector<SortItem> items;
  items.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) items.push_back(MakeItem(texts[i], i));
  std::vector<SortItem> scratch(items.size());
  RadixSort(items.data(), scratch.data(), items.size(), 0, ItemOrder{texts});
  return items;
}

// Writes the text of `item` at `out`, rebuilt from its numbers where it fits in them, and
// returns its length. REQUIRES: kInlineBytes bytes of room at `out` even for shorter texts.
size_t PutItemText(const SortItem& item, std::span<const std::string_view> texts, char* out) {
  if (item.length > kInlineBytes) {
    std::string_view text = texts[item.index];
    std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  for (size_t w = 0; w < 4; ++w) {
    uint64_t value = BigEndian(item.words[w]);
    std::memcpy(out + 8 * w, &value, 8);
  }
  return item.length;
}

void WriteNewFile(const char* name, std::string_view data) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowFileError("cannot create", name);
  if (int err = WriteAll(fd, data); err != 0) {
    close(fd);
    ThrowFileError("cannot write", name, err);
  }
  if (close(fd) != 0) ThrowFileError("cannot write", name);
}

// The first `count` lines of the session temp file, without their line ends.
std::vector<std::string_view> SessionLines(std::string_view text, int64_t count) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<size_t>(count));
  while (static_cast<int64_t>(lines.size()) < count && !text.empty()) {
    size_t end = static_cast<size_t>(bytes::FindByte(text.data(), text.size(), '\n') - text.data());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(text.size(), end + 1));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  if (static_cast<int64_t>(lines.size()) < count) {
    throw FatalError(std::string("cannot read file ") + kSessionFileName +
                     ": it holds fewer session lines than the scan wrote");
  }
  return lines;
}

// The text before the first comma of a session line (all of it when there is none).
std::string_view NodeOf(std::string_view line) {
  return line.substr(
      0, static_cast<size_t>(bytes::FindByte(line.data(), line.size(), ',') - line.data()));
}

// The integer after the last comma of a session line, 0 when there is no comma.
int32_t SecondsOf(std::string_view line) {
  size_t comma = line.size();
  while (comma > 0 && line[comma - 1] != ',') --comma;
  return comma == 0 ? 0 : TextToInteger(line.substr(comma));
}

void AppendTallyLine(std::string_view node, int64_t seconds, std::string* out) {
  out->append(node);
  out->push_back(',');
  AppendNumberText(seconds, out);
  out->append(" ,");
  out->append(NumberText(static_cast<float>(seconds) / 60.0f));
  out->append(" \r\n");
}

// A node and the seconds of its session lines, in sorted order.
struct NodeSum {
  std::string_view node;
  int64_t seconds;
};

// The lines sorted as whole texts, written into `sorted` (each with CR LF), and the
// node of every line with its seconds.
void SortWholeLines(std::span<const std::string_view> lines, std::string* sorted,
                    std::vector<NodeSum>* sums) {
  std::vector<SortItem> items = SortedItems(lines);
  size_t total = 0;
  for (std::string_view line : lines) total += line.size() + 2;
  sorted->assign(total + kInlineBytes, '\0');
  size_t at = 0;
  for (const SortItem& item : items) {
    size_t length = PutItemText(item, lines, sorted->data() + at);
    std::string_view line(sorted->data() + at, length);
    sums->push_back({NodeOf(line), SecondsOf(line)});
    at += length;
    (*sorted)[at++] = '\r';
    (*sorted)[at++] = '\n';
  }
  sorted->resize(at);
}

// The first `n` bytes at `p` (n <= 8) as a big-endian number, zeros after them.
uint64_t PackedBigEndian(const char* p, size_t n) {
  uint64_t value = 0;
  std::memcpy(&value, p, n);
  return BigEndian(value);
}

// Writes the `length` bytes that `value` holds big-endian.
char* PutPacked(uint64_t value, size_t length, char* out) {
  uint64_t bytes = BigEndian(value);
  std::memcpy(out, &bytes, length);
  return out + length;
}

// The length of a rest packed by PackedBigEndian: rests hold no zero byte.
size_t PackedLength(uint64_t value) {
  return value == 0 ? 0 : 8 - static_cast<size_t>(std::countr_zero(value)) / 8;
}

// Writes the line of a packed key and rest (without its line end) and returns its end.
// Whole words are stored and the end moved back to the texts' lengths: fixed-size copies,
// where copies of a line's few bytes would each call memcpy. REQUIRES: 24 bytes of room.
char* PutLine(uint64_t key_high, uint64_t key_low, uint32_t key_length, uint64_t rest, char* out) {
  out = PutPacked(key_low, 8, PutPacked(key_high, 8, out)) - (16 - key_length);
  return PutPacked(rest, 8, out) - (8 - PackedLength(rest));
}

// Well mixed in its low bits, which pick the slot: node texts differ in their last bytes.
uint64_t HashOfKey(uint64_t high, uint64_t low, uint32_t length) {
  uint64_t h = high * 0x9E3779B97F4A7C15u ^ (low + length) * 0xC2B2AE3D27D4EB4Fu;
  h = (h ^ (h >> 32)) * 0xFF51AFD7ED558CCDu;
  return h ^ (h >> 32);
}

// Open addressing over items that carry a packed key: each slot holds an item's index
// + 1, 0 when free; the slots are kept at most half full.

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

// A key of the whole run.
struct RunKey {
  uint64_t high;
  uint64_t low;
  uint32_t length;
  int64_t seconds = 0;
  uint64_t lines = 0;
  uint64_t bytes = 0;  // of its lines in the sorted file, line ends included
};

// Writes bytes [offset, ...) of `fd` through a small buffer.
class RangeWriter {
 public:
  RangeWriter(int fd, uint64_t offset) : fd_(fd), offset_(offset) {
    buffer_.reset(new char[kSize]);
  }
  // Room for `n` <= 64 bytes at the end of the buffer.
  char* Room(size_t n) {
    if (used_ + n > kSize) Flush();
    return buffer_.get() + used_;
  }
  void Used(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  // Writes what is buffered, then goes on at `offset`.
  void MoveTo(uint64_t offset) {
    Flush();
    offset_ = offset;
  }
  void Flush() {
    if (used_ > 0 && error_ == 0) {
      error_ = WriteAll(fd_, std::string_view(buffer_.get(), used_), static_cast<off_t>(offset_));
      offset_ += used_;
    }
    used_ = 0;
  }
  int error() const { return error_; }

 private:
  static constexpr size_t kSize = size_t{1} << 18;
  int fd_;
  uint64_t offset_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  int error_ = 0;
};

// Sorts the rests of one key, through `scratch`. Rests are short texts packed in
// numbers, so a least-significant-digit radix sort over the bytes in which they differ
// (a few digits) beats comparisons; few rests go to a comparison sort.
void SortRests(uint64_t* begin, uint64_t* end, std::vector<uint64_t>* scratch) {
  const size_t n = static_cast<size_t>(end - begin);
  if (n < 64) {
    std::sort(begin, end);
    return;
  }
  uint64_t differ = 0;
  for (size_t i = 1; i < n; ++i) differ |= begin[i] ^ begin[0];
  unsigned shifts[8];
  unsigned passes = 0;
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if ((differ >> shift & 0xFF) != 0) shifts[passes++] = shift;
  }
  if (passes == 0) return;
  uint32_t counts[8][256];
  std::memset(counts, 0, sizeof counts[0] * passes);
  for (size_t i = 0; i < n; ++i) {
    for (unsigned p = 0; p < passes; ++p) ++counts[p][begin[i] >> shifts[p] & 0xFF];
  }
  if (scratch->size() < n) scratch->resize(n);
  uint64_t* from = begin;
  uint64_t* to = scratch->data();
  for (unsigned p = 0; p < passes; ++p) {
    uint32_t sum = 0;
    for (uint32_t& count : counts[p]) {
      const uint32_t c = count;
      count = sum;
      sum += c;
    }
    const unsigned shift = shifts[p];
    for (size_t i = 0; i < n; ++i) to[counts[p][from[i] >> shift & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != begin) std::copy(from, from + n, begin);
}

// Writes the sorted session lines from grouped lines at the start of `fd` and returns
// their length; gives each key's node and seconds. The keys of all parts are joined and
// sorted; threads take disjoint runs of keys, gather each key's rests from the parts,
// sort them and write the key's lines into their own place of the file. Throws
// FatalError when a write fails. REQUIRES: every part ok and finished.
uint64_t WriteSortedGroups(std::span<const SessionGroups> parts, int fd,
                           std::vector<std::string>* key_texts, std::vector<NodeSum>* sums) {
  std::vector<RunKey> keys;
  std::vector<std::vector<uint32_t>> key_of(parts.size());  // per part: group -> key
  std::vector<uint32_t> slots;
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::vector<SessionGroups::Group>& groups = parts[p].groups();
    key_of[p].resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
      const SessionGroups::Group& group = groups[g];
      const uint32_t k = FindOrAddKey(
          slots, keys, HashOfKey(group.key_high, group.key_low, group.key_length),
          [&group](const RunKey& key) {
            return key.high == group.key_high && key.low == group.key_low &&
                   key.length == group.key_length;
          },
          [&group] { return RunKey{group.key_high, group.key_low, group.key_length, 0, 0, 0}; },
          [](const RunKey& key) { return HashOfKey(key.high, key.low, key.length); });
      key_of[p][g] = k;
      RunKey& key = keys[k];
      key.seconds += group.seconds;
      key.lines += group.lines;
      key.bytes += uint64_t{group.lines} * (key.length + 2) + group.rest_bytes;
    }
  }
  // Equal numbers are equal texts or one a prefix of the other (zeros after its end), so
  // the length decides last.
  std::vector<uint32_t> order(keys.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
  std::sort(order.begin(), order.end(), [&keys](uint32_t x, uint32_t y) {
    const RunKey& a = keys[x];
    const RunKey& b = keys[y];
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return a.length < b.length;
  });

  // Per sorted place: where its bytes begin.
  std::vector<uint64_t> offsets(keys.size() + 1, 0);
  for (size_t j = 0; j < order.size(); ++j) offsets[j + 1] = offsets[j] + keys[order[j]].bytes;
  const uint64_t total = offsets.back();
  // Per key: the groups of the parts that hold its lines, in part order.
  struct Member {
    uint32_t part;
    uint32_t group;
  };
  std::vector<uint32_t> member_first(keys.size() + 1, 0);
  for (const std::vector<uint32_t>& part_keys : key_of) {
    for (uint32_t k : part_keys) ++member_first[k + 1];
  }
  for (size_t k = 0; k < keys.size(); ++k) member_first[k + 1] += member_first[k];
  std::vector<Member> members(member_first.back());
  {
    std::vector<uint32_t> next(member_first.begin(), member_first.end() - 1);
    for (size_t p = 0; p < parts.size(); ++p) {
      for (size_t g = 0; g < key_of[p].size(); ++g) {
        members[next[key_of[p][g]]++] = {static_cast<uint32_t>(p), static_cast<uint32_t>(g)};
      }
    }
  }

  // At most eight: threads writing one file wait for each other in the kernel, and more
  // only wait longer.
  const unsigned threads = static_cast<unsigned>(std::max<uint64_t>(
      1, std::min<uint64_t>(std::min(8u, ScanThreadCount()), total / (1u << 20))));
  // Runs of keys of about equal bytes, a few per thread, taken by the threads as they
  // come free: a thread that starts late or runs on a busy processor takes fewer.
  const size_t runs = size_t{threads} * 4;
  std::vector<size_t> first_key(runs + 1, keys.size());
  first_key[0] = 0;
  for (size_t r = 1; r < runs; ++r) {
    first_key[r] = static_cast<size_t>(
        std::lower_bound(offsets.begin(), offsets.end() - 1, total * r / runs) - offsets.begin());
    first_key[r] = std::max(first_key[r], first_key[r - 1]);
  }
  // Each thread gathers the rests of a key from the parts (each part holds them
  // together), sorts them and writes the key's lines into their place in the file.
  std::atomic<size_t> next_run{0};
  std::vector<int> errors(threads, 0);
  OnThreads(threads, [&](unsigned t) {
    RangeWriter writer(fd, 0);
    std::vector<uint64_t> rests;
    std::vector<uint64_t> scratch;
    for (size_t r; (r = next_run.fetch_add(1)) < runs;) {
      writer.MoveTo(offsets[first_key[r]]);
      for (size_t j = first_key[r]; j < first_key[r + 1]; ++j) {
        const uint32_t k = order[j];
        const RunKey& key = keys[k];
        rests.resize(key.lines);
        uint64_t* end = rests.data();
        for (uint32_t m = member_first[k]; m < member_first[k + 1]; ++m) {
          const SessionGroups& part = parts[members[m].part];
          const uint64_t* from = part.rests_by_group() + part.group_first()[members[m].group];
          const uint64_t* to = part.rests_by_group() + part.group_first()[members[m].group + 1];
          end = std::copy(from, to, end);
        }
        SortRests(rests.data(), end, &scratch);
        for (const uint64_t* rest = rests.data(); rest < end; ++rest) {
          char* out = PutLine(key.high, key.low, key.length, *rest, writer.Room(16 + 8 + 2));
          *out++ = '\r';
          *out++ = '\n';
          writer.Used(out);
        }
      }
    }
    writer.Flush();
    errors[t] = writer.error();
  });
  for (int error : errors) {
    if (error != 0) ThrowFileError("cannot write", kSessionFileName, error);
  }

  key_texts->reserve(keys.size());
  for (uint32_t k : order) {
    char key_text[16];
    PutPacked(keys[k].low, 8, PutPacked(keys[k].high, 8, key_text));
    key_texts->emplace_back(key_text, keys[k].length);
  }
  for (size_t j = 0; j < order.size(); ++j)
    sums->push_back({NodeOf((*key_texts)[j]), keys[order[j]].seconds});
  return total;
}

// The lines of `text` (without their line ends) grouped in one part; false when a line
// holds a zero byte or does not fit.
bool GroupLines(std::span<const std::string_view> lines, std::string_view text,
                SessionGroups* part) {
  if (std::memchr(text.data(), 0, text.size()) != nullptr) return false;
  for (std::string_view line : lines) part->Add(line);
  part->Finish();
  return part->ok();
}

// Writes the tally temp file: one TallyLine per run of equal nodes.
void WriteTally(const std::vector<NodeSum>& sums) {
  // Lines of one node stand together: they share the node and the comma after it. The
  // seconds are taken after the last comma, which always precedes the number, so a node
  // text that holds a comma of its own still gives its seconds.
  std::string tally;
  for (size_t i = 0; i < sums.size();) {
    std::string_view node = sums[i].node;
    int64_t sum = 0;
    for (; i < sums.size() && sums[i].node == node; ++i) sum += sums[i].seconds;
    AppendTallyLine(node, sum, &tally);
  }
  WriteNewFile(kTallyFileName, tally);
}

}  // namespace

void SessionGroups::Add(std::string_view line) {
  const size_t look = std::min<size_t>(line.size(), 17);
  const size_t comma = static_cast<size_t>(bytes::FindByte(line.data(), look, ',') - line.data());
  AddParsed(line, comma < look ? comma + 1 : line.size(), SecondsOf(line));
}

void SessionGroups::Reserve(size_t lines) {
  rests_.reserve(lines);
  rest_groups_.reserve(lines);
}

void SessionGroups::AddParsed(std::string_view line, size_t key_length, int64_t seconds) {
  const size_t rest_length = line.size() - key_length;
  if (ok_ && (key_length > 16 || rest_length > 8)) KeepAsText();
  if (!ok_) {
    AddText(line);
    return;
  }
  const char* data = line.data();
  AddPacked(PackedBigEndian(data, std::min<size_t>(key_length, 8)),
            key_length > 8 ? PackedBigEndian(data + 8, key_length - 8) : 0,
            static_cast<uint32_t>(key_length), PackedBigEndian(data + key_length, rest_length),
            static_cast<uint32_t>(rest_length), seconds);
}

void SessionGroups::AddPacked(uint64_t key_high, uint64_t key_low, uint32_t key_length,
                              uint64_t rest, uint32_t rest_length, int64_t seconds) {
  if (!ok_) {
    char text[16 + 8];
    const char* end = PutLine(key_high, key_low, key_length, rest, text);
    AddText(std::string_view(text, static_cast<size_t>(end - text)));
    return;
  }
  ++lines_;
  text_bytes_ += key_length + rest_length + 2;
  Pending next;
  next.high = key_high;
  next.low = key_low;
  next.length = key_length;
  next.rest = rest;
  next.rest_length = rest_length;
  next.seconds = seconds;
  next.hash = HashOfKey(key_high, key_low, key_length);
  // The group's key is compared only on the next call: with thousands of nodes the
  // groups do not all stay in the cache, and the scan of the next line hides the wait.
  if (!slots_.empty()) {
    if (uint32_t first = slots_[next.hash & (slots_.size() - 1)]; first != 0) {
      __builtin_prefetch(&groups_[first - 1]);
    }
  }
  if (has_pending_) Take(pending_);
  pending_ = next;
  has_pending_ = true;
}

void SessionGroups::AddText(std::string_view line) {
  ++lines_;
  text_bytes_ += line.size() + 2;
  text_.append(line);
  text_.append("\r\n");
}

void SessionGroups::KeepAsText() {
  TakePending();
  AppendText(&text_);
  ok_ = false;
  slots_ = {};
  groups_ = {};
  rests_ = {};
  rest_groups_ = {};
  by_group_.reset();
  group_first_ = {};
}

void SessionGroups::AppendText(std::string* out) const {
  if (!ok_) {
    out->append(text_);
    return;
  }
  const size_t at = out->size();
  out->resize(at + text_bytes_ + 16 + 8);  // room for whole words at the last line
  char* p = out->data() + at;
  for (size_t i = 0; i < rests_.size(); ++i) {
    const Group& group = groups_[rest_groups_[i]];
    p = PutLine(group.key_high, group.key_low, group.key_length, rests_[i], p);
    *p++ = '\r';
    *p++ = '\n';
  }
  out->resize(static_cast<size_t>(p - out->data()));
}

void SessionGroups::TakePending() {
  if (has_pending_) Take(pending_);
  has_pending_ = false;
}

void SessionGroups::Finish() {
  TakePending();
  if (!ok_ || group_first_.size() == groups_.size() + 1) return;
  // A counting sort: the groups' line counts give where each group's rests begin.
  group_first_.assign(groups_.size() + 1, 0);
  for (size_t g = 0; g < groups_.size(); ++g) {
    group_first_[g + 1] = group_first_[g] + groups_[g].lines;
  }
  std::vector<uint64_t> next(group_first_.begin(), group_first_.end() - 1);
  by_group_.reset(new uint64_t[rests_.size()]);  // every element written below
  for (size_t i = 0; i < rests_.size(); ++i) by_group_[next[rest_groups_[i]]++] = rests_[i];
}

void SessionGroups::Take(const Pending& line) {
  const uint32_t g = FindOrAddKey(
      slots_, groups_, line.hash,
      [&line](const Group& group) {
        return group.key_high == line.high && group.key_low == line.low &&
               group.key_length == line.length;
      },
      [&line] { return Group{line.high, line.low, line.length, 0, 0, 0}; },
      [](const Group& group) {
        return HashOfKey(group.key_high, group.key_low, group.key_length);
      });
  Group& group = groups_[g];
  ++group.lines;
  group.seconds += line.seconds;
  group.rest_bytes += line.rest_length;
  rests_.push_back(line.rest);
  rest_groups_.push_back(g);
}

void SortStringArray(std::span<std::string_view> texts, int direction) {
  std::vector<std::string_view> input(texts.begin(), texts.end());
  std::vector<SortItem> items = SortedItems(input);
  for (size_t i = 0; i < items.size(); ++i) texts[i] = input[items[i].index];
  // Equal texts are equal bytes, so the reverse of the ascending order is the descending one.
  if (direction != 0) std::reverse(texts.begin(), texts.end());
}

void TallySessions(int64_t session_count, console::Console& console,
                   const ScannedSessions& scanned) {
  console::Screen& screen = console.screen();
  // The lines as the scan grouped them, or else as it wrote them into the file.
  const bool from_scan = !scanned.parts.empty();
  bool grouped = from_scan;
  int64_t scanned_lines = 0;
  for (const SessionGroups& part : scanned.parts) {
    scanned_lines += part.lines();
    grouped = grouped && part.ok();
  }
  if (from_scan && (!grouped || scanned_lines != session_count)) {
    throw FatalError("the session lines of the scan do not match its count");
  }
  std::string text;
  std::vector<std::string_view> lines;
  SessionGroups read_part;
  if (!from_scan) {
    text = ReadWholeFile(kSessionFileName);
    lines = SessionLines(text, session_count);
    if (lines.size() >= UINT32_MAX) throw FatalError("too many session lines to sort");
    grouped = GroupLines(lines, text, &read_part);
  } else {
    // Unread, the file may still have been removed or made unreadable since the scan; the
    // run then ends as it would have reading it.
    int fd = open(kSessionFileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) ThrowFileError("cannot open", kSessionFileName);
    close(fd);
  }
  screen.WriteLine();
  std::vector<std::string> key_texts;
  std::string sorted;  // of the whole lines; the nodes of `sums` point into it or key_texts
  std::vector<NodeSum> sums;
  if (grouped) {
    screen.WriteLine("          Processing.....");
    console.Refresh();
    // Written over the old lines in place, then cut to its length: the file ends with the
    // same bytes as when emptied and written, without giving back and taking anew the
    // pages of as many bytes.
    int fd = open(kSessionFileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) ThrowFileError("cannot create", kSessionFileName);
    try {
      uint64_t length = WriteSortedGroups(from_scan ? std::span<const SessionGroups>(scanned.parts)
                                                    : std::span<const SessionGroups>(&read_part, 1),
                                          fd, &key_texts, &sums);
      RangeWriter marker(fd, length);
      char* out = marker.Room(kEndMarkerLine.size());
      std::memcpy(out, kEndMarkerLine.data(), kEndMarkerLine.size());
      marker.Used(out + kEndMarkerLine.size());
      marker.Flush();
      if (marker.error() != 0) ThrowFileError("cannot write", kSessionFileName, marker.error());
      if (ftruncate(fd, static_cast<off_t>(length + kEndMarkerLine.size())) != 0) {
        ThrowFileError("cannot write", kSessionFileName);
      }
    } catch (...) {
      close(fd);
      throw;
    }
    if (close(fd) != 0) ThrowFileError("cannot write", kSessionFileName);
  } else {
    SortWholeLines(lines, &sorted, &sums);
    sorted.append(kEndMarkerLine);
    screen.WriteLine("          Processing.....");
    console.Refresh();
    WriteNewFile(kSessionFileName, sorted);
  }
  WriteTally(sums);
}

}  // namespace kavrint
