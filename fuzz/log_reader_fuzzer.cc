// The log line reader on arbitrary file bytes: read in blocks of any size, its chunks
// give the same lines as a byte-at-a-time reading of the line rules.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "fuzz_support.h"
#include "intake/line_reader.h"

namespace {

constexpr size_t kBlockSizes[] = {1, 2, 3, 4, 5, 7, 8, 16, 31, 64, 4096};

int MemoryFile(std::string_view bytes) {
  int fd = memfd_create("fuzz.log", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  fuzz::InputReader in(data, size);
  const size_t block = kBlockSizes[in.Byte() % std::size(kBlockSizes)];
  const std::string_view bytes = in.Rest();

  int fd = MemoryFile(bytes);
  LogReader reader(fd, "fuzz.log", block);
  std::vector<std::string> lines;
  uint64_t counted = 0;
  std::string_view chunk;
  bool unended = false;  // a chunk ended without a line end: it must have been the last
  while (reader.Next(&chunk)) {
    FUZZ_CHECK(!unended);
    FUZZ_CHECK(!chunk.empty());
    FUZZ_CHECK(std::memchr(chunk.data(), 0, chunk.size()) == nullptr);
    FUZZ_CHECK(std::memchr(chunk.data(), 26, chunk.size()) == nullptr);
    unended = !IsLineEnd(chunk.back());
    std::vector<std::string> part = SplitLines(chunk);
    FUZZ_CHECK(part.size() == CountLines(chunk));
    counted += part.size();
    lines.insert(lines.end(), part.begin(), part.end());
  }
  FUZZ_CHECK(!reader.Next(&chunk));  // the end stays the end
  close(fd);

  FUZZ_CHECK(lines == fuzz::ReferenceLogLines(bytes));
  FUZZ_CHECK(counted == lines.size());
  return 0;
}
