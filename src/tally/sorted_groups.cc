#include "tally/sorted_groups.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "base/parallel.h"
#include "base/write_all.h"
#include "intake/key_table.h"
#include "intake/log_scanner.h"
#include "intake/session_line.h"

namespace kavrint {
namespace {

// A key of the whole run.
struct RunKey {
  uint64_t high;
  uint64_t low;
  uint32_t length;
  int64_t seconds = 0;
  uint64_t lines = 0;
  uint64_t bytes = 0;  // of its lines in the sorted file, line ends included
};

// A group of one part: the lines of a key there.
struct Member {
  uint32_t part;
  uint32_t group;
};

// The keys of all parts, joined and ordered, and where each key's lines are.
struct JoinedKeys {
  std::vector<RunKey> keys;
  std::vector<std::vector<uint32_t>> key_of;  // per part: group -> key
  std::vector<uint32_t> order;                // the keys in sorted order
  std::vector<uint64_t> offsets;              // per sorted place: where its bytes begin
  std::vector<uint32_t> member_first;         // per key: its first member
  std::vector<Member> members;                // per key, in part order
};

// Every part's groups found among the run's keys, their figures added up.
void JoinKeys(std::span<const SessionGroups> parts, JoinedKeys* joined) {
  std::vector<RunKey>& keys = joined->keys;
  std::vector<uint32_t> slots;
  joined->key_of.resize(parts.size());
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::vector<SessionGroups::Group>& groups = parts[p].groups();
    joined->key_of[p].resize(groups.size());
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
      joined->key_of[p][g] = k;
      RunKey& key = keys[k];
      key.seconds += group.seconds;
      key.lines += group.lines;
      key.bytes += uint64_t{group.lines} * (key.length + 2) + group.rest_bytes;
    }
  }
}

// The keys' sorted order and the offset of each sorted place in the file.
void OrderKeys(JoinedKeys* joined) {
  const std::vector<RunKey>& keys = joined->keys;
  std::vector<uint32_t>& order = joined->order;
  order.resize(keys.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<uint32_t>(k);
  // Equal numbers are equal texts or one a prefix of the other (zeros after its end), so
  // the length decides last.
  std::sort(order.begin(), order.end(), [&keys](uint32_t x, uint32_t y) {
    const RunKey& a = keys[x];
    const RunKey& b = keys[y];
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return a.length < b.length;
  });
  joined->offsets.assign(keys.size() + 1, 0);
  for (size_t j = 0; j < order.size(); ++j) {
    joined->offsets[j + 1] = joined->offsets[j] + keys[order[j]].bytes;
  }
}

// Per key: the groups of the parts that hold its lines, in part order.
void ListMembers(JoinedKeys* joined) {
  std::vector<uint32_t>& first = joined->member_first;
  first.assign(joined->keys.size() + 1, 0);
  for (const std::vector<uint32_t>& part_keys : joined->key_of) {
    for (uint32_t k : part_keys) ++first[k + 1];
  }
  for (size_t k = 0; k < joined->keys.size(); ++k) first[k + 1] += first[k];
  joined->members.resize(first.back());
  std::vector<uint32_t> next(first.begin(), first.end() - 1);
  for (size_t p = 0; p < joined->key_of.size(); ++p) {
    const std::vector<uint32_t>& part_keys = joined->key_of[p];
    for (size_t g = 0; g < part_keys.size(); ++g) {
      joined->members[next[part_keys[g]]++] = {static_cast<uint32_t>(p), static_cast<uint32_t>(g)};
    }
  }
}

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

// The buffers of one writing thread.
struct KeyWork {
  std::vector<uint64_t> rests;
  std::vector<uint64_t> scratch;
};

// Gathers the rests of key `k` from the parts (each part holds them together), sorts
// them and writes the key's lines through `writer`.
void WriteKeyLines(std::span<const SessionGroups> parts, const JoinedKeys& joined, uint32_t k,
                   KeyWork& work, RangeWriter& writer) {
  const RunKey& key = joined.keys[k];
  work.rests.resize(key.lines);
  uint64_t* end = work.rests.data();
  for (uint32_t m = joined.member_first[k]; m < joined.member_first[k + 1]; ++m) {
    const SessionGroups& part = parts[joined.members[m].part];
    const uint32_t group = joined.members[m].group;
    end = std::copy(part.rests_by_group() + part.group_first()[group],
                    part.rests_by_group() + part.group_first()[group + 1], end);
  }
  SortRests(work.rests.data(), end, &work.scratch);
  for (const uint64_t* rest = work.rests.data(); rest < end; ++rest) {
    char* out = PutSessionLine(key.high, key.low, key.length, *rest, writer.Room(kPackedLineRoom));
    *out++ = '\r';
    *out++ = '\n';
    writer.Used(out);
  }
}

// Where runs of keys of about equal bytes begin, a few runs per thread, so that a thread
// that starts late or runs on a busy processor takes fewer.
std::vector<size_t> PlanRuns(const std::vector<uint64_t>& offsets, size_t runs) {
  const uint64_t total = offsets.back();
  const size_t key_count = offsets.size() - 1;
  std::vector<size_t> first_key(runs + 1, key_count);
  first_key[0] = 0;
  for (size_t r = 1; r < runs; ++r) {
    first_key[r] = static_cast<size_t>(
        std::lower_bound(offsets.begin(), offsets.end() - 1, total * r / runs) - offsets.begin());
    first_key[r] = std::max(first_key[r], first_key[r - 1]);
  }
  return first_key;
}

// Writes every key's lines into its place in the file, runs of keys taken by the threads
// as they come free.
void WriteRuns(std::span<const SessionGroups> parts, const JoinedKeys& joined, int fd) {
  const uint64_t total = joined.offsets.back();
  // At most eight: threads writing one file wait for each other in the kernel, and more
  // only wait longer.
  const unsigned threads = static_cast<unsigned>(std::max<uint64_t>(
      1, std::min<uint64_t>(std::min(8u, ScanThreadCount()), total / (1u << 20))));
  const size_t runs = size_t{threads} * 4;
  const std::vector<size_t> first_key = PlanRuns(joined.offsets, runs);
  std::atomic<size_t> next_run{0};
  std::vector<int> errors(threads, 0);
  OnThreads(threads, [&](unsigned t) {
    RangeWriter writer(fd, 0);
    KeyWork work;
    for (size_t r; (r = next_run.fetch_add(1)) < runs;) {
      writer.MoveTo(joined.offsets[first_key[r]]);
      for (size_t j = first_key[r]; j < first_key[r + 1]; ++j) {
        WriteKeyLines(parts, joined, joined.order[j], work, writer);
      }
    }
    writer.Flush();
    errors[t] = writer.error();
  });
  for (int error : errors) {
    if (error != 0) ThrowFileError("cannot write", kSessionFileName, error);
  }
}

// The keys' texts in sorted order, and each one's node and seconds.
void GiveNodeSums(const JoinedKeys& joined, std::vector<std::string>* key_texts,
                  std::vector<NodeSum>* sums) {
  key_texts->reserve(joined.keys.size());
  for (uint32_t k : joined.order) {
    char key_text[kPackedKeyBytes];
    StoreBigEndian(joined.keys[k].high, key_text);
    StoreBigEndian(joined.keys[k].low, key_text + 8);
    key_texts->emplace_back(key_text, joined.keys[k].length);
  }
  for (size_t j = 0; j < joined.order.size(); ++j) {
    sums->push_back({SessionLineNode((*key_texts)[j]), joined.keys[joined.order[j]].seconds});
  }
}

}  // namespace

RangeWriter::RangeWriter(int fd, uint64_t offset) : fd_(fd), offset_(offset) {
  buffer_.reset(new char[kSize]);
}

void RangeWriter::Flush() {
  if (used_ > 0 && error_ == 0) {
    error_ = WriteAll(fd_, std::string_view(buffer_.get(), used_), static_cast<off_t>(offset_));
    offset_ += used_;
  }
  used_ = 0;
}

uint64_t WriteSortedGroups(std::span<const SessionGroups> parts, int fd,
                           std::vector<std::string>* key_texts, std::vector<NodeSum>* sums) {
  JoinedKeys joined;
  JoinKeys(parts, &joined);
  OrderKeys(&joined);
  ListMembers(&joined);
  WriteRuns(parts, joined, fd);
  GiveNodeSums(joined, key_texts, sums);
  return joined.offsets.back();
}

}  // namespace kavrint
