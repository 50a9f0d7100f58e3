#include "intake/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

using Lines = std::vector<std::string>;

// Every chunk must end in a line end except the file's last; gives all lines.
Lines ReadAll(const std::string& path, size_t block_size) {
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  LogReader reader(fd, path, block_size);
  Lines lines;
  std::string_view chunk;
  bool unfinished = false;
  while (reader.Next(&chunk)) {
    EXPECT_FALSE(unfinished) << "a chunk without a line end was not the last";
    EXPECT_FALSE(chunk.empty());
    EXPECT_EQ(chunk.find('\0'), std::string_view::npos);
    unfinished = chunk.back() != '\r' && chunk.back() != '\n';
    Lines part = SplitLines(chunk);
    EXPECT_EQ(CountLines(chunk), part.size());
    lines.insert(lines.end(), part.begin(), part.end());
  }
  close(fd);
  return lines;
}

TEST(LogReaderTest, SplitsLinesAtEveryKindOfLineEndInEveryBlockSize) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const std::string long_line(100000, 'x');
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},  // the last line needs no line end
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"\r\n\r\n", {"", ""}},
      {std::string("a\0b\r\n\0", 6), {"ab"}},
      {std::string("a\r\0\nb", 5), {"a", "b"}},  // the zero byte goes, CR LF stays one end
      {std::string("\0\0\0", 3), {}},
      {"a\r\n\x1a" "b\r\n", {"a"}},
      {"abc\x1a", {"abc"}},
      {"ab\x1a\ncd", {"ab"}},
      {"a\r\x1a\n", {"a"}},
      {"\x1a" "abc\r\n", {}},
      {long_line + "\n" + "y", {long_line, "y"}},
      {"a\r" + long_line + "\r\n", {"a", long_line}},
  };
  testing::TempDir dir;
  const size_t block_sizes[] = {1, 2, 3, 5, 7, 16, 64, 4096, LogReader::kDefaultBlockSize};
  for (size_t c = 0; c < std::size(cases); ++c) {
    dir.Write("LOG", cases[c].bytes);
    for (size_t block : block_sizes) {
      EXPECT_EQ(ReadAll(dir.File("LOG"), block), cases[c].lines) << "case " << c << ", block " << block;
    }
  }
}

TEST(LogReaderTest, ReadErrorIsFatal) {
  testing::TempDir dir;
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);  // read(2) fails: EISDIR
  ASSERT_GE(fd, 0);
  LogReader reader(fd, "A.LOG");
  std::string_view chunk;
  try {
    reader.Next(&chunk);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "cannot read file A.LOG: Is a directory");
  }
  close(fd);
}

TEST(CountLinesTest, AgreesWithTheSplitOnRandomText) {
  std::mt19937 random(12345);
  const char alphabet[] = {'a', 'b', '\r', '\n', ' '};
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 600, ' ');
    for (char& c : text) c = alphabet[random() % std::size(alphabet)];
    ASSERT_EQ(CountLines(text), SplitLines(text).size()) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace kavrint
