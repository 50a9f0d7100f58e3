/*
 * Reads logs in chunks cut at line ends and checks three things: the lines that come out, the file
 * offset at which they stop, and the sharing of one byte range between two readers while the first
 * is at work. Cases write their bytes to a temporary file and read them with small and large
 * blocks, so that line ends, zero bytes and byte 26 fall on block edges as well as inside blocks.
 * The lines are compared with a list written out by hand or with SplitLines over the whole text.
 * Offsets count bytes of the file, not of the text left after zero bytes are dropped.
 */
#include "intake/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/byte_search.h"
#include "intake/stretch_end.h"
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
  // Set once a chunk ends without CR or LF; one more chunk after that would mean that a line was
  // cut in two.
  bool unfinished = false;
  while (reader.Next(&chunk)) {
    EXPECT_FALSE(unfinished) << "a chunk without a line end was not the last";
    EXPECT_FALSE(chunk.empty());
    EXPECT_EQ(chunk.find('\0'), std::string_view::npos);
    unfinished = chunk.back() != '\r' && chunk.back() != '\n';
    Lines part = SplitLines(chunk);
    // chunk_lines() is the count of the chunk just handed out, not a running total, and must agree
    // with both ways of counting.
    EXPECT_EQ(CountLines(chunk), part.size());
    EXPECT_EQ(reader.chunk_lines(), part.size());
    // This goes one way only: a '[' in the chunk must set the flag, but a flag set without one
    // passes.
    if (chunk.find('[') != std::string_view::npos) {
      EXPECT_TRUE(reader.survey().bracket);
    }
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
  // Far longer than most of the block sizes below, so the reader has to gather one line from many
  // reads.
  const std::string long_line(100000, 'x');
  // Byte 26 ends the log wherever it stands: "ab", 26, LF, "cd" gives just "ab". In "a", CR, 26,
  // LF the CR has already ended the line, so no empty line follows.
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
      {"a\r\n\x1a"
       "b\r\n",
       {"a"}},
      {"abc\x1a", {"abc"}},
      {"ab\x1a\ncd", {"ab"}},
      {"a\r\x1a\n", {"a"}},
      {"\x1a"
       "abc\r\n",
       {}},
      {long_line + "\n" + "y", {long_line, "y"}},
      {"a\r" + long_line + "\r\n", {"a", long_line}},
  };
  testing::TempDir dir;
  // With a block of 1 a CR and its LF never come in the same block; the odd sizes move the block
  // edges through the other cases.
  const size_t block_sizes[] = {1, 2, 3, 5, 7, 16, 64, 4096, LogReader::kDefaultBlockSize};
  for (size_t c = 0; c < std::size(cases); ++c) {
    dir.Write("LOG", cases[c].bytes);
    for (size_t block : block_sizes) {
      EXPECT_EQ(ReadAll(dir.File("LOG"), block), cases[c].lines)
          << "case " << c << ", block " << block;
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

// Where the lines handed out end in the file, read from `start` on, with and without the
// last line that has no line end yet.
TEST(LogReaderTest, TellsWhereTheLinesHandedOutEnd) {
  struct Case {
    std::string bytes;
    uint64_t start;
    bool whole_lines_only;
    Lines lines;
    // Just past the last file byte that belongs to the lines handed out, zero bytes included: "a",
    // two zero bytes, CR, LF ends at 5. A byte 26 is not counted: "a", CR, LF, "b", 26 ends at 4.
    uint64_t end;
    bool mid_line;
  };
  const Case cases[] = {
      {"", 0, false, {}, 0, false},
      {"a\r\nb\r\n", 0, false, {"a", "b"}, 6, false},
      {"a\r\nb\r\n", 3, true, {"b"}, 6, false},
      {"a\r\nbc", 0, false, {"a", "bc"}, 5, true},
      {"a\r\nbc", 0, true, {"a"}, 3, false},
      {"a\r\nbc", 3, true, {}, 3, false},
      {"a\r", 0, true, {"a"}, 2, false},  // a CR ends the line; an LF may follow later
      {"a\r\n", 2, true, {""}, 3, false},
      {std::string("a\0\0\r\nb\0c", 9), 0, true, {"a"}, 5, false},
      {std::string("a\0\0\r\nb\0c", 9), 0, false, {"a", "bc"}, 9, true},
      {"a\r\nb\x1a"
       "c\r\n",
       0,
       true,
       {"a", "b"},
       4,
       false},  // a byte 26 ends the line
      {"a\r\n\x1a", 0, false, {"a"}, 3, false},
      {"\x1a"
       "abc",
       0,
       false,
       {},
       0,
       false},
      {"xxa\nb\n", 2, true, {"a", "b"}, 6, false},
  };
  testing::TempDir dir;
  for (size_t c = 0; c < std::size(cases); ++c) {
    const Case& k = cases[c];
    dir.Write("LOG", k.bytes);
    for (size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE("case " + std::to_string(c) + ", block " + std::to_string(block));
      int fd = open(dir.File("LOG").c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(lseek(fd, static_cast<off_t>(k.start), SEEK_SET), static_cast<off_t>(k.start));
      LogReader reader(fd, "LOG", block);
      // StartAt names the offset the descriptor was just moved to, so that end_offset() counts
      // from the start of the file: "xxa\nb\n" read from 2 ends at 6, not 4.
      reader.StartAt(k.start, k.whole_lines_only);
      Lines lines;
      std::string_view chunk;
      while (reader.Next(&chunk)) {
        Lines part = SplitLines(chunk);
        lines.insert(lines.end(), part.begin(), part.end());
      }
      close(fd);
      EXPECT_EQ(lines, k.lines);
      EXPECT_EQ(reader.end_offset(), k.end);
      EXPECT_EQ(reader.ends_mid_line(), k.mid_line);
    }
  }
  // A range read ends where its range does.
  dir.Write("LOG", "a\nbb\nccc\n");
  int fd = open(dir.File("LOG").c_str(), O_RDONLY);
  // Block size 2, range from byte 2 up to byte 8: it holds "bb", LF and "ccc" but not the LF at 8,
  // so the end is 8 though the file has 9 bytes.
  LogReader reader(fd, "LOG", 2, 2, 8);
  std::string_view chunk;
  while (reader.Next(&chunk)) {
  }
  EXPECT_EQ(reader.end_offset(), 8u);
  close(fd);
}

TEST(CountLinesTest, AgreesWithTheSplitOnRandomText) {
  // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  const char alphabet[] = {'a', 'b', '\r', '\n', ' '};
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 600, ' ');
    for (char& c : text) c = alphabet[random() % std::size(alphabet)];
    ASSERT_EQ(CountLines(text), SplitLines(text).size()) << ::testing::PrintToString(text);
  }
}

// A stretch split while it is read: its reader stops at the new end, which is a line
// start beyond all it had been granted, and the two readers together give every line once.
TEST(StretchEndTest, ASplitStretchIsReadWholeByItsTwoReaders) {
  testing::TempDir dir;
  std::string text;
  // Line lengths run from 0 to 96, so empty lines occur too, and the line ends are mixed.
  for (int i = 0; i < 3000; ++i) {
    text += std::string(static_cast<size_t>(i % 97), 'a' + static_cast<char>(i % 26));
    text += i % 3 == 0 ? "\r\n" : "\n";
  }
  dir.Write("LOG", text);
  const Lines all = SplitLines(text);
  for (size_t block : {size_t{1}, size_t{7}, size_t{64}, size_t{4096}}) {
    for (int chunks_before : {0, 1, 5}) {
      int fd = open(dir.File("LOG").c_str(), O_RDONLY);
      // Shared by the reader and the split: the reader follows the end held here, and SplitRest
      // moves that end down.
      StretchEnd front_end;
      front_end.Start(0, text.size());
      LogReader front(fd, "LOG", block, 0, text.size());
      front.FollowEnd(&front_end);
      Lines lines;
      std::string_view chunk;
      for (int k = 0; k < chunks_before && front.Next(&chunk); ++k) {
        Lines part = SplitLines(chunk);
        lines.insert(lines.end(), part.begin(), part.end());
      }
      // Taken before SplitRest moves the end, since the check below needs the old amount.
      const uint64_t unread = front_end.Unread();
      uint64_t begin = 0, end = 0;
      ASSERT_TRUE(front_end.SplitRest(fd, 1, &begin, &end));
      EXPECT_EQ(end, text.size());
      EXPECT_EQ(text[begin - 1], '\n');
      // The unread part starts at text.size() - unread, and the new end must not lie before its
      // middle: with 1000 of 3000 bytes unread, begin is at least 2000 + 500 = 2500.
      EXPECT_GE(begin, text.size() - unread + unread / 2);
      while (front.Next(&chunk)) {
        Lines part = SplitLines(chunk);
        lines.insert(lines.end(), part.begin(), part.end());
      }
      EXPECT_EQ(front.end_offset(), begin);
      StretchEnd back_end;
      // The second stretch starts exactly where the first now ends, so no line is lost or read
      // twice.
      back_end.Start(begin, end);
      LogReader back(fd, "LOG", block, begin, end);
      back.FollowEnd(&back_end);
      while (back.Next(&chunk)) {
        Lines part = SplitLines(chunk);
        lines.insert(lines.end(), part.begin(), part.end());
      }
      close(fd);
      EXPECT_EQ(lines, all) << block << " " << chunks_before;
    }
  }
  // Too little unread, or no line feed after the middle: nothing moves.
  dir.Write("TAIL", "ab\ncdefghijklmnop");
  int fd = open(dir.File("TAIL").c_str(), O_RDONLY);
  StretchEnd stretch;
  stretch.Start(0, 18);
  uint64_t begin = 0, end = 0;
  EXPECT_FALSE(stretch.SplitRest(fd, 19, &begin, &end));
  // The only line feed is at offset 2, before the middle at 9, so there is no line start to split
  // at.
  EXPECT_FALSE(stretch.SplitRest(fd, 1, &begin, &end));
  EXPECT_EQ(stretch.Unread(), 18u);
  close(fd);
}

}  // namespace
}  // namespace kavrint
