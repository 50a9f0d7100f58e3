// Running one piece of work on a few threads at once.
#ifndef KAVRINT_BASE_PARALLEL_H_
#define KAVRINT_BASE_PARALLEL_H_

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/helper_threads.h"
#include "base/thread_count.h"

namespace kavrint {

// While one lives, the terminal's signals are blocked on the calling thread; threads
// started meanwhile inherit the mask, so Ctrl+C, a hangup or a resize is always handled on
// the thread that draws the screen, never on a helper.
class TerminalSignalsBlocked {
 public:
  TerminalSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaddset(&blocked, signo);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask_);
  }
  ~TerminalSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }
  TerminalSignalsBlocked(const TerminalSignalsBlocked&) = delete;
  TerminalSignalsBlocked& operator=(const TerminalSignalsBlocked&) = delete;

 private:
  sigset_t old_mask_;
};

// A new thread is often queued on the processor of the thread that made it and waits
// there while the maker works, so it starts on the maker's processors but that one (where
// there are others), and may go anywhere once running. Sets `attr` so, and `*allowed` to
// all the processors, to go back to; false when it left `attr` as it was.
inline bool StartAwayFromMaker(pthread_attr_t* attr, cpu_set_t* allowed) {
  const int cpu = sched_getcpu();
  if (sched_getaffinity(0, sizeof *allowed, allowed) != 0 || CPU_COUNT(allowed) < 2 || cpu < 0 ||
      !CPU_ISSET(static_cast<size_t>(cpu), allowed)) {
    return false;
  }
  cpu_set_t others = *allowed;
  CPU_CLR(static_cast<size_t>(cpu), &others);
  return pthread_attr_setaffinity_np(attr, sizeof others, &others) == 0;
}

// A thread started beside its maker (see StartAwayFromMaker). `run(arg)` is its work.
class ThreadBeside {
 public:
  // False when no thread can be started.
  bool Start(void (*run)(void*), void* arg) {
    run_ = run;
    arg_ = arg;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    narrowed_ = StartAwayFromMaker(&attr, &allowed_);
    started_ = pthread_create(&thread_, &attr, &ThreadBeside::Main, this) == 0;
    pthread_attr_destroy(&attr);
    return started_;
  }
  void Join() {
    if (started_) pthread_join(thread_, nullptr);
    started_ = false;
  }

 private:
  static void* Main(void* self) {
    ThreadBeside& thread = *static_cast<ThreadBeside*>(self);
    if (thread.narrowed_) sched_setaffinity(0, sizeof thread.allowed_, &thread.allowed_);
    thread.run_(thread.arg_);
    return nullptr;
  }
  void (*run_)(void*) = nullptr;
  void* arg_ = nullptr;
  cpu_set_t allowed_{};
  bool narrowed_ = false;
  bool started_ = false;
  pthread_t thread_{};
};

// Calls `work(t)` once for every t = 0 .. count - 1, at the same time on the calling
// thread and on up to count - 1 helper threads (kept from call to call, see
// helper_threads.h), each item on whichever comes to it first. Helpers that cannot be
// started (a per-user thread limit, no memory for a stack) leave their share to the
// calling thread, down to doing every item alone; so the items must not wait for one
// another. Returns when every item has returned.
//
// An exception thrown by `work` is rethrown here, on the calling thread, after every
// item has returned (the first one thrown, when several are; items not yet begun are
// then left out). The process is never taken down by it.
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
  using Run = decltype(run);
  ThreadBatch batch(
      count, [](void* context, unsigned t) noexcept { (*static_cast<Run*>(context))(t); }, &run);
  batch.RunWithHelpers(count > 0 ? count - 1 : 0);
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

// One piece of work on a thread of its own (started with the terminal's signals blocked,
// beside the caller) while the calling thread goes on: `work()` runs from the constructor
// on, Get() waits for it and gives its result, or rethrows what it threw. When no thread
// can be started, Get() does the work itself. The destructor waits for work still running
// and drops its result. Told the `bytes` its work holds, a task too small for a thread
// (TaskWantsThread) is done in the constructor, on the calling thread, as if its thread
// had finished at once.
template <typename Result>
class BackgroundTask {
 public:
  explicit BackgroundTask(std::function<Result()> work) : work_(std::move(work)) { Start(); }
  BackgroundTask(std::function<Result()> work, uint64_t bytes) : work_(std::move(work)) {
    TaskWantsThread(bytes) ? Start() : Run();
  }
  ~BackgroundTask() { thread_.Join(); }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  Result& Get() {
    thread_.Join();
    if (!done_) Run();
    if (error_) std::rethrow_exception(error_);
    return *result_;
  }

 private:
  void Start() {
    const TerminalSignalsBlocked blocked;
    thread_.Start([](void* task) { static_cast<BackgroundTask*>(task)->Run(); }, this);
  }
  void Run() noexcept {
    try {
      result_.emplace(work_());
    } catch (...) {
      error_ = std::current_exception();
    }
    done_ = true;
  }
  std::function<Result()> work_;
  std::optional<Result> result_;
  std::exception_ptr error_;
  bool done_ = false;
  ThreadBeside thread_;  // last: started once the members it uses are made
};

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// The whole pages of `page` bytes within [data, data + bytes): [start, end), empty when
// end <= start.
struct PageSpan {
  uintptr_t start;
  uintptr_t end;
};
inline PageSpan WholePagesWithin(const void* data, size_t bytes, uintptr_t page) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(data);
  return {(from + page - 1) & ~(page - 1), (from + bytes) & ~(page - 1)};
}

// Has the kernel give the pages of [data, data + bytes) now, a stretch a thread, instead of
// one at a time at their first touch: fresh memory of many megabytes otherwise costs a
// page fault for every 4 KiB on the thread that fills it. The contents are not changed.
// Kernels without MADV_POPULATE_WRITE (before 5.14) leave the pages to their first touch.
inline void PopulateOnThreads(void* data, size_t bytes) {
  constexpr size_t kStretch = size_t{4} << 20;
  // Named, not bound: the lambda below captures them.
  const PageSpan pages = WholePagesWithin(data, bytes, 4096);
  const uintptr_t start = pages.start;
  const uintptr_t end = pages.end;
  if (end <= start + kStretch) return;
  const size_t stretches = (end - start + kStretch - 1) / kStretch;
  ForEachOnThreads(stretches, UsableProcessors(), [&](size_t i) {
    const uintptr_t from = start + i * kStretch;
    const uintptr_t to = std::min<uintptr_t>(end, from + kStretch);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
}

// Whether `before(i - 1, i)` holds for every i from 1 to `count` - 1, checked in blocks of
// at least `least_per_thread` on threads; a block stops once any pair fails.
template <typename Before>
bool HoldsForEveryPair(size_t count, size_t least_per_thread, const Before& before) {
  const size_t blocks = ThreadsFor(count, least_per_thread);
  std::atomic<bool> holds{true};
  ForEachOnThreads(blocks, static_cast<unsigned>(blocks), [&](size_t b) {
    const size_t end = count * (b + 1) / blocks;
    for (size_t i = std::max<size_t>(1, count * b / blocks); i < end; ++i) {
      if (!before(i - 1, i)) {
        holds.store(false, std::memory_order_relaxed);
        return;
      }
      if (i % 4096 == 0 && !holds.load(std::memory_order_relaxed)) return;
    }
  });
  return holds.load();
}

// Gives the whole pages within [data, data + bytes) back to the system (they read as
// zeros if touched again): for memory about to be freed that the allocator would keep,
// counted in the process's resident memory, for its next use. The contents are lost.
inline void GivePagesBack(void* data, size_t bytes) {
  const auto [start, end] = WholePagesWithin(data, bytes, 4096);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// Asks the kernel for 2 MiB pages within [data, data + bytes) where its transparent huge
// pages are to be asked for (the usual setting): large arrays filled from one thread then
// cost a page fault every 2 MiB instead of every 4 KiB. A page touched at all is resident
// whole, so this suits an array of which there is one, not one per thread. Nothing
// changes where the kernel has no such pages.
inline void AskForHugePages(void* data, size_t bytes) {
  const auto [start, end] = WholePagesWithin(data, bytes, uintptr_t{2} << 20);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace kavrint

#endif  // KAVRINT_BASE_PARALLEL_H_
