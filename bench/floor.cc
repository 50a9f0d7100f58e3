// What any processing run must at least spend on a log, measured on this machine: reading
// every byte of the log, writing a session temp file of the size the run writes, and the
// least tally of the log's sessions. bench/run times these beside the rows they bound.
// Every mode works on as many threads as the process may use processors (one under
// `taskset -c CPU`).
//
//   kavrint_floor read LOG [REPEATS]
//       reads LOG in blocks of 128 KiB, chunks of 4 MiB handed out in file order from a
//       shared counter, and counts its line ends with the scan's own count; prints the
//       best time in seconds.
//   kavrint_floor tally LOG [REPEATS]
//       the least work that gives each node's seconds: reads LOG as `read` does, finds
//       every "Seconds:" with the scan's own tag search, reads the seconds after it and
//       the node after its line's last blank (up to "@", at most 16 bytes) and sums the
//       seconds per node in an open-addressed table of each thread; no line ends, no other
//       tag, no session line kept, nothing written. Prints the best time in seconds.
//   kavrint_floor write FILE BYTES [REPEATS]
//       creates FILE, writes BYTES into it in pieces of 256 KiB (as the tally does) and
//       deletes it; prints the best time in seconds.
//   kavrint_floor readwrite LOG FILE BYTES
//       once: `read` of LOG, then `write` of FILE by one writer, as a large run must at
//       least read its log and then write its KVRT.$$$; prints the time in seconds.
//
// Every time is the best of REPEATS (default 5), from a warm page cache.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "base/write_all.h"
#include "base/byte_search.h"
#include "base/key_table.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "kavrint_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

// The processors this process may run on.
unsigned ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// One read of the whole log; returns its line ends.
uint64_t ReadOnce(int fd, uint64_t size, unsigned threads) {
  constexpr uint64_t kChunk = uint64_t{4} << 20;
  constexpr size_t kBlock = size_t{128} << 10;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> line_ends{0};
  kavrint::OnThreads(threads, [&](unsigned) {
    std::vector<char> block(kBlock);
    uint64_t ends = 0;
    for (uint64_t chunk; (chunk = next.fetch_add(kChunk)) < size;) {
      const uint64_t end = std::min(size, chunk + kChunk);
      for (uint64_t at = chunk; at < end; at += kBlock) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, end - at));
        const ssize_t got = kavrint::ReadAllAt(fd, block.data(), want, at);
        if (got <= 0) return;
        ends += kavrint::bytes::CountLineEnds(block.data(), static_cast<size_t>(got));
      }
    }
    line_ends += ends;
  });
  return line_ends;
}

// A node's seconds in the least tally: the node's first 16 bytes, zeros after its end.
struct NodeSum {
  uint64_t high = 0;
  uint64_t low = 0;
  int64_t seconds = 0;
  int64_t sessions = 0;  // 0: the slot is free
};

// Each node's seconds in the slots themselves (one cache line to wait for, where the
// scan's groups take two), hashed as the scan hashes its keys.
class NodeTable {
 public:
  NodeTable() : slots_(1024) {}
  void Add(uint64_t high, uint64_t low, int64_t seconds) {
    if (used_ * 2 >= slots_.size()) Grow();
    NodeSum& slot = Find(high, low);
    if (slot.sessions == 0) {
      slot = NodeSum{high, low, 0, 0};
      ++used_;
    }
    slot.seconds += seconds;
    ++slot.sessions;
  }
  void AddAll(const NodeTable& other) {
    for (const NodeSum& n : other.slots_) {
      if (n.sessions != 0) Add(n.high, n.low, n.seconds);
    }
  }
  size_t nodes() const { return used_; }

 private:
  // The node's slot, or the free one where it goes.
  NodeSum& Find(uint64_t high, uint64_t low) {
    const size_t mask = slots_.size() - 1;
    size_t s = kavrint::HashOfKey(high, low) & mask;
    while (slots_[s].sessions != 0 && (slots_[s].high != high || slots_[s].low != low)) {
      s = (s + 1) & mask;
    }
    return slots_[s];
  }
  void Grow() {
    std::vector<NodeSum> old(slots_.size() * 2);
    old.swap(slots_);
    for (const NodeSum& n : old) {
      if (n.sessions != 0) Find(n.high, n.low) = n;
    }
  }
  std::vector<NodeSum> slots_;
  size_t used_ = 0;
};

// The "Seconds:" lines whose tag begins in block[0, n), `block` holding `room` bytes
// (room - n of them after the block, for its last line): each one's seconds added to its
// node. Returns the lines counted.
int64_t TallyBlock(const char* block, size_t n, size_t room, NodeTable* table) {
  constexpr std::string_view kTag = "Seconds:";
  int64_t found = 0;
  for (size_t at = kavrint::bytes::NextTagCandidate(block, room, 0); at < n;
       at = kavrint::bytes::NextTagCandidate(block, room, at + 1)) {
    if (room - at < kTag.size() || std::memcmp(block + at, kTag.data(), kTag.size()) != 0) continue;
    const char* end = kavrint::bytes::FindLineEnd(block + at, room - at);
    const char* digit = block + at + kTag.size();
    while (digit < end && *digit == ' ') ++digit;
    int64_t seconds = 0;
    for (; digit < end && *digit >= '0' && *digit <= '9'; ++digit)
      seconds = seconds * 10 + (*digit - '0');
    const char* node = kavrint::bytes::FindAfterLastByte(block + at, end, ' ');
    const char* at_sign = kavrint::bytes::FindByte(node, static_cast<size_t>(end - node), '@');
    const size_t length = std::min<size_t>(16, static_cast<size_t>(at_sign - node));
    uint64_t high = 0;
    uint64_t low = 0;
    std::memcpy(&high, node, std::min<size_t>(8, length));
    if (length > 8) std::memcpy(&low, node + 8, length - 8);
    table->Add(high, low, seconds);
    ++found;
  }
  return found;
}

// One least tally of the whole log; returns its "Seconds:" lines and sets its nodes.
int64_t TallyOnce(int fd, uint64_t size, unsigned threads, size_t* nodes) {
  constexpr uint64_t kChunk = uint64_t{4} << 20;
  constexpr size_t kBlock = size_t{128} << 10;
  constexpr size_t kAfter = 4096;  // for the last line of a block
  std::atomic<uint64_t> next{0};
  std::atomic<int64_t> lines{0};
  std::vector<NodeTable> tables(threads);
  kavrint::OnThreads(threads, [&](unsigned thread) {
    std::vector<char> block(kBlock + kAfter);
    int64_t found = 0;
    for (uint64_t chunk; (chunk = next.fetch_add(kChunk)) < size;) {
      const uint64_t end = std::min(size, chunk + kChunk);
      for (uint64_t at = chunk; at < end; at += kBlock) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock + kAfter, size - at));
        const ssize_t got = kavrint::ReadAllAt(fd, block.data(), want, at);
        if (got <= 0) return;
        const size_t n = std::min(static_cast<size_t>(got),
                                  static_cast<size_t>(std::min<uint64_t>(kBlock, end - at)));
        found += TallyBlock(block.data(), n, static_cast<size_t>(got), &tables[thread]);
      }
    }
    lines += found;
  });
  for (unsigned t = 1; t < threads; ++t) tables[0].AddAll(tables[t]);
  *nodes = tables[0].nodes();
  return lines;
}

// The best time of REPEATS calls of `once(fd, size, threads)` over the whole log, a
// thread for each processor.
template <class Once>
double BestOverLog(const std::string& log, int repeats, Once once) {
  const int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", log);
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) Fail("cannot read", log);
  const unsigned threads = ProcessorCount();
  double best = 1e9;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    once(fd, static_cast<uint64_t>(size), threads);
    best = std::min(best, SecondsSince(start));
  }
  close(fd);
  return best;
}

double BestTally(const std::string& log, int repeats) {
  int64_t lines = 0;
  size_t nodes = 0;
  unsigned threads = 0;
  const double best = BestOverLog(log, repeats, [&](int fd, uint64_t size, unsigned t) {
    lines = TallyOnce(fd, size, t, &nodes);
    threads = t;
  });
  std::fprintf(stderr, "kavrint_floor: %lld \"Seconds:\" lines of %zu nodes on %u threads\n",
               static_cast<long long>(lines), nodes, threads);
  return best;
}

double BestRead(const std::string& log, int repeats) {
  uint64_t line_ends = 0;
  unsigned threads = 0;
  const double best = BestOverLog(log, repeats, [&](int fd, uint64_t size, unsigned t) {
    line_ends = ReadOnce(fd, size, t);
    threads = t;
  });
  std::fprintf(stderr, "kavrint_floor: %llu line ends on %u threads\n",
               static_cast<unsigned long long>(line_ends), threads);
  return best;
}

double BestWrite(const std::string& name, uint64_t bytes, int repeats) {
  constexpr size_t kPiece = size_t{256} << 10;
  const std::string piece(kPiece, 'x');
  double best = 1e9;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create", name);
    // Into room held ahead, as the run writes its sorted lines.
    (void)kavrint::HoldRoomAhead(fd, 0, bytes);
    for (uint64_t done = 0; done < bytes; done += kPiece) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, bytes - done));
      if (kavrint::WriteAll(fd, std::string_view(piece.data(), n)) != 0) Fail("cannot write", name);
    }
    if (close(fd) != 0) Fail("cannot write", name);
    if (unlink(name.c_str()) != 0) Fail("cannot delete", name);
    best = std::min(best, SecondsSince(start));
  }
  return best;
}

// Reads LOG once on every processor, then writes BYTES into FILE by one writer.
double ReadThenWrite(const std::string& log, const std::string& name, uint64_t bytes) {
  const auto start = Clock::now();
  BestRead(log, 1);
  BestWrite(name, bytes, 1);
  return SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  double best;
  if (mode == "read" && argc >= 3) {
    best = BestRead(argv[2], std::max(1, argc > 3 ? std::atoi(argv[3]) : 5));
  } else if (mode == "tally" && argc >= 3) {
    best = BestTally(argv[2], std::max(1, argc > 3 ? std::atoi(argv[3]) : 5));
  } else if (mode == "readwrite" && argc >= 5) {
    best = ReadThenWrite(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  } else if (mode == "write" && argc >= 4) {
    best = BestWrite(argv[2], std::strtoull(argv[3], nullptr, 10),
                     std::max(1, argc > 4 ? std::atoi(argv[4]) : 5));
  } else {
    std::fprintf(
        stderr, "usage: %s read LOG [REPEATS] | tally LOG [REPEATS] | write FILE BYTES [REPEATS] |"
        " readwrite LOG FILE BYTES\n",
        argv[0]);
    return 2;
  }
  std::printf("%.4f\n", best);
  return 0;
}
