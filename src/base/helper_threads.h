// The helper threads of the parallel steps, kept from one step to the next: a run has a
// dozen such steps, and starting a dozen threads for each cost its main thread
// milliseconds.
#ifndef KAVRINT_BASE_HELPER_THREADS_H_
#define KAVRINT_BASE_HELPER_THREADS_H_

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kavrint {

// The items 0 .. count - 1 of one step, each taken once by whichever thread comes to it.
// REQUIRES: `run` catches what the items throw.
class ThreadBatch {
 public:
  using Run = void (*)(void* context, unsigned item) noexcept;
  ThreadBatch(unsigned count, Run run, void* context)
      : count_(count), run_(run), context_(context) {}
  ThreadBatch(const ThreadBatch&) = delete;
  ThreadBatch& operator=(const ThreadBatch&) = delete;

  // Takes and runs items until none is left.
  void RunItems() noexcept {
    for (unsigned item; (item = next_.fetch_add(1)) < count_;) run_(context_, item);
  }

  // For the caller: hands the batch to up to `helpers` helper threads, which are started
  // where too few wait (fewer when no more can be started, none in a child forked from a
  // process that had some); then takes items itself and returns once every item has
  // returned.
  void RunWithHelpers(unsigned helpers) noexcept;

  // For a helper: its part of the batch is done.
  void HelperDone() noexcept;

 private:
  const unsigned count_;
  const Run run_;
  void* const context_;
  std::atomic<unsigned> next_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  unsigned helpers_out_ = 0;  // under mutex_
};

}  // namespace kavrint

#endif  // KAVRINT_BASE_HELPER_THREADS_H_
