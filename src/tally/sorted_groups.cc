#include "tally/sorted_groups.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "base/error.h"
#include "base/free_memory.h"
#include "base/parallel.h"
#include "base/sample_sort.h"
#include "base/write_all.h"
#include "intake/rest_rank.h"
#include "intake/session_line.h"
#include "tally/rest_sort.h"

namespace kavrint {
namespace {

// A packed key: its two numbers compare as its text does (keys hold no zero byte).
struct Key {
  uint64_t high;
  uint64_t low;
  friend bool operator<(const Key& a, const Key& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }
  friend bool operator==(const Key& a, const Key& b) = default;
};

Key KeyOf(const SessionGroups::Group& group) { return {group.key_high, group.key_low}; }

// A group of one part, by its key, with what the writing of its lines needs of it, taken
// while the part's groups are read in order (read through the key's order, each would be
// a wait for memory).
struct KeyRef {
  Key key;
  int64_t seconds;
  const uint64_t* rests;  // the group's rests, or
  const uint16_t* ranks;  // their ranks, in a ranked part
  uint32_t lines;
  uint64_t rest(uint32_t k) const { return ranks != nullptr ? RankedRest(ranks[k]) : rests[k]; }
};

// At most about this many groups a range, so that a thread's refs stay small (each
// range's are held while it is written) and the tally lines of ranges done early, held
// until those before them are written, stay few.
constexpr uint64_t kGroupsPerRange = 1024;

// The cut of the run's keys into ranges, and where each range's lines and tally lines go.
struct RangePlan {
  std::vector<Key> splitters;  // range r: splitters[r - 1] <= key < splitters[r]
  std::vector<std::vector<uint32_t>> part_groups;  // per part: its groups ordered by range
  std::vector<std::vector<uint32_t>> part_first;   // per part: where each range's groups begin
  std::vector<uint64_t> line_offset;   // per range: where its lines begin; last: their end
  std::vector<uint64_t> group_offset;  // per range: the groups of the ranges before
  size_t ranges() const { return splitters.size() + 1; }
};

// A key about every `step` lines of every part, so that the keys of many lines weigh more.
std::vector<Key> SampleKeys(std::span<const SessionGroups> parts, uint64_t step, unsigned threads) {
  std::vector<std::vector<Key>> samples(parts.size());
  ForEachOnThreads(parts.size(), threads, [&](size_t p) {
    uint64_t lines = 0;
    for (const SessionGroups::Group& group : parts[p].groups()) {
      for (lines += group.lines; lines >= step; lines -= step) samples[p].push_back(KeyOf(group));
    }
  });
  std::vector<Key> all;
  for (const std::vector<Key>& part : samples) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A key "X," never stands apart from a key "X" (a line without comma): both have the
// node "X", whose tally line sums them, so a splitter is never a key that ends in its
// comma: such a key gives "X".
Key WithoutComma(Key key) {
  char text[kPackedKeyBytes];
  StoreBigEndian(key.high, text);
  StoreBigEndian(key.low, text + 8);
  const uint32_t length = SessionKeyLength(key.high, key.low);
  if (length > 1 && text[length - 1] == ',') {
    text[length - 1] = 0;
    key = {LoadBigEndian(text), LoadBigEndian(text + 8)};
  }
  return key;
}

// 1 when `key` sorts before `splitter`, else 0, without a branch.
inline size_t Below(const Key& key, const Key& splitter) {
  return static_cast<size_t>((key.high < splitter.high) |
                             ((key.high == splitter.high) & (key.low < splitter.low)));
}

// upper_bound of each group's key among `splitters` (its range), into `ranges`, without
// branches on the comparisons (with a thousand splitters and the keys of a part in no
// order, a branch per step was mispredicted half the time), and eight searches side by
// side: a search waits for the load of each step before the next, and eight such waits
// overlap. The last few groups fill the eight with copies of the last key.
void RangesOf(const std::vector<Key>& splitters, const std::vector<SessionGroups::Group>& groups,
              uint32_t* ranges) {
  const size_t count = groups.size();
  if (splitters.empty()) {
    std::fill(ranges, ranges + count, 0);
    return;
  }
  constexpr size_t kSide = 8;
  const Key* const first = splitters.data();
  for (size_t g = 0; g < count; g += kSide) {
    Key keys[kSide];
    const Key* bases[kSide];
    for (size_t i = 0; i < kSide; ++i) {
      keys[i] = KeyOf(groups[std::min(g + i, count - 1)]);
      bases[i] = first;
    }
    for (size_t n = splitters.size(); n > 1;) {
      const size_t half = n / 2;
      for (size_t i = 0; i < kSide; ++i) bases[i] += half * (1 - Below(keys[i], bases[i][half]));
      n -= half;
    }
    for (size_t i = 0; i < kSide && g + i < count; ++i) {
      const size_t at = static_cast<size_t>(bases[i] - first);
      ranges[g + i] = static_cast<uint32_t>(at + 1 - Below(keys[i], *bases[i]));
    }
  }
}

// The bytes of a group's lines in the sorted file, line ends included.
uint64_t LineBytes(const SessionGroups::Group& group) {
  return uint64_t{group.lines} * (SessionKeyLength(group.key_high, group.key_low) + 2) +
         group.rest_bytes;
}

// Orders each part's groups by range, and adds up where each range's lines begin.
void PlanParts(std::span<const SessionGroups> parts, unsigned threads, RangePlan* plan) {
  const size_t ranges = plan->ranges();
  plan->part_groups.resize(parts.size());
  plan->part_first.resize(parts.size());
  std::vector<std::vector<uint64_t>> bytes(parts.size(), std::vector<uint64_t>(ranges, 0));
  ForEachOnThreads(parts.size(), threads, [&](size_t p) {
    const std::vector<SessionGroups::Group>& groups = parts[p].groups();
    std::vector<uint32_t> range_of(groups.size());
    RangesOf(plan->splitters, groups, range_of.data());
    std::vector<uint32_t>& first = plan->part_first[p];
    first.assign(ranges + 1, 0);
    for (size_t g = 0; g < groups.size(); ++g) {
      ++first[range_of[g] + 1];
      bytes[p][range_of[g]] += LineBytes(groups[g]);
    }
    for (size_t r = 0; r < ranges; ++r) first[r + 1] += first[r];
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    plan->part_groups[p].resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
      plan->part_groups[p][next[range_of[g]]++] = static_cast<uint32_t>(g);
    }
  });
  plan->line_offset.assign(ranges + 1, 0);
  plan->group_offset.assign(ranges + 1, 0);
  for (size_t r = 0; r < ranges; ++r) {
    uint64_t range_bytes = 0;
    uint64_t range_groups = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
      range_bytes += bytes[p][r];
      range_groups += plan->part_first[p][r + 1] - plan->part_first[p][r];
    }
    plan->line_offset[r + 1] = plan->line_offset[r] + range_bytes;
    plan->group_offset[r + 1] = plan->group_offset[r] + range_groups;
  }
}

// The buffers of one thread, kept from range to range.
struct RangeWork {
  std::vector<KeyRef> refs;
  std::vector<uint64_t> rests;
  std::vector<uint64_t> scratch;
  std::vector<uint16_t> ranks;
  std::vector<uint16_t> rank_scratch;
};

// The ranks of the rests of refs[0..n), `lines` in all, sorted into work.ranks; false
// when a rest has no rank (nothing is sorted then).
bool SortRestsByRank(const KeyRef* refs, size_t n, uint64_t lines, RangeWork& work) {
  if (work.ranks.size() < lines) work.ranks.resize(lines);
  if (work.rank_scratch.size() < lines) work.rank_scratch.resize(lines);
  RankCounts counts;
  uint16_t* out = work.ranks.data();
  for (size_t g = 0; g < n; ++g) {
    const KeyRef& ref = refs[g];
    if (ref.ranks != nullptr) {
      for (uint32_t k = 0; k < ref.lines; ++k) counts.Count(*out++ = ref.ranks[k]);
      continue;
    }
    for (uint32_t k = 0; k < ref.lines; ++k) {
      const uint32_t rank = RestRank(ref.rests[k]);
      if (rank == 0) return false;
      counts.Count(*out++ = static_cast<uint16_t>(rank));
    }
  }
  SortRanks(work.ranks.data(), static_cast<size_t>(lines), work.rank_scratch.data(), &counts);
  return true;
}

// The groups of range `r` from every part, sorted by key.
void GatherRange(std::span<const SessionGroups> parts, const RangePlan& plan, size_t r,
                 std::vector<KeyRef>* refs) {
  refs->clear();
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::vector<SessionGroups::Group>& groups = parts[p].groups();
    const uint64_t* rests = parts[p].rests_by_group();
    const uint16_t* ranks = parts[p].ranked() ? parts[p].ranks_by_group() : nullptr;
    const std::vector<uint32_t>& first = parts[p].group_first();
    const std::vector<uint32_t>& order = plan.part_groups[p];
    const uint32_t end = plan.part_first[p][r + 1];
    // A range's groups stand apart in the part (with many nodes, each a wait for memory,
    // as is where its rests begin): those some places ahead are asked for meanwhile.
    constexpr uint32_t kAhead = 16;
    for (uint32_t i = plan.part_first[p][r]; i < end; ++i) {
      if (i + kAhead < end) {
        __builtin_prefetch(&groups[order[i + kAhead]]);
        __builtin_prefetch(&first[order[i + kAhead]]);
      }
      const SessionGroups::Group& group = groups[order[i]];
      const uint32_t at = first[order[i]];
      refs->push_back({KeyOf(group), group.seconds, ranks != nullptr ? nullptr : rests + at,
                       ranks != nullptr ? ranks + at : nullptr, group.lines});
    }
  }
  std::sort(refs->begin(), refs->end(),
            [](const KeyRef& a, const KeyRef& b) { return a.key < b.key; });
}

static_assert(kPackedLineRoom <= RangeWriter::kMostRoom);

// Writes the lines of one key, whose groups are refs[0..n), and returns their seconds.
int64_t WriteKeyLines(const KeyRef* refs, size_t n, RangeWork& work, RangeWriter& writer) {
  uint64_t lines = 0;
  int64_t seconds = 0;
  for (size_t i = 0; i < n; ++i) {
    lines += refs[i].lines;
    seconds += refs[i].seconds;
  }
  const Key key = refs[0].key;
  const uint32_t key_length = SessionKeyLength(key.high, key.low);
  auto put = [&](uint64_t rest) {
    char* out = PutSessionLine(key.high, key.low, key_length, rest, writer.Room(kPackedLineRoom));
    *out++ = '\r';
    *out++ = '\n';
    writer.Used(out);
  };
  // Below this many, a comparison sort takes less time than the ranks' two passes.
  constexpr uint64_t kLeastRankedRests = 32;
  if (lines >= kLeastRankedRests && SortRestsByRank(refs, n, lines, work)) {
    for (const uint16_t* rank = work.ranks.data(); rank < work.ranks.data() + lines; ++rank) {
      put(RankedRest(*rank));
    }
    return seconds;
  }
  // A few rests (most keys of a run of many nodes have one or two) are copied and
  // sorted here one by one: a library copy per group and the vector cost more than that.
  constexpr uint64_t kFewRests = 8;
  uint64_t few[kFewRests];
  const uint64_t* begin = few;
  if (lines <= kFewRests) {
    uint64_t* end = few;
    for (size_t i = 0; i < n; ++i) {
      for (uint32_t k = 0; k < refs[i].lines; ++k) {
        // Insertion: the rests so far stay in order.
        uint64_t* at = end++;
        const uint64_t rest = refs[i].rest(k);
        for (; at > few && at[-1] > rest; --at) *at = at[-1];
        *at = rest;
      }
    }
  } else {
    work.rests.resize(lines);
    uint64_t* end = work.rests.data();
    for (size_t i = 0; i < n; ++i) {
      for (uint32_t k = 0; k < refs[i].lines; ++k) *end++ = refs[i].rest(k);
    }
    SortRests(work.rests.data(), end, &work.scratch);
    begin = work.rests.data();
  }
  for (const uint64_t* rest = begin; rest < begin + lines; ++rest) put(*rest);
  return seconds;
}

// The tally lines of a range: consecutive keys of one node make one line.
class RangeTally {
 public:
  RangeTally(std::string* text, TallyNode* nodes) : text_(text), nodes_(nodes) {}
  void Add(const Key& key, int64_t seconds) {
    char key_text[kPackedKeyBytes];
    StoreBigEndian(key.high, key_text);
    StoreBigEndian(key.low, key_text + 8);
    const std::string_view node =
        SessionLineNode(std::string_view(key_text, SessionKeyLength(key.high, key.low)));
    if (pending_ && node == std::string_view(node_, node_length_)) {
      seconds_ += seconds;
      return;
    }
    Flush();
    std::memcpy(node_, node.data(), node.size());
    node_length_ = node.size();
    seconds_ = seconds;
    pending_ = true;
  }
  // Forms the last line; returns the count of lines.
  size_t Finish() {
    Flush();
    return count_;
  }

 private:
  void Flush() {
    if (!pending_) return;
    const std::string_view node(node_, node_length_);
    nodes_[count_++] = {PadNode(node), AppendTallyLine(node, seconds_, text_)};
    pending_ = false;
  }
  std::string* text_;
  TallyNode* nodes_;
  size_t count_ = 0;
  bool pending_ = false;
  char node_[kPackedKeyBytes];
  size_t node_length_ = 0;
  int64_t seconds_ = 0;
};

// Where a range's tally lines go: their text, and their nodes among those of every range.
struct RangeTallyOut {
  std::string* text;
  TallyNode* nodes;
};

// Writes range `r`'s lines into their place and forms its tally lines; returns their
// count.
size_t WriteRange(std::span<const SessionGroups> parts, const RangePlan& plan, size_t r,
                  RangeWork& work, RangeWriter& writer, RangeTallyOut out) {
  std::string* const tally_text = out.text;
  GatherRange(parts, plan, r, &work.refs);
  writer.MoveTo(plan.line_offset[r]);
  // Room for a usual tally line per key, so that the text is not copied as it grows
  // (pages not reached are never touched).
  constexpr size_t kUsualTallyLine = 48;
  tally_text->reserve(work.refs.size() * kUsualTallyLine);
  RangeTally tally(tally_text, out.nodes + plan.group_offset[r]);
  const std::vector<KeyRef>& refs = work.refs;
  // The rests of the keys a few ahead are asked for meanwhile: in a run of many nodes
  // each key's stand apart from the last one's.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < refs.size();) {
    if (i + kAhead < refs.size()) {
      const KeyRef& ahead = refs[i + kAhead];
      __builtin_prefetch(ahead.ranks != nullptr ? static_cast<const void*>(ahead.ranks)
                                                : ahead.rests);
    }
    size_t j = i + 1;
    while (j < refs.size() && refs[j].key == refs[i].key) ++j;
    tally.Add(refs[i].key, WriteKeyLines(refs.data() + i, j - i, work, writer));
    i = j;
  }
  return tally.Finish();
}

// The tally lines of the ranges, appended to the tally file in range order as the
// ranges are done: only the lines of ranges done before an earlier one are held (the
// whole tally of a million nodes is some 20 MB).
class TallyFileWriter {
 public:
  TallyFileWriter(int fd, size_t ranges) : fd_(fd), out_(fd, 0), texts_(ranges), done_(ranges, 0) {}
  // Takes range `r`'s lines; whichever thread finds the next range in order done writes
  // it, and those after it that are done, while the others go on.
  void Put(size_t r, std::string text) {
    std::unique_lock lock(mutex_);
    texts_[r] = std::move(text);
    done_[r] = 1;
    if (writing_) return;
    writing_ = true;
    while (next_ < texts_.size() && done_[next_] != 0) {
      std::string piece = std::move(texts_[next_++]);
      lock.unlock();
      if (fd_ >= 0) out_.Append(piece);
      FreeMemory(piece);
      lock.lock();
    }
    writing_ = false;
  }
  // Writes the lines still buffered; gives the errno of the first write that failed, or
  // 0. REQUIRES: every Put has returned.
  int Finish() {
    if (fd_ >= 0) out_.Flush();
    return out_.error();
  }

 private:
  std::mutex mutex_;
  const int fd_;
  RangeWriter out_;  // only the writing thread uses it
  std::vector<std::string> texts_;
  std::vector<char> done_;
  size_t next_ = 0;       // the first range not yet written
  bool writing_ = false;  // a thread is writing
};

// Moves the nodes of every range together, in range order, to the front of `nodes`
// (range r's fill the front of its share). The pages past where the last node will
// stand are given back as the moves pass them, so that the moves take no more memory
// than they free.
void JoinNodes(const RangePlan& plan, const std::vector<size_t>& counts,
               std::vector<TallyNode>* nodes) {
  size_t total = 0;
  for (size_t count : counts) total += count;
  constexpr size_t kLeastGiven = (size_t{1} << 20) / sizeof(TallyNode);
  size_t given = total;  // the nodes before this one keep their pages
  size_t at = 0;
  for (size_t r = 0; r < counts.size(); ++r) {
    std::memmove(nodes->data() + at, nodes->data() + plan.group_offset[r],
                 counts[r] * sizeof(TallyNode));
    at += counts[r];
    // The rest of this share is read no more.
    const size_t end = plan.group_offset[r + 1];
    if (end > given && (end - given >= kLeastGiven || r + 1 == counts.size())) {
      GivePagesBack(nodes->data() + given, (end - given) * sizeof(TallyNode));
      given = end;
    }
  }
  nodes->resize(total);
}

}  // namespace

GroupedTally WriteSortedGroups(std::span<const SessionGroups> parts, int fd, int tally_fd) {
  uint64_t lines = 0;
  uint64_t groups = 0;
  for (const SessionGroups& part : parts) {
    lines += static_cast<uint64_t>(part.lines());
    groups += part.groups().size();
  }
  const unsigned threads = WriterThreads(lines, groups);
  const size_t ranges = SampleRanges(threads, groups, kGroupsPerRange);
  RangePlan plan;
  plan.splitters = ChooseSplitters(SampleKeys(parts, SampleStep(lines, ranges), threads),
                                   threads == 1 ? 1 : ranges, WithoutComma);
  PlanParts(parts, threads, &plan);

  GroupedTally result;
  result.sorted_bytes = plan.line_offset.back();
  // Into room held ahead, the file system reserves no block at each write (with a 3 GB
  // log, a third of the writes' time). Where the room is not all there, the writes take it
  // as they go and fail where they would have.
  (void)HoldRoomAhead(fd, 0, result.sorted_bytes);
  // Room for a tally line per group, its pages untouched until written; a range fills
  // the front of its share.
  result.nodes.resize(plan.group_offset.back() + 1);
  std::vector<size_t> counts(plan.ranges(), 0);
  std::vector<RangeWork> work(threads);
  std::vector<int> errors(threads, 0);
  std::atomic<size_t> next_range{0};
  TallyFileWriter tally_file(tally_fd, plan.ranges());
  OnThreads(threads, [&](unsigned t) {
    RangeWriter writer(fd, 0);
    for (size_t r; (r = next_range.fetch_add(1)) < plan.ranges();) {
      std::string tally_text;
      counts[r] = WriteRange(parts, plan, r, work[t], writer, {&tally_text, result.nodes.data()});
      // The range's session lines go first, so that on a nearly full disk the session
      // file takes the room before the tally file, as when it was written whole first.
      writer.Flush();
      tally_file.Put(r, std::move(tally_text));
    }
    writer.Flush();
    errors[t] = writer.error();
  });
  for (int error : errors) {
    if (error != 0) ThrowFileError("cannot write", kSessionFileName, error);
  }
  result.tally_error = tally_file.Finish();
  JoinNodes(plan, counts, &result.nodes);
  return result;
}

}  // namespace kavrint
