/*
 * Plays sequences of log changes, such as appending, renaming, copying and truncating, and checks
 * which lines a run reads after each. ReadTracker starts from the state the last run left and
 * plans the pieces of each log still to be read; LogReader reads them, and Counted tells the
 * tracker where reading stopped. Result then gives the state for the next run, which the fixture
 * keeps in state_. The remaining tests look at that state itself and at the absolute names under
 * which logs are recorded.
 */
#include "intake/log_resume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "intake/line_reader.h"
#include "intake/log_source.h"
#include "support/gzip.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

// Runs in a temporary current directory; each Run reads the listed logs as a processing
// run does, from the state the last Run left, and gives the lines it read.
class LogResumeTest : public testing::InTempDirTest {
 public:
  // The lines read, "|" between them, one "/" between logs.
  std::string Run(std::vector<std::string> logs, bool only_new = true) {
    ReadTracker tracker(state_, only_new);
    std::string read;
    for (size_t i = 0; i < logs.size(); ++i) {
      if (i > 0) read += "/";
      int fd = open(logs[i].c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_GE(fd, 0) << logs[i];
      std::string lines;
      // One log can give several pieces: after a rotation the rest of the old file comes first,
      // then the new file. A log already read under another name adds no lines.
      for (LogPiece& piece : tracker.Plan(logs[i], fd)) {
        // A compressed log's `begin` is an offset in its text.
        const bool compressed = IsGzipFile(piece.fd);
        // Compressed text can only be reached by unpacking from the front, so such a file is read
        // from its first byte; a plain one is moved straight to the offset.
        lseek(piece.fd, compressed ? 0 : static_cast<off_t>(piece.begin), SEEK_SET);
        std::optional<LogSource> source;
        std::string passed(piece.begin, '\0');
        // Reads the text before `begin` and drops it, so that the LogReader made from the same
        // source goes on from there: with "a\nb\n" counted, 4 bytes are passed over and "c" is the
        // next line.
        if (compressed) source.emplace(piece.fd, piece.name).Read(passed.data(), passed.size());
        LogReader reader = compressed ? LogReader(*source, piece.name, 3)
                                      : LogReader(piece.fd, piece.name, 3);
        // Only a -NEW run over a plain file holds back a last line without line end; a compressed
        // log gives it in any case.
        reader.StartAt(piece.begin, only_new && !compressed);
        std::string_view chunk;
        while (reader.Next(&chunk)) {
          for (const std::string& line : SplitLines(chunk))
            lines += (lines.empty() ? "" : "|") + line;
        }
        // The next run resumes from these two values, so this has to come after the loop has
        // drained the reader.
        tracker.Counted(piece, reader.end_offset(), reader.ends_mid_line());
      }
      read += lines;
      close(fd);
    }
    // Taken once all pieces have been reported with Counted; earlier, the marks of the later logs
    // would lack what this run read.
    state_ = tracker.Result();
    return read;
  }
  void Write(const char* name, const std::string& bytes) { dir_.Write(name, bytes); }
  void Append(const char* name, const std::string& bytes) {
    // Writes the whole file again with the new bytes behind the old ones, or creates it where
    // there is none.
    Write(name, dir_.Exists(name) ? dir_.Read(name) + bytes : bytes);
  }
  // Writes `bytes` over the file's start, keeping the file (its inode).
  void Overwrite(const char* name, const std::string& bytes) {
    // Without O_CREAT this empties a file that exists and fails where there is none. The inode
    // stays, as it does when logrotate truncates a log after copying it.
    int fd = open(name, O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  void Rename(const char* from, const char* to) { ASSERT_EQ(rename(from, to), 0); }
  // Unlike a renamed file, the copy has the same bytes but not the inode of the original.
  void Copy(const char* from, const char* to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  ReadState state_;
};

// One change to the files and the run that follows it. `read` has the form Run gives: "a//" means
// three logs of which only the first had lines to read.
struct Step {
  std::function<void(LogResumeTest&)> change;
  std::vector<std::string> logs;
  std::string read;  // what the run reads afterwards
  bool only_new = true;
};
struct Case {
  const char* name;
  std::vector<Step> steps;
};

using T = LogResumeTest;
const std::vector<std::string> kBink = {"bink.log"};

// Within a case each step builds on the files and the state the earlier ones left, so the steps
// cannot change places. An empty change means a further run over the same files.
const Case kCases[] = {
    {"the same log twice",
     {{[](T& t) { t.Write("bink.log", "a\nb\n"); }, kBink, "a|b"}, {[](T&) {}, kBink, ""}}},
    {"lines appended",
     {{[](T& t) { t.Write("bink.log", "a\n"); }, kBink, "a"},
      {[](T& t) { t.Append("bink.log", "b\r\nc\r\n"); }, kBink, "b|c"}}},
    {"a last line without line end waits for it",
     {{[](T& t) { t.Write("bink.log", "a\nb"); }, kBink, "a"},
      {[](T&) {}, kBink, ""},
      {[](T& t) { t.Append("bink.log", "c\n"); }, kBink, "bc"}}},
    {"a CR LF whose LF came later",
     {{[](T& t) { t.Write("bink.log", "a\r"); }, kBink, "a"},
      {[](T& t) { t.Append("bink.log", "\nb\r\n"); }, kBink, "b"}}},
    {"a plain run counts a last line without line end, and -NEW passes over its rest",
     {{[](T& t) { t.Write("bink.log", "a\nb"); }, kBink, "a|b", false},
      {[](T& t) { t.Append("bink.log", "c\nd\n"); }, kBink, "d"}}},
    {"-NEW after a plain run",
     {{[](T& t) { t.Write("bink.log", "a\n"); }, kBink, "a", false},
      {[](T& t) { t.Append("bink.log", "b\n"); }, kBink, "a|b", false},
      {[](T& t) { t.Append("bink.log", "c\n"); }, kBink, "c"}}},
    {"logrotate's create and delaycompress",
     {{[](T& t) { t.Write("bink.log", "a\n"); }, kBink, "a"},
      {[](T& t) {
         // Written after the last run but before the rename, so "b" is found only in the rotated
         // file, and has to be read before the "c" of the new one.
         t.Append("bink.log", "b\n");
         t.Rename("bink.log", "bink.log.1");
         t.Write("bink.log", "c\n");
       },
       kBink, "b|c"},
      {[](T& t) { t.Append("bink.log.1", "late\n"); }, kBink, "late"},
      {[](T& t) {
         // The second rotation compresses the first file: it is gone, its mark too.
         std::remove("bink.log.1");
         t.Append("bink.log", "d\n");
         // The file renamed here is the one that held "c", which is counted already, so "d" is all
         // that is left of it.
         t.Rename("bink.log", "bink.log.1");
         t.Write("bink.log", "e\n");
       },
       kBink, "d|e"},
      {[](T&) {}, kBink, ""}}},
    {"logrotate's copytruncate",
     {{[](T& t) { t.Write("bink.log", "a\n"); }, kBink, "a"},
      {[](T& t) {
         t.Append("bink.log", "b\n");
         t.Copy("bink.log", "bink.log.1");
         // The log keeps its inode and again has 2 bytes, just as many as were counted, so neither
         // tells that "c" is new. The "b" is now only in the copy, whose "a" must be passed over.
         t.Overwrite("bink.log", "c\n");
       },
       kBink, "b|c"},
      {[](T& t) { t.Append("bink.log", "d\n"); }, kBink, "d"},
      {[](T& t) {
         t.Rename("bink.log.1", "bink.log.2");
         t.Append("bink.log", "e\n");
         t.Copy("bink.log", "bink.log.1");
         // The log itself is empty now, so "e" can come only from the copy, behind the counted
         // "c\nd\n".
         t.Overwrite("bink.log", "");
       },
       kBink, "e"}}},
    {"rewritten with the same length",
     {{[](T& t) { t.Write("bink.log", "a1\n"); }, kBink, "a1"},
      {[](T& t) { t.Overwrite("bink.log", "b2\n"); }, kBink, "b2"}}},
    {"replaced by another file of the same length",
     {{[](T& t) { t.Write("bink.log", "a1\n"); }, kBink, "a1"},
      {[](T& t) {
         // As long as what was counted, 3 bytes, so only the file's identity and contents show the
         // change.
         t.Write("other", "b2\n");
         t.Rename("other", "bink.log");
       },
       kBink, "b2"}}},
    {"truncated and written anew",
     {{[](T& t) { t.Write("bink.log", "a\nb\n"); }, kBink, "a|b"},
      {[](T& t) { t.Overwrite("bink.log", "c\n"); }, kBink, "c"}}},
    {"two logs, one rotated",
     {{[](T& t) {
         t.Write("bink.log", "a\n");
         t.Write("other.log", "x\n");
       },
       {"bink.log", "other.log"},
       "a/x"},
      {[](T& t) {
         t.Append("bink.log", "b\n");
         t.Rename("bink.log", "bink.log.1");
         t.Write("bink.log", "c\n");
         t.Append("other.log", "y\n");
       },
       {"bink.log", "other.log"},
       "b|c/y"}}},
    {"a log listed twice, and under a second name",
     {{[](T& t) {
         t.Write("bink.log", "a\n");
         // The link leads to the same file, so the second and third names give nothing.
         ASSERT_EQ(symlink("bink.log", "alias.log"), 0);
       },
       {"bink.log", "bink.log", "alias.log"},
       "a//"}}},
    {"the rotated file listed as well",
     {{[](T& t) { t.Write("bink.log", "a\n"); }, kBink, "a"},
      {[](T& t) {
         // The counted "a" was recorded under the name bink.log, yet listing bink.log.1 must give
         // only "b", and bink.log must not give it again.
         t.Append("bink.log", "b\n");
         t.Rename("bink.log", "bink.log.1");
         t.Write("bink.log", "c\n");
       },
       {"bink.log.1", "bink.log"},
       "b/c"}}},
    {"a compressed log is read after what was counted of it, and once",
     {{[](T& t) { t.Write("bink.log", "a\nb\n"); }, kBink, "a|b"},
      {[](T& t) { t.Write("b.gz", testing::Gzip("a\nb\nc\n")); }, {"b.gz"}, "c"},
      {[](T&) {}, {"b.gz"}, ""},
      {[](T&) {}, {"b.gz"}, "a|b|c", false}}},
};

TEST_F(LogResumeTest, EachLineIsReadOnce) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    state_ = ReadState{};
    // Without this a bink.log.1 left by one case could be taken for the rotated log of the next.
    for (const char* name :
         {"bink.log", "bink.log.1", "bink.log.2", "other.log", "alias.log", "b.gz"}) {
      std::remove(name);
    }
    for (size_t s = 0; s < c.steps.size(); ++s) {
      SCOPED_TRACE("run " + std::to_string(s + 1));
      c.steps[s].change(*this);
      EXPECT_EQ(Run(c.steps[s].logs, c.steps[s].only_new), c.steps[s].read);
    }
  }
}

TEST_F(LogResumeTest, TheRecordSaysWhereEachFileWasLeft) {
  Write("bink.log", "a\nb");
  Run(kBink);
  ASSERT_EQ(state_.marks.size(), 1u);
  const LogMark& mark = state_.marks[0];
  EXPECT_EQ(mark.log, AbsoluteLogName("bink.log"));
  EXPECT_EQ(mark.log, std::filesystem::current_path().string() + "/bink.log");
  struct stat st;
  ASSERT_EQ(stat("bink.log", &st), 0);
  EXPECT_EQ(mark.file, IdentityOf(st));
  // The -NEW run leaves "b" uncounted for want of a line end, so the mark stands at 2, just past
  // "a" and its LF.
  EXPECT_EQ(mark.offset, 2u);
  EXPECT_FALSE(mark.mid_line);
  int fd = open("bink.log", O_RDONLY);
  uint64_t fingerprint = 0;
  // The mark's fingerprint covers as many bytes as its offset says, here 2; the file has only 3,
  // so asking for 4 fails.
  ASSERT_TRUE(LogFingerprint(fd, 2, &fingerprint));
  EXPECT_EQ(mark.fingerprint, fingerprint);
  EXPECT_FALSE(LogFingerprint(fd, 4, &fingerprint));  // longer than the file
  close(fd);
  // A plain run counts "b" as well. mid_line then records that the line was cut, so that a later
  // -NEW run can pass over its rest.
  Run(kBink, false);
  EXPECT_EQ(state_.marks[0].offset, 3u);
  EXPECT_TRUE(state_.marks[0].mid_line);
}

TEST(AbsoluteLogNameTest, TakesOutDotsAndDoubleSlashes) {
  const std::string cwd = std::filesystem::current_path().string();
  // "binkd/.." cancels out, and "." and the second slash go. The relative names below are put
  // behind the current directory first.
  EXPECT_EQ(AbsoluteLogName("/var//log/./binkd/../bink.log"), "/var/log/bink.log");
  EXPECT_EQ(AbsoluteLogName("logs/bink.log"), cwd + "/logs/bink.log");
  EXPECT_EQ(AbsoluteLogName("./bink.log"), cwd + "/bink.log");
}

}  // namespace
}  // namespace kavrint
