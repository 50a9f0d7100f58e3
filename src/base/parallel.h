// Running one piece of work on a few threads at once.
#ifndef KAVRINT_BASE_PARALLEL_H_
#define KAVRINT_BASE_PARALLEL_H_

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace kavrint {

// The processors this process may run on (at least 1).
inline unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return usable < 1 ? 1u : static_cast<unsigned>(usable);
}

// Calls `work(t)` for t = 0 .. count - 1, each on its own thread but the first, which
// runs on the calling thread; returns when all have returned.
template <typename Work>
void OnThreads(unsigned count, const Work& work) {
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned t = 1; t < count; ++t) threads.emplace_back([&work, t] { work(t); });
  work(0);
  for (std::thread& thread : threads) thread.join();
}

// Calls `work(i)` for i = 0 .. count - 1 on at most `threads` threads, each taking the
// next i as it comes free, so that a thread that starts late or runs on a busy processor
// takes fewer.
template <typename Work>
void ForEachOnThreads(size_t count, unsigned threads, const Work& work) {
  std::atomic<size_t> next{0};
  const size_t used = std::clamp<size_t>(count, 1, std::max(1u, threads));
  OnThreads(static_cast<unsigned>(used), [&](unsigned) {
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  });
}

}  // namespace kavrint

#endif  // KAVRINT_BASE_PARALLEL_H_
