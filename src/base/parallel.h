// Running one piece of work on a few threads at once.
#ifndef KAVRINT_BASE_PARALLEL_H_
#define KAVRINT_BASE_PARALLEL_H_

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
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

// Calls `work(t)` once for every t = 0 .. count - 1: item 0 on the calling thread and
// each other item on a thread of its own. A thread that cannot be started (a per-user
// thread limit, no memory for its stack) leaves its item to the calling thread, which
// does them after its own, down to doing every item alone; so the items must not wait
// for one another. Returns when every item has returned.
//
// An exception thrown by `work` is rethrown here, on the calling thread, after every
// thread has been joined (the first one thrown, when several are; items not yet begun
// are then left out). The process is never taken down by it.
template <typename Work>
void OnThreads(unsigned count, const Work& work) {
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_mutex;
  auto run = [&](unsigned t) noexcept {
    if (failed.load(std::memory_order_relaxed)) return;
    try {
      work(t);
    } catch (...) {
      std::lock_guard<std::mutex> lock(error_mutex);
      if (!first_error) first_error = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> threads;
  unsigned started = 1;  // item 0 is the calling thread's
  // The helper threads start with the terminal's signals blocked (they inherit the mask),
  // so Ctrl+C, a hangup or a resize is always handled on the calling thread, never on a
  // helper while the calling thread draws the screen.
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaddset(&blocked, signo);
  pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
  try {
    threads.reserve(count > 0 ? count - 1 : 0);
    for (; started < count; ++started) threads.emplace_back(run, started);
  } catch (const std::system_error&) {
    // No more threads: the calling thread takes the items from `started` on.
  } catch (const std::bad_alloc&) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (count > 0) run(0);
  for (unsigned t = started; t < count; ++t) run(t);
  for (std::thread& thread : threads) thread.join();
  if (first_error) std::rethrow_exception(first_error);
}

// Calls `work(i)` for i = 0 .. count - 1 on at most `threads` threads, each taking the
// next i as it comes free, so that a thread that starts late or runs on a busy processor
// takes fewer. Threads that cannot be started and exceptions are handled as OnThreads
// handles them.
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
