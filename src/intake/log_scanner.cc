#include "intake/log_scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "intake/byte_search.h"
#include "intake/file_exists.h"
#include "intake/line_reader.h"
#include "intake/text_scan.h"
#include "shell/fatal.h"
#include "shell/version.h"
#include "tally/number_text.h"

namespace kavrint {
namespace {

constexpr size_t kTagColumn = 18;      // 0-based: tags count from column 19 on
constexpr size_t kSecondsColumn = 32;  // 0-based: the seconds are read from column 33
constexpr size_t kNodeLength = 15;     // node texts are cut to this many characters
constexpr size_t kOutputFlushSize = size_t{1} << 20;

constexpr std::string_view kBeginTag = "BINK begin,";
constexpr std::string_view kEndTag = "BINK end,";
constexpr std::string_view kSecondsTag = "Seconds:";
constexpr std::string_view kIndent = "          ";  // 10 blanks

constexpr std::string_view kMarks[] = {" |", " / ", " - ", " \\ "};
constexpr std::string_view kBlankMarks[] = {"  ", "   ", "   ", "   "};

// Whether `tag` begins in `line` at `from` or later. Lines are short and the first
// letters of the tags rare in them, so a search for that letter and a compare do.
bool ContainsFrom(std::string_view line, size_t from, std::string_view tag) {
  if (line.size() < from + tag.size()) return false;
  const char* p = line.data() + from;
  const char* last = line.data() + (line.size() - tag.size());  // latest possible beginning
  while (p <= last) {
    p = bytes::FindByte(p, static_cast<size_t>(last - p) + 1, tag[0]);
    if (p > last) return false;
    size_t k = 1;
    while (k < tag.size() && p[k] == tag[k]) ++k;
    if (k == tag.size()) return true;
    ++p;
  }
  return false;
}

// The time stamp of a log line: columns 3 to 17.
std::string TimeStamp(std::string_view line) { return std::string(line.substr(2, 15)); }

// The session temp file, written through one large buffer.
class SessionFile {
 public:
  SessionFile() {
    fd_ = open(kSessionFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowFileError("cannot create", kSessionFileName);
    buffer_.reserve(kOutputFlushSize + 256);
  }
  ~SessionFile() {
    if (fd_ >= 0) close(fd_);
  }
  SessionFile(const SessionFile&) = delete;
  SessionFile& operator=(const SessionFile&) = delete;

  std::string* buffer() { return &buffer_; }
  void FlushIfFull() {
    if (buffer_.size() >= kOutputFlushSize) Flush();
  }
  void Close() {
    Flush();
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) ThrowFileError("cannot write", kSessionFileName);
  }

 private:
  void Flush() {
    std::string_view data = buffer_;
    while (!data.empty()) {
      ssize_t n = write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowFileError("cannot write", kSessionFileName);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    buffer_.clear();
  }

  int fd_ = -1;
  std::string buffer_;
};

// The per-line work of the scan; only lines that may hold a tag reach it.
class LineScan {
 public:
  LineScan(AppState& state, SessionFile& out) : state_(state), out_(out) {}

  // Applies the three tests to every line of `chunk`.
  void Chunk(std::string_view chunk) {
    const char* p = chunk.data();
    const size_t n = chunk.size();
    size_t pos = 0;  // always at a line start or at a line end
    for (;;) {
      size_t hit = bytes::NextTagCandidate(p, n, pos);
      if (hit == n) return;
      size_t start = static_cast<size_t>(bytes::FindAfterLastLineEnd(p + pos, p + hit) - p);
      size_t end = static_cast<size_t>(bytes::FindLineEnd(p + hit, n - hit) - p);
      Line(chunk.substr(start, end - start));
      if (end >= n) return;
      pos = end + 1;
    }
  }

 private:
  void Line(std::string_view line) {
    LineTags tags = FindTags(line);
    if (tags.begin && !state_.options.BeginSeen) {
      state_.options.BeginSeen = true;
      state_.LogPeriodStart = TimeStamp(line);
    }
    if (tags.end) state_.LogPeriodEnd = TimeStamp(line);
    if (tags.seconds && AppendSessionLine(line, out_.buffer())) {
      ++state_.SessionCount;
      state_.options.DataFound = true;
    }
  }

  AppState& state_;
  SessionFile& out_;
};

void ScanOneLog(int index, AppState& state, console::Console& console, ProgressMark& mark,
                SessionFile& out, size_t block_size) {
  const std::string& path = state.logs.paths[static_cast<size_t>(index)];
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("cannot open", path);
  console::Screen& screen = console.screen();
  std::string from(kIndent);
  from += "From Logfile: ";
  from += state.logs.entries[static_cast<size_t>(index)];
  screen.Write(from);
  console.Refresh();

  try {
    LogReader reader(fd, path, block_size);
    LineScan scan(state, out);
    std::string_view chunk;
    while (reader.Next(&chunk)) {
      scan.Chunk(chunk);
      mark.Advance(CountLines(chunk), index, screen, console.draws_progress_marks());
      out.FlushIfFull();
      console.Refresh();
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
}

}  // namespace

LineTags FindTags(std::string_view line) {
  LineTags tags;
  if (line.size() <= kTagColumn) return tags;
  tags.seconds = ContainsFrom(line, kTagColumn, kSecondsTag);
  // Both BINK tags end in a comma; most lines have none.
  const char* end = line.data() + line.size();
  if (bytes::FindByte(line.data() + kTagColumn, line.size() - kTagColumn, ',') != end) {
    tags.begin = ContainsFrom(line, kTagColumn, kBeginTag);
    tags.end = ContainsFrom(line, kTagColumn, kEndTag);
  }
  return tags;
}

bool AppendSessionLine(std::string_view line, std::string* out) {
  std::string_view node = "Unknown";
  if (int64_t blank = LastPositionOf(-1, line, " "); blank > 0) {
    node = line.substr(static_cast<size_t>(blank));
    node = node.substr(0, static_cast<size_t>(bytes::FindByte(node.data(), node.size(), '@') - node.data()));
  }
  if (node == "0/0" || node == "1:0/0" || node == "BBS") return false;
  int32_t seconds = TextToInteger(line.size() > kSecondsColumn ? line.substr(kSecondsColumn) : "");
  out->append(node.substr(0, kNodeLength));
  out->push_back(',');
  AppendNumberText(seconds, out);
  out->append(" \r\n");
  return true;
}

void ProgressMark::Step(int log_index, console::Screen& screen, bool draw) {
  if (++counter_ == 5) {
    counter_ = 0;
    return;
  }
  screen.SetCursor(5 + log_index, 48);
  screen.WriteLine((draw ? kMarks : kBlankMarks)[counter_ - 1]);
}

void ProgressMark::Advance(uint64_t lines, int log_index, console::Screen& screen, bool draw) {
  // Each step writes the same cells of one row and leaves the cursor below it; any five
  // steps in a row write every mark once, so the last five give the same screen as all.
  if (lines > 5) {
    counter_ = static_cast<int>((static_cast<uint64_t>(counter_) + (lines - 5)) % 5);
    lines = 5;
  }
  for (uint64_t i = 0; i < lines; ++i) Step(log_index, screen, draw);
}

void ScanLogs(AppState& state, console::Console& console) {
  ScanLogs(state, console, LogReader::kDefaultBlockSize);
}

void ScanLogs(AppState& state, console::Console& console, size_t block_size) {
  console::Screen& screen = console.screen();
  screen.WriteLine("Hello SysOp!");
  screen.WriteLine();
  screen.WriteLine(std::string(kIndent) + "I am " + std::string(kVersionText));
  screen.WriteLine(std::string(kIndent) + "Give me your data please.");
  state.SessionCount = 0;
  console.Refresh();

  SessionFile out;
  ProgressMark mark;
  for (int i = 0; i <= state.logs.LastLogIndex; ++i) {
    const size_t index = static_cast<size_t>(i);
    if (!FileExists(state.logs.paths[index])) {
      state.logs.entries[index] += " (Not Found)";
      continue;
    }
    ScanOneLog(i, state, console, mark, out, block_size);
  }
  out.Close();
}

}  // namespace kavrint
