// Where a log's text comes from when it is read as a stream: the file, pipe or device
// itself, or the text that a gzip-compressed log holds (known by its first two bytes,
// 1F 8B; any number of gzip members one after the other, as cat of several .gz files
// gives, read as one text).
#ifndef KAVRINT_INTAKE_LOG_SOURCE_H_
#define KAVRINT_INTAKE_LOG_SOURCE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kavrint {

// True when the regular file open at `fd` begins with the gzip magic bytes. Reads them
// with pread, so the file position stays. False for a pipe or device (which cannot be
// read without taking the bytes) and for a file shorter than two bytes.
bool IsGzipFile(int fd);

// The text of a log as it is read: its length, its first `span` bytes and its last ones,
// which is what a fingerprint of the whole text takes.
class TextEnds {
 public:
  explicit TextEnds(size_t span) : span_(span) {}
  void Add(const char* p, size_t n);
  uint64_t size() const { return size_; }
  const std::string& head() const { return head_; }
  std::string_view tail() const;  // the last min(size, span) bytes

 private:
  size_t span_;
  uint64_t size_ = 0;
  std::string head_;
  std::string window_;  // its end is the text's end; cut back now and then
};

class LogSource {
 public:
  // Reads `fd` from its current position (the caller keeps and closes it); `name` names
  // the log in error messages. The first bytes are read at once to tell a gzip stream
  // from text, and handed out again by Read. Throws FatalError ("cannot read file
  // <name>: ...") when they cannot be read.
  LogSource(int fd, std::string name);
  ~LogSource();
  LogSource(const LogSource&) = delete;
  LogSource& operator=(const LogSource&) = delete;

  bool compressed() const { return inflater_ != nullptr; }

  // Up to `size` bytes of the log's text into `out`; 0 at the end of the log. Throws
  // FatalError ("cannot read file <name>: ...") on a read error, and for gzip data that
  // is damaged or cut short ("...: damaged gzip data (<what>)").
  size_t Read(char* out, size_t size);
  // Every byte that Read hands out from now on also goes to `ends`.
  void Tap(TextEnds* ends) { tap_ = ends; }

 private:
  class Inflater;
  size_t ReadRaw(char* out, size_t size);  // the bytes of the stream, the first ones again
  int fd_;
  std::string name_;
  std::string first_;  // the bytes read to look at, not yet handed out
  std::unique_ptr<Inflater> inflater_;
  TextEnds* tap_ = nullptr;
};

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LOG_SOURCE_H_
