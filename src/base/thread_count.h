// How many threads for how much work: every stage asks here, and each threshold is said
// once, below. The figures that chose them are in bench/README.md.
#ifndef KAVRINT_BASE_THREAD_COUNT_H_
#define KAVRINT_BASE_THREAD_COUNT_H_

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kavrint {

// Records of the statistics file (or tally nodes) a thread takes at least: below this a
// thread's start costs more than the records' work.
constexpr size_t kRecordsPerThread = 16384;
// Report rows a thread forms at least, and the most threads forming them: beyond eight
// the one writer of the report waits for them anyway. Fewer rows than kRowsForThreads
// (a usual night's few thousand) are formed on the calling thread alone, a piece at a
// time, and written as any text: waking helpers for them costs more than it saves.
constexpr size_t kRowsPerThread = 300;
constexpr unsigned kMostRowThreads = 8;
constexpr size_t kRowsForThreads = 4096;
// Session lines a thread writes into the sorted session file at least (about a
// megabyte), and the most such writers: threads writing one file wait for each other in
// the kernel, more than eight only wait longer, except from this many groups (keys) on,
// where the work of each key (mostly waiting for memory) outweighs that.
constexpr uint64_t kLinesPerWriter = 64000;
constexpr unsigned kMostWriters = 8;
constexpr uint64_t kGroupsForEveryWriter = 100000;
// The most threads of the scan: beyond twelve no faster, and the machine's other work
// needs a few; but a log of this many bytes or more keeps every processor busy long
// enough to pay for their start.
constexpr unsigned kMostScanThreads = 12;
constexpr uint64_t kLogBytesForEveryProcessor = uint64_t{1} << 30;

// Bytes a task (read, decoded, hashed, written or deleted) holds at least to go to a
// thread of its own beside the caller: waking a thread and waiting for it costs more than
// a smaller task done on the calling thread.
constexpr uint64_t kBytesForTaskThread = uint64_t{256} << 10;

// The processors this process may run on (at least 1): the most threads of any work.
inline unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return usable < 1 ? 1u : static_cast<unsigned>(usable);
}

// Threads for `work` units of which each thread should have at least `per_thread`: from
// 1 to `most`.
inline unsigned ThreadsFor(uint64_t work, uint64_t per_thread, unsigned most) {
  return static_cast<unsigned>(std::clamp<uint64_t>(work / per_thread, 1, std::max(1u, most)));
}
inline unsigned ThreadsFor(uint64_t work, uint64_t per_thread) {
  return ThreadsFor(work, per_thread, UsableProcessors());
}

// Whether a task of `bytes` bytes goes to a thread of its own (see BackgroundTask).
inline bool TaskWantsThread(uint64_t bytes) { return bytes >= kBytesForTaskThread; }

// Blocks of kRecordsPerThread records (the last may be short) that `records` make, each
// a piece of work for one thread at a time.
inline size_t RecordBlocks(size_t records) {
  return (records + kRecordsPerThread - 1) / kRecordsPerThread;
}
// Threads for work over `records` records.
inline unsigned RecordThreads(size_t records) { return ThreadsFor(records, kRecordsPerThread); }
// Threads forming `rows` rows of the report.
inline unsigned RowThreads(size_t rows) {
  if (rows < kRowsForThreads) return 1;
  return ThreadsFor(rows, kRowsPerThread, std::min(UsableProcessors(), kMostRowThreads));
}

// The threads of the scan, and of the work on the parts it made (one per stretch).
inline unsigned ScanThreadCount() { return std::min(UsableProcessors(), kMostScanThreads); }
// The threads that read `bytes` of one log file.
inline unsigned ScanThreadsFor(uint64_t bytes) {
  return bytes >= kLogBytesForEveryProcessor ? UsableProcessors() : ScanThreadCount();
}

// The threads writing `lines` session lines of `groups` keys into one file.
inline unsigned WriterThreads(uint64_t lines, uint64_t groups) {
  const unsigned processors = ScanThreadCount();
  const unsigned most = groups >= kGroupsForEveryWriter ? processors : std::min(kMostWriters, processors);
  return ThreadsFor(lines, kLinesPerWriter, most);
}

}  // namespace kavrint

#endif  // KAVRINT_BASE_THREAD_COUNT_H_
