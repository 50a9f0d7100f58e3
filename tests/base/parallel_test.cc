#include "base/parallel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/error.h"
#include "support/child.h"

namespace kavrint {
namespace {

using testing::StartInFork;
using testing::WaitChild;

// In a forked child: a per-user limit of one process, which binds root too once it has
// given up being root, so that no thread can be started.
void AllowNoNewThread() {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
    throw std::runtime_error("cannot become nobody");
  }
  const rlimit one = {1, 1};
  if (setrlimit(RLIMIT_NPROC, &one) != 0) throw std::runtime_error("cannot set the limit");
}

// Every item once, whatever the number of items.
TEST(OnThreadsTest, CallsEveryItemExactlyOnce) {
  for (unsigned count : {0u, 1u, 2u, 3u, 8u, 64u}) {
    std::vector<std::atomic<int>> calls(count);
    OnThreads(count, [&](unsigned t) { ++calls[t]; });
    for (unsigned t = 0; t < count; ++t) EXPECT_EQ(calls[t].load(), 1) << count << " items, " << t;
  }
}

// Where no thread can be started (a per-user limit of one process, which binds root too
// once it has given up being root), the calling thread does all the items alone.
TEST(OnThreadsTest, WithoutThreadsTheCallerDoesEveryItem) {
  const pid_t child = StartInFork(".", [] {
    AllowNoNewThread();
    bool could_start = true;
    try {
      std::thread probe([] {});
      probe.join();
    } catch (const std::system_error&) {
      could_start = false;
    }
    if (could_start) throw std::runtime_error("a thread started under the limit");
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> calls(12, 0);
    bool elsewhere = false;
    OnThreads(12, [&](unsigned t) {
      ++calls[t];
      if (std::this_thread::get_id() != caller) elsewhere = true;
    });
    for (int c : calls) {
      if (c != 1) throw std::runtime_error("an item was not called once");
    }
    if (elsewhere) throw std::runtime_error("an item ran on another thread");
  });
  EXPECT_EQ(WaitChild(child), 0);
}

// An exception of an item reaches the caller, after every item begun has returned; the
// process goes on.
TEST(OnThreadsTest, AnItemsExceptionIsRethrownOnTheCallingThread) {
  for (unsigned failing : {0u, 5u, 7u}) {
    std::atomic<int> begun{0};
    std::atomic<int> returned{0};
    std::atomic<bool> thrown{false};
    try {
      OnThreads(8, [&](unsigned t) {
        ++begun;
        if (t == failing) {
          thrown = true;
          ++returned;
          throw FatalError("cannot write file KVRT.$$$: No space left on device");
        }
        // Still busy for a while once the failing item has thrown (a bounded count of
        // turns, never a wait on another item).
        for (int turn = 0; turn < 1000 && !thrown; ++turn) std::this_thread::yield();
        for (int turn = 0; turn < 100; ++turn) std::this_thread::yield();
        ++returned;
      });
      ADD_FAILURE() << "no exception";
    } catch (const FatalError& e) {
      EXPECT_STREQ(e.what(), "cannot write file KVRT.$$$: No space left on device");
    }
    // Nothing still runs at the rethrow: every item begun has returned.
    EXPECT_TRUE(thrown);
    EXPECT_EQ(returned.load(), begun.load());
  }
}

TEST(OnThreadsTest, OutOfMemoryInAnItemIsRethrownAsItself) {
  EXPECT_THROW(OnThreads(4,
                         [](unsigned t) {
                           if (t == 2) throw std::bad_alloc();
                         }),
               std::bad_alloc);
}

// The work runs on a thread of its own while the caller goes on; Get() gives its result
// (again on a second call) or rethrows what it threw.
TEST(BackgroundTaskTest, GivesTheResultOrTheError) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> go{false};
  BackgroundTask<std::thread::id> task([&] {
    while (!go) std::this_thread::yield();
    return std::this_thread::get_id();
  });
  go = true;  // the caller gets here while the work still waits
  EXPECT_NE(task.Get(), caller);
  EXPECT_NE(task.Get(), caller);
  BackgroundTask<int> failing([]() -> int { throw FatalError("cannot read file KVRTSTAT.DAT"); });
  for (int i = 0; i < 2; ++i) EXPECT_THROW(failing.Get(), FatalError);
  // Dropped unasked: the destructor waits for it.
  std::atomic<bool> ran{false};
  {
    BackgroundTask<int> dropped([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ran = true;
      return 1;
    });
  }
  EXPECT_TRUE(ran);
}

// Without threads, Get() does the work on the calling thread.
TEST(BackgroundTaskTest, WithoutThreadsGetDoesTheWork) {
  const pid_t child = StartInFork(".", [] {
    AllowNoNewThread();
    const std::thread::id caller = std::this_thread::get_id();
    BackgroundTask<std::thread::id> task([] { return std::this_thread::get_id(); });
    if (task.Get() != caller) throw std::runtime_error("the work ran on another thread");
  });
  EXPECT_EQ(WaitChild(child), 0);
}

// Told its work is small, a task is done at once on the calling thread, its error kept
// for Get(); a large one still goes to a thread of its own.
TEST(BackgroundTaskTest, ASmallTaskIsDoneAtOnceOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  bool ran = false;
  BackgroundTask<std::thread::id> small([&] {
    ran = true;
    return std::this_thread::get_id();
  }, kBytesForTaskThread - 1);
  EXPECT_TRUE(ran);
  EXPECT_EQ(small.Get(), caller);
  BackgroundTask<int> failing([]() -> int { throw FatalError("cannot read file KVRTSTAT.DAT"); }, 0);
  for (int i = 0; i < 2; ++i) EXPECT_THROW(failing.Get(), FatalError);
  BackgroundTask<std::thread::id> large([] { return std::this_thread::get_id(); },
                                        kBytesForTaskThread);
  EXPECT_NE(large.Get(), caller);
}

// Pages given ahead keep what the memory holds.
TEST(PopulateOnThreadsTest, KeepsTheContents) {
  std::vector<uint32_t> v(size_t{6} << 20);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>(i * 2654435761u);
  PopulateOnThreads(v.data(), v.size() * sizeof(uint32_t));
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], static_cast<uint32_t>(i * 2654435761u));
}

}  // namespace
}  // namespace kavrint
