#include "console/tty_keys.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "base/error.h"
#include "console/key_decoder.h"

namespace kavrint::console {
namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

class TtyKeySource : public KeySource {
 public:
  TtyKeySource(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}

  std::optional<Key> ReadKey(int timeout_ms) override {
    const int64_t deadline = timeout_ms < 0 ? -1 : NowMs() + timeout_ms;
    for (;;) {
      if (!ready_.empty()) {
        Key key = ready_.front();
        ready_.pop_front();
        return key;
      }
      switch (Wait(deadline)) {
        case Event::kBytes:
          ReadBytes();
          break;
        case Event::kSilence:
          if (!decoder_.pending()) return std::nullopt;
          Decoded([&](std::vector<Key>* keys) { decoder_.Timeout(keys); });
          break;
        case Event::kWoken:
          return std::nullopt;  // the caller looks at what woke it, then asks again
      }
    }
  }

 private:
  enum class Event { kBytes, kSilence, kWoken };

  // Waits for bytes until `deadline` (-1: no limit), or for the wake descriptor.
  Event Wait(int64_t deadline) {
    for (;;) {
      int wait = -1;
      if (deadline >= 0) wait = static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
      // The rest of a sequence comes at once; a lone ESC is told by the silence after it.
      // A key has begun, so it is finished even when the caller's own time is up.
      if (decoder_.pending()) wait = KeyDecoder::kSequenceWaitMs;
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int n = poll(p, wake_fd_ >= 0 ? 2 : 1, wait);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FatalError(std::string("cannot read the keyboard: ") + ErrorText(errno));
      }
      if (n == 0) return Event::kSilence;
      if (wake_fd_ >= 0 && (p[1].revents & POLLIN) != 0) return Event::kWoken;
      return Event::kBytes;
    }
  }

  void ReadBytes() {
    char bytes[64];
    ssize_t got = read(fd_, bytes, sizeof bytes);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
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

  template <typename Step>
  void Decoded(Step step) {
    scratch_.clear();
    step(&scratch_);
    ready_.insert(ready_.end(), scratch_.begin(), scratch_.end());
  }

  int fd_;
  int wake_fd_;  // -1 when nothing but keys ends a wait
  KeyDecoder decoder_;
  std::vector<Key> scratch_;
  std::deque<Key> ready_;  // decoded keys not yet asked for
};

}  // namespace

std::unique_ptr<KeySource> MakeTtyKeySource(int fd, int wake_fd) {
  return std::make_unique<TtyKeySource>(fd, wake_fd);
}

}  // namespace kavrint::console
