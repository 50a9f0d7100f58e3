#include "intake/session_groups.h"

#include <algorithm>
#include <cassert>

#include "base/byte_search.h"
#include "base/free_memory.h"
#include "base/parallel.h"
#include "intake/session_line.h"

namespace kavrint {
namespace {

// A part holds at most this many grouped lines, so that a group's rest bytes (at most 8
// a line) fit in 32 bits.
constexpr int64_t kMaxGroupedLines = int64_t{1} << 29;

// A ranked line's rank, below its group.
constexpr uint32_t kRankMask = (uint32_t{1} << kRestRankBits) - 1;

}  // namespace

void SessionGroups::Add(std::string_view line) {
  // The key's comma, if it packs, is among the first kPackedKeyBytes bytes.
  const size_t look = std::min<size_t>(line.size(), kPackedKeyBytes + 1);
  const size_t comma = static_cast<size_t>(bytes::FindByte(line.data(), look, ',') - line.data());
  AddParsed(line, comma < look ? comma + 1 : line.size(), SessionLineSeconds(line));
}

void SessionGroups::Reserve(size_t lines, bool huge_pages) {
  assert(stage_ == Stage::kAdding);
  reserved_lines_ = lines;
  huge_pages_ = huge_pages;
  ranked_lines_.reserve(lines);
  if (huge_pages) {
    AskForHugePages(ranked_lines_.data(), ranked_lines_.capacity() * sizeof(uint32_t));
    // The one part of a whole log: its groups grow as they are found. Room for one a line
    // would be a reservation of 8 bytes for every byte of the log, on a machine whose
    // single processor may come with little memory.
    return;
  }
  // As many groups as lines at most: with many nodes the groups would otherwise be
  // copied each time they double, and the blocks given back unmapped under the other
  // threads' page faults; with few, the room's pages are never touched.
  groups_.reserve(lines);
}

void SessionGroups::AddParsed(std::string_view line, size_t key_length, int64_t seconds) {
  assert(stage_ == Stage::kAdding);
  const size_t rest_length = line.size() - key_length;
  if (ok() && (key_length > kPackedKeyBytes || rest_length > kPackedRestBytes)) KeepAsText();
  if (!ok()) {
    AddText(line);
    return;
  }
  const char* data = line.data();
  AddPacked(PackBytes(data, std::min<size_t>(key_length, 8)),
            key_length > 8 ? PackBytes(data + 8, key_length - 8) : 0,
            static_cast<uint32_t>(key_length), PackBytes(data + key_length, rest_length),
            static_cast<uint32_t>(rest_length), seconds);
}

void SessionGroups::AddPacked(uint64_t key_high, uint64_t key_low, uint32_t key_length,
                              uint64_t rest, uint32_t rest_length, int64_t seconds) {
  assert(stage_ == Stage::kAdding);
  // The groups count lines and rest bytes in 32 bits.
  if (ok() && lines_ >= kMaxGroupedLines) KeepAsText();
  if (!ok()) {
    char text[kPackedLineRoom];
    const char* end = PutSessionLine(key_high, key_low, key_length, rest, text);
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
  next.hash = HashOfKey(key_high, key_low);
  // The group's key is compared only on the next call: with thousands of nodes the
  // groups do not all stay in the cache, and the scan of the next line hides the wait.
  if (const uint32_t first = slots_.First(next.hash); first != 0) {
    __builtin_prefetch(&groups_[first - 1]);
  }
  if (has_pending_) Take(pending_);
  pending_ = next;
  has_pending_ = true;
}

void SessionGroups::PrefetchKey(uint64_t key_high, uint64_t key_low) const {
  slots_.Prefetch(HashOfKey(key_high, key_low));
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
  form_ = Form::kText;
  FreeMemory(slots_.slots());
  FreeMemory(groups_);
  FreeMemory(ranked_lines_);
  FreeMemory(rests_);
  FreeMemory(rest_groups_);
  by_group_.reset();
  ranks_by_group_.reset();
  FreeMemory(group_first_);
}

void SessionGroups::StopRanking() {
  assert(form_ == Form::kRanked);
  form_ = Form::kRests;
  const size_t room = std::max(reserved_lines_, ranked_lines_.size() + 1);
  rests_.reserve(room);
  rest_groups_.reserve(room);
  if (huge_pages_) {
    AskForHugePages(rests_.data(), rests_.capacity() * sizeof(uint64_t));
    AskForHugePages(rest_groups_.data(), rest_groups_.capacity() * sizeof(uint32_t));
  }
  for (const uint32_t line : ranked_lines_) {
    rests_.push_back(RankedRest(line & kRankMask));
    rest_groups_.push_back(line >> kRestRankBits);
  }
  FreeMemory(ranked_lines_);
}

void SessionGroups::AppendText(std::string* out) const {
  assert(stage_ == Stage::kAdding || stage_ == Stage::kFinished);
  if (!ok()) {
    out->append(text_);
    return;
  }
  const size_t at = out->size();
  out->resize(at + text_bytes_ + kPackedLineRoom);  // room for whole numbers at the last line
  char* p = out->data() + at;
  auto put = [&p, this](uint32_t g, uint64_t rest) {
    const Group& group = groups_[g];
    p = PutSessionLine(group.key_high, group.key_low,
                       SessionKeyLength(group.key_high, group.key_low), rest, p);
    *p++ = '\r';
    *p++ = '\n';
  };
  if (form_ == Form::kRanked) {
    for (const uint32_t line : ranked_lines_)
      put(line >> kRestRankBits, RankedRest(line & kRankMask));
    out->resize(static_cast<size_t>(p - out->data()));
    return;
  }
  // Once finished, each group's rests stand together in the order added: a cursor per
  // group gives them back in the order of the lines.
  const bool finished = stage_ == Stage::kFinished;
  std::vector<uint32_t> next;
  if (finished) next.assign(group_first_.begin(), group_first_.end() - 1);
  for (size_t i = 0; i < rest_groups_.size(); ++i) {
    const uint32_t g = rest_groups_[i];
    put(g, finished ? by_group_[next[g]++] : rests_[i]);
  }
  out->resize(static_cast<size_t>(p - out->data()));
}

void SessionGroups::TakePending() {
  if (has_pending_) Take(pending_);
  has_pending_ = false;
}

void SessionGroups::Finish() {
  assert(stage_ == Stage::kAdding || stage_ == Stage::kFinished);
  if (stage_ != Stage::kAdding) return;
  TakePending();
  stage_ = Stage::kFinished;
  if (!ok()) return;
  // A counting sort: the groups' line counts give where each group's rests begin.
  group_first_.assign(groups_.size() + 1, 0);
  for (size_t g = 0; g < groups_.size(); ++g) {
    group_first_[g + 1] = group_first_[g] + groups_[g].lines;
  }
  std::vector<uint32_t> next(group_first_.begin(), group_first_.end() - 1);
  // No line is added any more: the pages of the slots, and below those of the lines in
  // the order added, go back now, on the thread that finishes the part; the arrays go
  // with the part (the allocator keeps freed memory, and unmapping each would stop every
  // processor the threads ran on).
  GivePagesBack(slots_.slots().data(), slots_.slots().capacity() * sizeof(uint32_t));
  slots_.slots().clear();
  if (form_ == Form::kRanked) {
    const size_t n = ranked_lines_.size();
    ranks_by_group_.reset(new uint16_t[n]);  // every element written below
    if (huge_pages_) AskForHugePages(ranks_by_group_.get(), n * sizeof(uint16_t));
    for (const uint32_t line : ranked_lines_) {
      ranks_by_group_[next[line >> kRestRankBits]++] = static_cast<uint16_t>(line & kRankMask);
    }
    return;
  }
  by_group_.reset(new uint64_t[rests_.size()]);  // every element written below
  if (huge_pages_) AskForHugePages(by_group_.get(), rests_.size() * sizeof(uint64_t));
  for (size_t i = 0; i < rests_.size(); ++i) by_group_[next[rest_groups_[i]]++] = rests_[i];
  GivePagesBack(rests_.data(), rests_.capacity() * sizeof(uint64_t));
  rests_.clear();
}

void SessionGroups::DropAddedOrder() {
  assert(stage_ == Stage::kFinished || stage_ == Stage::kByGroupOnly);
  stage_ = Stage::kByGroupOnly;
  GivePagesBack(ranked_lines_.data(), ranked_lines_.capacity() * sizeof(uint32_t));
  ranked_lines_.clear();
  GivePagesBack(rest_groups_.data(), rest_groups_.capacity() * sizeof(uint32_t));
  rest_groups_.clear();
}

void SessionGroups::Release() {
  GivePagesBack(groups_.data(), groups_.capacity() * sizeof(Group));
  GivePagesBack(ranked_lines_.data(), ranked_lines_.capacity() * sizeof(uint32_t));
  GivePagesBack(rest_groups_.data(), rest_groups_.capacity() * sizeof(uint32_t));
  // by_group_ holds as many rests as the groups' lines, which group_first_ ends with.
  if (by_group_ && !group_first_.empty()) {
    GivePagesBack(by_group_.get(), size_t{group_first_.back()} * sizeof(uint64_t));
  }
  if (ranks_by_group_ && !group_first_.empty()) {
    GivePagesBack(ranks_by_group_.get(), size_t{group_first_.back()} * sizeof(uint16_t));
  }
  GivePagesBack(group_first_.data(), group_first_.capacity() * sizeof(uint32_t));
  *this = SessionGroups();
  stage_ = Stage::kReleased;
}

void SessionGroups::Take(const Pending& line) {
  const uint32_t g = slots_.FindOrAdd(
      groups_, line.hash,
      [&line](const Group& group) {
        return group.key_high == line.high && group.key_low == line.low;
      },
      [&line] {
        return Group{line.high, line.low, 0, 0, 0};
      },
      [](const Group& group) { return HashOfKey(group.key_high, group.key_low); });
  Group& group = groups_[g];
  ++group.lines;
  group.seconds += line.seconds;
  group.rest_bytes += line.rest_length;
  if (form_ == Form::kRanked) {
    if (const uint32_t rank = RestRank(line.rest); rank != 0 && g < kMostRankedGroups) {
      ranked_lines_.push_back(g << kRestRankBits | rank);
      return;
    }
    StopRanking();
  }
  rests_.push_back(line.rest);
  rest_groups_.push_back(g);
}

}  // namespace kavrint
