#include "base/range_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "support/temp_dir.h"

namespace kavrint {
namespace {

using testing::TempDir;

// Lines of 1 to kMostRoom bytes and appended pieces of any length up to beyond the
// buffer's size, written through one writer at a few places of a file (as the ranges of a
// tally are), across many multiples of its buffer's size: the file holds each byte once,
// where it was put.
TEST(RangeWriterTest, PutsEveryByteWhereItWasWrittenAcrossItsBufferBoundaries) {
  TempDir dir;
  const std::string name = dir.File("lines");
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::string expected;
  std::mt19937 random(7);
  {
    RangeWriter writer(fd, 0);
    // Starts at 0, at one byte before a multiple of 256 KiB, just past one, and far on.
    const uint64_t starts[] = {3'000'000, 0, (uint64_t{1} << 18) - 1, (uint64_t{5} << 18) + 1};
    for (uint64_t start : starts) {
      writer.MoveTo(start);
      uint64_t at = start;
      while (at < start + 700'000) {
        const bool line = random() % 8 != 0;
        const size_t length =
            line ? 1 + random() % RangeWriter::kMostRoom : random() % 300'000;
        std::string piece(length, '\0');
        for (size_t i = 0; i < length; ++i) piece[i] = static_cast<char>('a' + (at + i) % 23);
        if (line) {
          char* out = writer.Room(length);
          std::memcpy(out, piece.data(), length);
          writer.Used(out + length);
        } else {
          writer.Append(piece);
        }
        if (expected.size() < at + length) expected.resize(at + length, '\0');
        for (size_t i = 0; i < length; ++i) expected[at + i] = static_cast<char>('a' + (at + i) % 23);
        at += length;
      }
    }
    writer.Flush();
    EXPECT_EQ(writer.error(), 0);
  }
  ASSERT_EQ(close(fd), 0);
  const std::string written = dir.Read("lines");
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "first difference at "
                                   << std::mismatch(written.begin(), written.end(),
                                                    expected.begin()).first - written.begin();
}

TEST(RangeWriterTest, AFailedWriteIsKeptAndNothingFollowsIt) {
  TempDir dir;
  const std::string name = dir.File("lines");
  const int fd = open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  RangeWriter writer(fd, 0);
  for (int i = 0; i < 20'000; ++i) {
    char* out = writer.Room(40);
    std::memset(out, 'x', 40);
    writer.Used(out + 40);
  }
  writer.Flush();
  EXPECT_EQ(writer.error(), EBADF);
  close(fd);
  EXPECT_EQ(dir.Read("lines"), "");
}

}  // namespace
}  // namespace kavrint
