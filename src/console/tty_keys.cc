#include "console/tty_keys.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "console/key_decoder.h"
#include "base/error.h"

namespace kavrint::console {
namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

class TtyKeySource : public KeySource {
 public:
  explicit TtyKeySource(int fd) : fd_(fd) {}

  std::optional<Key> ReadKey(int timeout_ms) override {
    const int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
    for (;;) {
      if (!ready_.empty()) {
        Key key = ready_.front();
        ready_.pop_front();
        return key;
      }
      int wait = -1;
      if (deadline >= 0) wait = static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
      // The rest of a sequence comes at once; a lone ESC is told by the silence after it.
      // A key has begun, so it is finished even when the caller's own time is up.
      if (decoder_.pending()) wait = KeyDecoder::kSequenceWaitMs;
      pollfd p{fd_, POLLIN, 0};
      int n = poll(&p, 1, wait);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FatalError(std::string("cannot read the keyboard: ") + ErrorText(errno));
      }
      if (n == 0) {
        if (decoder_.pending()) {
          Decoded([&](std::vector<Key>* keys) { decoder_.Timeout(keys); });
          continue;
        }
        return std::nullopt;
      }
      char bytes[64];
      ssize_t got = read(fd_, bytes, sizeof bytes);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw FatalError(std::string("cannot read the keyboard: ") + ErrorText(errno));
      }
      if (got == 0) {
        // The terminal is gone (hangup): no key will ever come, so waiting for one would
        // spin for ever.
        throw FatalError("cannot read the keyboard: the terminal was closed");
      }
      Decoded([&](std::vector<Key>* keys) {
        decoder_.Feed(std::string_view(bytes, static_cast<size_t>(got)), keys);
      });
    }
  }

 private:
  template <typename Step>
  void Decoded(Step step) {
    scratch_.clear();
    step(&scratch_);
    ready_.insert(ready_.end(), scratch_.begin(), scratch_.end());
  }

  int fd_;
  KeyDecoder decoder_;
  std::vector<Key> scratch_;
  std::deque<Key> ready_;  // decoded keys not yet asked for
};

}  // namespace

std::unique_ptr<KeySource> MakeTtyKeySource(int fd) { return std::make_unique<TtyKeySource>(fd); }

}  // namespace kavrint::console
