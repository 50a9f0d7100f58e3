#include "tally/session_tally.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "intake/byte_search.h"
#include "intake/log_scanner.h"
#include "intake/text_scan.h"
#include "shell/fatal.h"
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

// The whole session temp file, read with one call where the system allows.
std::string ReadSessionFile() {
  int fd = open(kSessionFileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("cannot open", kSessionFileName);
  struct stat st;
  std::string data;
  if (fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  size_t used = 0;
  for (;;) {
    if (data.size() - used < 65536) data.resize(std::max(used + 65536, data.capacity()));
    ssize_t n = read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      ThrowFileError("cannot read", kSessionFileName, err);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(used);
  return data;
}

void WriteNewFile(const char* name, std::string_view data) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) ThrowFileError("cannot create", name);
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      ThrowFileError("cannot write", name, err);
    }
    data.remove_prefix(static_cast<size_t>(n));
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
  return line.substr(0, static_cast<size_t>(bytes::FindByte(line.data(), line.size(), ',') - line.data()));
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

// The text after the first comma of a session line, in two big-endian numbers.
constexpr size_t kRestBytes = 16;

struct Rest {
  uint64_t high;
  uint64_t low;
  uint32_t length;
  friend bool operator<(const Rest& a, const Rest& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return a.length < b.length;
  }
};

// The lines that share a key: the node with its comma (the whole line when it has none).
struct KeyGroup {
  std::string_view key;
  int64_t seconds = 0;
  std::vector<Rest> rests;
};

uint64_t HashOf(std::string_view key) {
  uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return hash;
}

// The same order as SortWholeLines, faster for session lines: two lines with different
// keys are ordered by their keys (a key ending in the line's first comma is never a
// prefix of another key), so the few keys are sorted once and only the short rests
// within each key. False, with nothing written, when a rest is longer than kRestBytes.
bool SortByKey(std::span<const std::string_view> lines, std::string* sorted,
               std::vector<NodeSum>* sums) {
  std::vector<KeyGroup> groups;
  std::vector<uint32_t> slots(64, 0);  // open addressing: group index + 1, 0 when free
  for (std::string_view line : lines) {
    size_t comma = static_cast<size_t>(bytes::FindByte(line.data(), line.size(), ',') - line.data());
    size_t key_length = std::min(line.size(), comma + 1);
    std::string_view key = line.substr(0, key_length);
    std::string_view rest = line.substr(key_length);
    if (rest.size() > kRestBytes) return false;
    size_t mask = slots.size() - 1;
    size_t slot = HashOf(key) & mask;
    while (slots[slot] != 0 && groups[slots[slot] - 1].key != key) slot = (slot + 1) & mask;
    size_t index;
    if (slots[slot] != 0) {
      index = slots[slot] - 1;
    } else {
      index = groups.size();
      groups.push_back(KeyGroup{key, 0, {}});
      slots[slot] = static_cast<uint32_t>(groups.size());
      if (groups.size() * 2 > slots.size()) {
        slots.assign(slots.size() * 2, 0);
        mask = slots.size() - 1;
        for (size_t g = 0; g < groups.size(); ++g) {
          size_t s = HashOf(groups[g].key) & mask;
          while (slots[s] != 0) s = (s + 1) & mask;
          slots[s] = static_cast<uint32_t>(g + 1);
        }
      }
    }
    KeyGroup& group = groups[index];
    char padded[kRestBytes] = {};
    std::memcpy(padded, rest.data(), rest.size());
    uint64_t high, low;
    std::memcpy(&high, padded, 8);
    std::memcpy(&low, padded + 8, 8);
    group.rests.push_back({BigEndian(high), BigEndian(low), static_cast<uint32_t>(rest.size())});
    group.seconds += SecondsOf(line);
  }

  std::vector<uint32_t> order(groups.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = static_cast<uint32_t>(g);
  std::sort(order.begin(), order.end(),
            [&groups](uint32_t a, uint32_t b) { return groups[a].key < groups[b].key; });
  size_t total = 0;
  for (std::string_view line : lines) total += line.size() + 2;
  sorted->assign(total + kRestBytes, '\0');
  size_t at = 0;
  for (uint32_t g : order) {
    KeyGroup& group = groups[g];
    std::sort(group.rests.begin(), group.rests.end());
    sums->push_back({NodeOf(group.key), group.seconds});
    for (const Rest& rest : group.rests) {
      std::memcpy(sorted->data() + at, group.key.data(), group.key.size());
      at += group.key.size();
      uint64_t words[2] = {BigEndian(rest.high), BigEndian(rest.low)};
      std::memcpy(sorted->data() + at, words, kRestBytes);
      at += rest.length;
      (*sorted)[at++] = '\r';
      (*sorted)[at++] = '\n';
    }
  }
  sorted->resize(at);
  return true;
}

}  // namespace

void SortStringArray(std::span<std::string_view> texts, int direction) {
  std::vector<std::string_view> input(texts.begin(), texts.end());
  std::vector<SortItem> items = SortedItems(input);
  for (size_t i = 0; i < items.size(); ++i) texts[i] = input[items[i].index];
  // Equal texts are equal bytes, so the reverse of the ascending order is the descending one.
  if (direction != 0) std::reverse(texts.begin(), texts.end());
}

void TallySessions(AppState& state, console::Console& console) {
  console::Screen& screen = console.screen();
  const std::string text = ReadSessionFile();
  screen.WriteLine();
  std::vector<std::string_view> lines = SessionLines(text, state.SessionCount);
  if (lines.size() >= UINT32_MAX) throw FatalError("too many session lines to sort");
  std::string sorted;
  std::vector<NodeSum> sums;
  if (!SortByKey(lines, &sorted, &sums)) {
    sums.clear();
    SortWholeLines(lines, &sorted, &sums);
  }
  sorted.append(kEndMarkerLine);
  screen.WriteLine("          Processing.....");
  console.Refresh();
  WriteNewFile(kSessionFileName, sorted);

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

}  // namespace kavrint
