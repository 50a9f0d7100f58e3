// What any processing run must at least spend on a log, measured on this machine: reading
// every byte of the log, and creating, writing and deleting a session temp file of the
// size the run writes. bench/run prints these beside the rows they bound.
//
//   kavrint_floor read LOG [REPEATS]
//       reads LOG in blocks of 128 KiB, chunks of 4 MiB handed out in file order from a
//       shared counter, on as many threads as the scan uses, and counts its line ends with
//       the scan's own count; prints the best time in seconds.
//   kavrint_floor write FILE BYTES [REPEATS]
//       creates FILE, writes BYTES into it in pieces of 256 KiB (as the tally does) and
//       deletes it; prints the best time in seconds.
//
// Every time is the best of REPEATS (default 5), from a warm page cache.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "base/write_all.h"
#include "intake/byte_search.h"
#include "intake/log_scanner.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "kavrint_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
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

double BestRead(const std::string& log, int repeats) {
  const int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", log);
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) Fail("cannot read", log);
  const unsigned threads = std::max(1u, kavrint::ScanThreadCount());
  double best = 1e9;
  uint64_t line_ends = 0;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    line_ends = ReadOnce(fd, static_cast<uint64_t>(size), threads);
    best = std::min(best, SecondsSince(start));
  }
  close(fd);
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

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  double best;
  if (mode == "read" && argc >= 3) {
    best = BestRead(argv[2], std::max(1, argc > 3 ? std::atoi(argv[3]) : 5));
  } else if (mode == "write" && argc >= 4) {
    best = BestWrite(argv[2], std::strtoull(argv[3], nullptr, 10),
                     std::max(1, argc > 4 ? std::atoi(argv[4]) : 5));
  } else {
    std::fprintf(stderr, "usage: %s read LOG [REPEATS] | write FILE BYTES [REPEATS]\n", argv[0]);
    return 2;
  }
  std::printf("%.4f\n", best);
  return 0;
}
