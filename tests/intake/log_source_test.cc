/*
 * Sends bytes through a pipe into a LogSource and compares what comes out with the text that went
 * in, for plain and for gzip data. The helper writes from a second thread while the calling thread
 * reads, so that write size and read size vary independently. Damaged gzip data must come out as a
 * FatalError, which the helper passes on once the thread and the descriptors are cleaned up. The
 * check of the first two bytes runs on regular files instead, since a pipe has no position to
 * measure.
 */
#include "intake/log_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/error.h"
#include "support/gzip.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

using testing::Gzip;
// All that a LogSource gives for `bytes` written into a pipe `piece` bytes at a time,
// read `read_size` bytes at a time.
std::string ThroughAPipe(const std::string& bytes, size_t piece, size_t read_size) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The writer needs its own thread because a pipe holds a limited amount: one thread writing a
  // large piece would block before it ever came to read.
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const size_t n = std::min(piece, bytes.size() - at);
      EXPECT_EQ(write(fds[1], bytes.data() + at, n), static_cast<ssize_t>(n));
    }
    // The reader sees the end of the stream when the write end closes; left open, its last Read
    // would wait forever.
    close(fds[1]);
  });
  std::string text;
  try {
    LogSource source(fds[0], "bink.log");
    std::string buffer(read_size, '\0');
    for (size_t n; (n = source.Read(buffer.data(), buffer.size())) > 0;) text.append(buffer, 0, n);
  } catch (...) {
    // Join before rethrowing, since destroying a joinable std::thread terminates the process. The
    // read end closes after the join, so the writer never writes into a pipe without a reader.
    writer.join();
    close(fds[0]);
    throw;
  }
  writer.join();
  close(fds[0]);
  return text;
}

TEST(LogSourceTest, GivesTheTextOfPlainAndGzipStreamsInAnyPieces) {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "* 21 Dec 02:04:35 BINK Seconds: " + std::to_string(i) + "\r\n";
  // Gzip members may follow one another, and their texts join. The empty member gives no bytes but
  // must not be taken for the end.
  const std::string members = Gzip(text.substr(0, 1000)) + Gzip("") + Gzip(text.substr(1000));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"plain", text},
      {"one byte", "x"},
      {"nothing", ""},
      {"gzip", Gzip(text)},
      {"three members, one empty", members},
  };
  for (const Case& c : cases) {
    const std::string want = c.bytes == members || c.bytes == Gzip(text) ? text : c.bytes;
    for (size_t piece : {size_t{1}, size_t{3}, size_t{1} << 20}) {
      for (size_t read_size : {size_t{1}, size_t{7}, size_t{1} << 16}) {
        EXPECT_TRUE(ThroughAPipe(c.bytes, piece, read_size) == want)
            << c.name << ", written " << piece << " and read " << read_size << " at a time";
      }
    }
  }
}

TEST(LogSourceTest, DamagedGzipDataIsAFatalErrorNamingTheLog) {
  const std::string good = Gzip("* 21 Dec 02:04:35 BINK Seconds: 60  System: 1:2/3\r\n");
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {good.substr(0, good.size() - 1), "unexpected end of file"},
      {good + "\x1f", "data after the end of the compressed data"},
      {good + "x", "data after the end of the compressed data"},
      {std::string("\x1f\x8b\x09", 3) + good.substr(3), "unknown compression method"},
  };
  for (const auto& c : cases) {
    try {
      ThroughAPipe(c.bytes, 5, 100);
      ADD_FAILURE() << c.message << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("cannot read file bink.log: damaged gzip data (") + c.message + ")");
    }
  }
}

TEST(LogSourceTest, GzipFilesAreKnownByTheirFirstTwoBytesWithoutMovingThePosition) {
  testing::TempDir dir;
  const struct {
    std::string bytes;
    bool gzip;
  } cases[] = {{"\x1f\x8b", true}, {Gzip("x"), true},   {"\x1f", false},
               {"", false},        {"\x8b\x1f", false}, {"plain text", false}};
  for (const auto& c : cases) {
    dir.Write("f", c.bytes);
    const int fd = open(dir.File("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(IsGzipFile(fd), c.gzip) << c.bytes;
    // Moving by 0 from the current position reports the position without changing it.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    close(fd);
  }
}

}  // namespace
}  // namespace kavrint
