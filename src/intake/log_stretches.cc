#include "intake/log_stretches.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

#include "base/parallel.h"
#include "base/thread_count.h"
#include "intake/line_reader.h"

namespace kavrint {
namespace {

// Where the bytes [begin, size) of a regular file are cut into `count` stretches read at
// the same time: `begin`, then a place just after a line feed near each
// begin + k * (size - begin) / count, then just after the last line feed of the file. A line feed
// always ends a line (alone or after a CR, zero bytes between them or not), so every stretch begins
// at a line start and ends with whole lines, and no CR LF is split. The bytes after the last cut
// (the last line without line end, and whatever the mailer appends meanwhile) are read on as
// before. Where no line feed is near, fewer cuts are made.
std::vector<uint64_t> CutPoints(int fd, uint64_t begin, uint64_t size, unsigned count) {
  constexpr size_t kWindow = 1 << 16;
  std::vector<char> window(kWindow);
  std::vector<uint64_t> cuts = {begin};
  for (unsigned k = 1; k <= count; ++k) {
    uint64_t from = k < count ? begin + (size - begin) / count * k
                              : size - std::min<uint64_t>(size - begin, kWindow);
    if (from <= cuts.back()) continue;
    ssize_t n = pread(fd, window.data(), kWindow, static_cast<off_t>(from));
    if (n <= 0) break;
    const char* data = window.data();
    const void* hit = k < count ? std::memchr(data, '\n', static_cast<size_t>(n))
                                : memrchr(data, '\n', static_cast<size_t>(n));
    if (hit == nullptr) continue;
    uint64_t cut = from + static_cast<uint64_t>(static_cast<const char*>(hit) - data) + 1;
    if (cut > cuts.back() && cut <= size) cuts.push_back(cut);
  }
  return cuts;
}

// A log file large enough to be cut into stretches of at least this many bytes is read
// by several threads.
constexpr uint64_t kStretchBytes = uint64_t{4} << 20;
// Where a thread's share is large, up to this many stretches a thread, handed out in file
// order as threads come free, so that a thread that starts late or runs on a busy
// processor takes fewer and the threads end together. Each is of at least
// kBalancedStretch bytes: every stretch costs its own groups, which the tally joins, and
// on smaller shares one stretch a thread measured faster.
constexpr uint64_t kStretchesPerThread = 4;
constexpr uint64_t kBalancedStretch = uint64_t{64} << 20;

// How many stretches `bytes` of a regular file are cut into for `threads` threads.
unsigned StretchCount(uint64_t bytes, unsigned threads) {
  uint64_t wanted = threads;
  if (bytes / threads >= kStretchesPerThread * kBalancedStretch) {
    wanted = std::min<uint64_t>(threads * kStretchesPerThread, bytes / kBalancedStretch);
  }
  return static_cast<unsigned>(std::min<uint64_t>(wanted, bytes / kStretchBytes));
}

// A thread that has read the stretches handed out takes the back half of the stretch with
// the most unread bytes (ScanSettings::least_to_split); up to this many times a thread,
// since every stretch costs the tally its groups.
constexpr size_t kSplitsPerThread = 2;

void ScanStretch(const StretchFile& file, Stretch& stretch) {
  ScanPart& part = stretch.part;
  if (file.collect_facts) part.CollectFacts();
  try {
    LogReader reader(file.fd, file.path, file.block_size, stretch.begin,
                     stretch.end.Grant(stretch.begin, 0));
    reader.FollowEnd(&stretch.end);
    // Room for the session lines of a usual log, never touched unless used; a larger
    // need grows it.
    part.groups.Reserve(static_cast<size_t>(stretch.end.Unread() / 128));
    LineScan scan(part);
    std::string_view chunk;
    while (reader.Next(&chunk)) {
      scan.Chunk(chunk, reader.survey());
      part.lines += reader.chunk_lines();
    }
    part.eof_byte = reader.ended_by_eof_byte();
    part.cut_short = reader.cut_short();
    stretch.read_end = reader.end_offset();
    part.groups.Finish();  // here, so that the threads order their rests side by side
  } catch (...) {
    part.error = std::current_exception();
  }
}

// The stretches handed out to threads as they come free, and then the back halves of
// slower ones.
class StretchReading {
 public:
  StretchReading(const StretchFile& file, const std::vector<uint64_t>& cuts, unsigned threads,
                 std::vector<Stretch>& stretches)
      : file_(file), count_(cuts.size() - 1), stretches_(stretches) {
    stretches_ = std::vector<Stretch>(count_ + kSplitsPerThread * threads);
    for (size_t t = 0; t < count_; ++t) {
      stretches_[t].begin = cuts[t];
      stretches_[t].end.Start(cuts[t], cuts[t + 1]);
    }
    known_ = count_;
  }

  // What one thread does: the next stretch until none is left, then halves of others.
  void Thread() {
    for (size_t i; (i = next_.fetch_add(1)) < count_;) ScanStretch(file_, stretches_[i]);
    for (size_t i; TakeBackHalf(&i);) ScanStretch(file_, stretches_[i]);
  }

  // Every stretch read, in file order.
  std::vector<Stretch*> InOrder() {
    std::vector<Stretch*> in_order;
    for (size_t k = 0; k < known_; ++k) in_order.push_back(&stretches_[k]);
    std::sort(in_order.begin(), in_order.end(),
              [](const Stretch* a, const Stretch* b) { return a->begin < b->begin; });
    return in_order;
  }

 private:
  // A new stretch `*i` made of the back half of the slowest one; false when there is no
  // room for one or no stretch is worth splitting.
  bool TakeBackHalf(size_t* i) {
    std::lock_guard<std::mutex> lock(splitting_);
    if (known_ == stretches_.size()) return false;
    Stretch* slowest = &stretches_[0];
    for (size_t k = 1; k < known_; ++k) {
      if (stretches_[k].end.Unread() > slowest->end.Unread()) slowest = &stretches_[k];
    }
    uint64_t begin, end;
    if (!slowest->end.SplitRest(file_.fd, file_.least_to_split, &begin, &end)) return false;
    *i = known_++;
    stretches_[*i].begin = begin;
    stretches_[*i].end.Start(begin, end);
    return true;
  }

  const StretchFile& file_;
  const size_t count_;
  std::vector<Stretch>& stretches_;
  std::atomic<size_t> next_{0};
  std::mutex splitting_;
  size_t known_;  // under `splitting_` once the threads run
};

}  // namespace

std::vector<uint64_t> StretchCuts(int fd, uint64_t begin, uint64_t size, unsigned threads) {
  if (threads <= 1 || size < begin + 2 * kStretchBytes) return {};
  std::vector<uint64_t> cuts = CutPoints(fd, begin, size, StretchCount(size - begin, threads));
  if (cuts.size() < 3) return {};
  return cuts;
}

StretchesRead ReadStretches(const StretchFile& file, const std::vector<uint64_t>& cuts,
                            unsigned threads) {
  StretchesRead read;
  const size_t count = cuts.size() - 1;
  threads = static_cast<unsigned>(std::clamp<size_t>(count, 1, std::max(1u, threads)));
  StretchReading reading(file, cuts, threads, read.all);
  OnThreads(threads, [&](unsigned) { reading.Thread(); });
  std::vector<Stretch*> parts = reading.InOrder();
  size_t used = parts.size();  // the stretches before and with the first byte 26
  for (size_t t = 0; t < parts.size(); ++t) {
    if (parts[t]->part.eof_byte) {
      used = t + 1;
      break;
    }
  }
  for (size_t t = 0; t < used; ++t) {
    if (parts[t]->part.error) std::rethrow_exception(parts[t]->part.error);
  }
  for (size_t t = 0; t < used; ++t) {
    if (parts[t]->part.cut_short) return read;
  }
  read.ended = used < parts.size() || parts.back()->part.eof_byte;
  read.eof_byte_at = parts[used - 1]->read_end;
  parts.resize(used);
  read.used = std::move(parts);
  return read;
}

}  // namespace kavrint
