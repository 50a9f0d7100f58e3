// Running one piece of work on a few threads at once.
#ifndef KAVRINT_SHELL_PARALLEL_H_
#define KAVRINT_SHELL_PARALLEL_H_

#include <thread>
#include <vector>

namespace kavrint {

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

}  // namespace kavrint

#endif  // KAVRINT_SHELL_PARALLEL_H_
