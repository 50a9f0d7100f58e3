#include "base/helper_threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <deque>
#include <new>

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
  // or a resize is always handled on the thread that draws the screen. False when it
  // cannot be started (a per-user thread limit, no memory for its stack).
  //
  // A new thread is often queued on the processor of the thread that made it and waits
  // there while the maker works, so it starts on the maker's processors but that one
  // (where there are others), and may go anywhere once running.
  bool Start() {
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaddset(&blocked, signo);
    pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
    pthread_attr_t attr;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      const int cpu = sched_getcpu();
      if (sched_getaffinity(0, sizeof allowed_, &allowed_) == 0 && CPU_COUNT(&allowed_) > 1 &&
          cpu >= 0 && CPU_ISSET(static_cast<size_t>(cpu), &allowed_)) {
        cpu_set_t others = allowed_;
        CPU_CLR(static_cast<size_t>(cpu), &others);
        pthread_attr_setaffinity_np(&attr, sizeof others, &others);
      }
      pthread_t thread;
      started = pthread_create(&thread, &attr, &HelperThreads::Main, this) == 0;
      pthread_attr_destroy(&attr);
    }
    if (started) {
      ++waiting_;
      ++started_;
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return started;
  }

  static void* Main(void* self) {
    HelperThreads& threads = *static_cast<HelperThreads*>(self);
    cpu_set_t allowed;
    {
      std::lock_guard<std::mutex> lock(*threads.mutex_);
      allowed = threads.allowed_;
    }
    if (CPU_COUNT(&allowed) > 0) sched_setaffinity(0, sizeof allowed, &allowed);
    threads.Serve();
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
  cpu_set_t allowed_{};  // the processors of the process when the last thread started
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
