#include "console/tty_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kavrint::console {
namespace {

// Plain bytes as character keys; Backspace (127) as 8.
class TtyKeySource : public KeySource {
 public:
  explicit TtyKeySource(int fd) : fd_(fd) {}

  std::optional<Key> ReadKey(int timeout_ms) override {
    pollfd p{fd_, POLLIN, 0};
    int n;
    do {
      n = poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    unsigned char byte = 0;
    ssize_t got;
    do {
      got = read(fd_, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    if (byte == 127) byte = 8;
    return CharKey(byte);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<KeySource> MakeTtyKeySource(int fd) { return std::make_unique<TtyKeySource>(fd); }

}  // namespace kavrint::console
