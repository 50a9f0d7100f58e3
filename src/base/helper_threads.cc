#include "base/helper_threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <deque>
#include <new>

#include "base/parallel.h"

namespace kavrint {
namespace {

// The threads waiting for batches, and the batches handed to them. Never destroyed: the
// threads wait until the process ends.
class HelperThreads {
 public:
  static HelperThreads& Get() {
    static HelperThreads* const threads = [] {
      pthread_atfork(nullptr, nullptr, [] { Get().ForgetAfterFork(); });
      return new HelperThreads;
    }();
    return *threads;
  }

  // Queues `batch` for up to `wanted` waiting threads, starting threads where fewer wait;
  // returns how many will take it.
  unsigned Lend(ThreadBatch* batch, unsigned wanted) {
    // Calls from helper threads (a step inside a step) may add threads too, up to this.
    constexpr size_t kMostThreads = 256;
    std::unique_lock<std::mutex> lock(*mutex_);
    while (waiting_ - queue_.size() < wanted && started_ < kMostThreads && Start()) {
    }
    const unsigned lent = static_cast<unsigned>(
        std::min<size_t>(wanted, waiting_ > queue_.size() ? waiting_ - queue_.size() : 0));
    for (unsigned k = 0; k < lent; ++k) queue_.push_back(batch);
    lock.unlock();
    for (unsigned k = 0; k < lent; ++k) work_->notify_one();
    return lent;
  }

 private:
  HelperThreads() : mutex_(new std::mutex), work_(new std::condition_variable) {}

  // One more thread, started with the terminal's signals blocked so that Ctrl+C, a hangup
  // or a resize is always handled on the thread that draws the screen, and away from its
  // maker's processor (see StartAwayFromMaker). False when it cannot be started (a
  // per-user thread limit, no memory for its stack).
  bool Start() {
    const TerminalSignalsBlocked blocked;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new (std::nothrow) Starting{this, {}, false};
    bool started = start != nullptr;
    if (started) {
      start->narrowed = StartAwayFromMaker(&attr, &start->allowed);
      pthread_t thread;
      started = pthread_create(&thread, &attr, &HelperThreads::Main, start) == 0;
      if (!started) delete start;
    }
    pthread_attr_destroy(&attr);
    if (started) {
      ++waiting_;
      ++started_;
    }
    return started;
  }

  // What a starting thread is given: its pool, and the processors to go back to once
  // running when it was started away from its maker's.
  struct Starting {
    HelperThreads* threads;
    cpu_set_t allowed;
    bool narrowed;
  };

  static void* Main(void* arg) {
    const Starting start = *static_cast<Starting*>(arg);
    delete static_cast<Starting*>(arg);
    if (start.narrowed) sched_setaffinity(0, sizeof start.allowed, &start.allowed);
    start.threads->Serve();
    return nullptr;
  }

  void Serve() {
    for (;;) {
      ThreadBatch* batch;
      {
        std::unique_lock<std::mutex> lock(*mutex_);
        work_->wait(lock, [this] { return !queue_.empty(); });
        batch = queue_.front();
        queue_.pop_front();
        --waiting_;
      }
      batch->RunItems();
      {
        std::lock_guard<std::mutex> lock(*mutex_);
        ++waiting_;
      }
      batch->HelperDone();  // last: the batch may be gone once it returns
    }
  }

  // In a child forked from this process none of the threads are there, and the lock may
  // have been held by one of them: the child starts anew (and leaks the old ones' state).
  void ForgetAfterFork() {
    mutex_ = new std::mutex;
    work_ = new std::condition_variable;
    new (&queue_) std::deque<ThreadBatch*>();
    waiting_ = 0;
    started_ = 0;
  }

  std::mutex* mutex_;
  std::condition_variable* work_;
  std::deque<ThreadBatch*> queue_;  // a batch once for every thread that is to take it
  size_t waiting_ = 0;              // threads waiting or about to, counting those queued for
  size_t started_ = 0;
};

}  // namespace

void ThreadBatch::RunWithHelpers(unsigned helpers) noexcept {
  // Counted out before they are lent, so that one done at once finds itself counted.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    helpers_out_ = helpers;
  }
  unsigned lent = 0;
  if (helpers > 0) {
    try {
      lent = HelperThreads::Get().Lend(this, helpers);
    } catch (...) {
      lent = 0;  // no helpers: the caller takes every item
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    helpers_out_ -= helpers - lent;
  }
  RunItems();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return helpers_out_ == 0; });
}

void ThreadBatch::HelperDone() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--helpers_out_ == 0) done_.notify_all();
}

}  // namespace kavrint
