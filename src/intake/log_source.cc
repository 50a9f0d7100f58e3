#include "intake/log_source.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/error.h"

namespace kavrint {
namespace {

constexpr unsigned char kGzipMagic[2] = {0x1F, 0x8B};
constexpr size_t kInputBlock = size_t{1} << 16;

bool HasGzipMagic(const char* bytes, size_t size) {
  return size >= 2 && static_cast<unsigned char>(bytes[0]) == kGzipMagic[0] &&
         static_cast<unsigned char>(bytes[1]) == kGzipMagic[1];
}

[[noreturn]] void ThrowDamaged(const std::string& name, const char* what) {
  throw FatalError("cannot read file " + name + ": damaged gzip data (" + what + ")");
}

}  // namespace

bool IsGzipFile(int fd) {
  char magic[2];
  ssize_t n;
  do {
    // On a pipe pread fails with ESPIPE, so n is -1 and the answer is false with no byte taken.
    n = pread(fd, magic, sizeof magic, 0);
  } while (n < 0 && errno == EINTR);
  return n == 2 && HasGzipMagic(magic, 2);
}

// zlib's inflate over the raw bytes of the source, member after member.
class LogSource::Inflater {
 public:
  explicit Inflater(const std::string& name) : name_(name), input_(kInputBlock) {
    // inflateInit2 looks at the allocator fields and the input fields; zeroed, they select zlib's
    // own allocator and say that no input is there yet.
    std::memset(&stream_, 0, sizeof stream_);
    // 16 + MAX_WBITS: the gzip wrapper only (its header and its CRC and length check).
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) ThrowDamaged(name_, "no memory for zlib");
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  size_t Read(LogSource& source, char* out, size_t size) {
    const uInt room = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = room;
    // Goes on until a byte is out or the data ends: input may yield nothing but a header or an
    // empty member, and returning 0 then would look like the end of the log.
    while (stream_.avail_out == room && !finished_) {
      if (between_members_) {
        // The data may end after a member, or another member follows.
        if (!Refill(source, 2)) {
          if (stream_.avail_in != 0)
            ThrowDamaged(name_, "data after the end of the compressed data");
          finished_ = true;
          break;
        }
        if (!HasGzipMagic(reinterpret_cast<const char*>(stream_.next_in), stream_.avail_in)) {
          ThrowDamaged(name_, "data after the end of the compressed data");
        }
        // inflateReset leaves next_in and avail_in alone, so the next member starts at the bytes
        // already buffered.
        if (inflateReset(&stream_) != Z_OK) ThrowDamaged(name_, "cannot restart zlib");
        between_members_ = false;
      }
      if (stream_.avail_in == 0 && !Refill(source, 1)) {
        ThrowDamaged(name_, "unexpected end of file");
      }
      Inflate();
    }
    return room - stream_.avail_out;
  }

 private:
  // Makes at least `least` bytes of input ready (the unread rest moved to the front, then
  // read on behind it); false when the data ends before.
  bool Refill(LogSource& source, size_t least) {
    if (stream_.avail_in >= least) return true;
    // Fewer than `least` bytes are left here, so at most one. When 1F is the last byte of the
    // buffer, it moves to the front and 8B is read in behind it.
    const size_t kept = stream_.avail_in;
    if (kept > 0) std::memmove(input_.data(), stream_.next_in, kept);
    stream_.next_in = input_.data();
    while (stream_.avail_in < least) {
      const size_t n = source.ReadRaw(reinterpret_cast<char*>(input_.data()) + stream_.avail_in,
                                      input_.size() - stream_.avail_in);
      if (n == 0) return false;
      stream_.avail_in += static_cast<uInt>(n);
    }
    return true;
  }

  void Inflate() {
    const int result = inflate(&stream_, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      between_members_ = true;
      return;
    }
    if (result == Z_OK || result == Z_BUF_ERROR) return;  // more input or more room
    ThrowDamaged(name_, stream_.msg != nullptr ? stream_.msg : "not gzip data");
  }

  const std::string& name_;
  z_stream stream_;
  std::vector<Bytef> input_;
  bool between_members_ = false;  // a member ended; the data may end or go on
  bool finished_ = false;
};

LogSource::LogSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  char first[2];
  size_t have = 0;
  // A pipe may give one byte at a time. A log that ends before two bytes is taken as text.
  while (have < sizeof first) {
    const ssize_t n = read(fd_, first + have, sizeof first - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileError("cannot read", name_);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  first_.assign(first, have);
  // Inflater keeps a reference to the name, so it gets the member and not the moved-from
  // parameter.
  if (HasGzipMagic(first_.data(), first_.size())) inflater_ = std::make_unique<Inflater>(name_);
}

LogSource::~LogSource() = default;

size_t LogSource::ReadRaw(char* out, size_t size) {
  if (!first_.empty()) {
    const size_t n = std::min(size, first_.size());
    std::memcpy(out, first_.data(), n);
    first_.erase(0, n);
    return n;
  }
  for (;;) {
    const ssize_t n = read(fd_, out, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ThrowFileError("cannot read", name_);
  }
}

size_t LogSource::Read(char* out, size_t size) {
  if (size == 0) return 0;
  const size_t got = inflater_ ? inflater_->Read(*this, out, size) : ReadRaw(out, size);
  if (tap_ != nullptr) tap_->Add(out, got);
  return got;
}

void TextEnds::Add(const char* p, size_t n) {
  if (head_.size() < span_) head_.append(p, std::min(n, span_ - head_.size()));
  size_ += n;
  // Only the last span bytes count: a longer run of bytes is taken from its end.
  if (n > span_) {
    p += n - span_;
    n = span_;
  }
  window_.append(p, n);
  if (window_.size() > 4 * span_) window_.erase(0, window_.size() - span_);
}

std::string_view TextEnds::tail() const {
  std::string_view w(window_);
  return w.substr(w.size() - std::min(w.size(), span_));
}

}  // namespace kavrint
