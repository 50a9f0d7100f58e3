#include "intake/log_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"
#include "base/version.h"
#include "base/write_all.h"
#include "intake/byte_search.h"
#include "intake/file_exists.h"
#include "intake/line_reader.h"
#include "intake/text_scan.h"
#include "tally/number_text.h"
#include "tally/session_tally.h"

namespace kavrint {
namespace {

constexpr size_t kTagColumn = 18;      // 0-based: tags count from column 19 on
constexpr size_t kSecondsColumn = 32;  // 0-based: the seconds are read from column 33
constexpr size_t kNodeLength = 15;     // node texts are cut to this many characters

constexpr std::string_view kBeginTag = "BINK begin,";
constexpr std::string_view kEndTag = "BINK end,";
constexpr std::string_view kSecondsTag = "Seconds:";
constexpr std::string_view kIndent = "          ";  // 10 blanks

constexpr std::string_view kMarks[] = {" |", " / ", " - ", " \\ "};
constexpr std::string_view kBlankMarks[] = {"  ", "   ", "   ", "   "};

// Marks the tags that begin at `q`, a tag candidate, where `room` bytes of its line
// begin.
inline void MarkTags(const char* q, size_t room, LineTags* tags) {
  if (*q == 'S') {
    if (room >= kSecondsTag.size() && std::memcmp(q, kSecondsTag.data(), kSecondsTag.size()) == 0)
      tags->seconds = true;
  } else if (room >= kEndTag.size() && std::memcmp(q, kEndTag.data(), kEndTag.size()) == 0) {
    tags->end = true;
  } else if (room >= kBeginTag.size() && std::memcmp(q, kBeginTag.data(), kBeginTag.size()) == 0) {
    tags->begin = true;
  }
}

// The tags of the line p[start..end), whose first tag candidate is at `hit`; returns the
// first candidate after the line (n when there is none). Every tag begins at a candidate,
// so only those are compared.
size_t TagsOfLine(const char* p, size_t n, size_t start, size_t end, size_t hit, LineTags* tags) {
  size_t c = hit;
  do {
    if (c - start >= kTagColumn) MarkTags(p + c, end - c, tags);
    c = bytes::NextTagCandidate(p, n, c + 1);
  } while (c < end);
  return c;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first `k` (0 to 8) bytes of a big-endian word, zeros after them.
inline uint64_t FirstBytes(uint64_t word, size_t k) {
  return k == 0 ? 0 : word & (~uint64_t{0} << (64 - 8 * k));
}

inline uint64_t LoadBigEndian(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return __builtin_bswap64(word);
}

// What AppendSession found besides the line it wrote.
struct SessionFields {
  size_t key_length = 0;  // the node and its comma; 0 when the node holds a comma itself
  int32_t seconds = 0;
};

// AppendSessionLine, also giving the key length and the seconds of the line written.
bool AppendSession(std::string_view line, std::string* out, SessionFields* fields) {
  std::string_view node = "Unknown";
  if (int64_t blank = LastPositionOf(-1, line, " "); blank > 0) {
    node = line.substr(static_cast<size_t>(blank));
    node = node.substr(
        0, static_cast<size_t>(bytes::FindByte(node.data(), node.size(), '@') - node.data()));
  }
  if (node == "0/0" || node == "1:0/0" || node == "BBS") return false;
  int32_t seconds = TextToInteger(line.size() > kSecondsColumn ? line.substr(kSecondsColumn) : "");
  node = node.substr(0, kNodeLength);
  // Built in one buffer and appended at once: this runs once per session.
  char text[kNodeLength + 16];
  std::memcpy(text, node.data(), node.size());
  char* end = text + node.size();
  *end++ = ',';
  char* digits = text + sizeof text;
  uint32_t magnitude =
      seconds < 0 ? 0u - static_cast<uint32_t>(seconds) : static_cast<uint32_t>(seconds);
  do {
    *--digits = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *end++ = seconds < 0 ? '-' : ' ';
  const size_t digit_count = static_cast<size_t>(text + sizeof text - digits);
  std::memmove(end, digits, digit_count);
  end += digit_count;
  out->append(text, static_cast<size_t>(end - text));
  out->append(" \r\n");
  fields->key_length = bytes::FindByte(node.data(), node.size(), ',') == node.data() + node.size()
                           ? node.size() + 1
                           : 0;
  fields->seconds = seconds;
  return true;
}

// The time stamp of a log line: columns 3 to 17.
std::string TimeStamp(std::string_view line) { return std::string(line.substr(2, 15)); }

// The session temp file: created empty when the scan begins; at its end given the session
// lines as text, unless the tally writes them.
class SessionFile {
 public:
  SessionFile() {
    fd_ = open(kSessionFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowFileError("cannot create", kSessionFileName);
  }
  ~SessionFile() {
    if (fd_ >= 0) close(fd_);
  }
  SessionFile(const SessionFile&) = delete;
  SessionFile& operator=(const SessionFile&) = delete;

  // The lines of the parts as text, one after the other.
  void WriteText(const std::vector<SessionGroups>& parts) {
    std::string text;
    for (const SessionGroups& part : parts) {
      text.clear();
      part.AppendText(&text);
      Write(text);
    }
  }
  void Close() {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) ThrowFileError("cannot write", kSessionFileName);
  }

 private:
  void Write(std::string_view data) {
    if (int err = WriteAll(fd_, data, static_cast<off_t>(size_)); err != 0) {
      ThrowFileError("cannot write", kSessionFileName, err);
    }
    size_ += data.size();
  }

  int fd_ = -1;
  uint64_t size_ = 0;  // written so far
};

// What one stretch of a log gave the scan. Stretches are read apart (some at the same
// time) and taken into the run in file order.
struct ScanPart {
  SessionGroups groups;  // its SessionLines
  int64_t session_count = 0;
  uint64_t lines = 0;
  bool begin_seen = false;
  std::string begin_stamp;  // of its first "BINK begin," line
  bool end_seen = false;
  std::string end_stamp;   // of its last "BINK end," line
  bool eof_byte = false;   // a byte 26 ended the log in it
  bool cut_short = false;  // the file ended before the stretch did
  std::exception_ptr error;
};

// The per-line work of the scan; only lines that may hold a tag reach it.
class LineScan {
 public:
  explicit LineScan(ScanPart& part) : part_(part) {}

  // Applies the three tests to every line of `chunk`.
  void Chunk(std::string_view chunk) {
    const char* p = chunk.data();
    const size_t n = chunk.size();
    size_t pos = 0;  // always at a line start or at a line end
    size_t hit = bytes::NextTagCandidate(p, n, 0);
    while (hit < n) {
      size_t start = static_cast<size_t>(bytes::FindAfterLastLineEnd(p + pos, p + hit) - p);
      size_t end = static_cast<size_t>(bytes::FindLineEnd(p + hit, n - hit) - p);
      LineTags tags;
      hit = TagsOfLine(p, n, start, end, hit, &tags);
      Line(chunk.substr(start, end - start), tags, p + n);
      pos = end;
    }
  }

 private:
  // `data_end`: the end of the bytes that may be read after the line.
  void Line(std::string_view line, const LineTags& tags, const char* data_end) {
    if (tags.begin && !part_.begin_seen) {
      part_.begin_seen = true;
      part_.begin_stamp = TimeStamp(line);
    }
    if (tags.end) {
      part_.end_seen = true;
      part_.end_stamp = TimeStamp(line);
    }
    if (tags.seconds && !Session(line, data_end)) AnySession(line);
  }

  // The usual summary line, its key and rest packed straight from the log line: a node
  // whose first 16 bytes hold its end or its "@", without comma, and seconds written as
  // at most six digits (no leading zero, no sign). False for any other line, which
  // AnySession takes. Reads up to 16 bytes past a field, never past `data_end`.
  bool Session(std::string_view line, const char* data_end) {
    const char* begin = line.data();
    const char* end = begin + line.size();
    const char* node = bytes::FindAfterLastByte(begin, end, ' ');
    if (node == begin || data_end - node < 16) return false;
    // One load holds the node: its end is the first "@" or the line's end.
    const size_t span = static_cast<size_t>(end - node);
    const bytes::V16 text = bytes::Load(node);
    const uint32_t inside = span < 16 ? (1u << span) - 1 : 0xFFFFu;
    const uint32_t at = bytes::Mask(text == '@') & inside;
    if (at == 0 && span > 16) return false;
    const size_t node_length = at != 0 ? static_cast<size_t>(__builtin_ctz(at)) : span;
    const std::string_view full_node(node, node_length);
    if (full_node == "0/0" || full_node == "1:0/0" || full_node == "BBS") return true;
    const size_t key_node = std::min(node_length, kNodeLength);
    if ((bytes::Mask(text == ',') & ((1u << key_node) - 1)) != 0) return false;

    // The seconds from column 33: digits, then blanks and no further digit, as
    // TextToInteger reads them.
    if (line.size() <= kSecondsColumn) return false;
    const char* digits = begin + kSecondsColumn;
    const char* after = digits;
    uint32_t seconds = 0;
    while (after < end && after - digits < 7 && IsDigit(*after)) {
      seconds = seconds * 10 + static_cast<uint32_t>(*after++ - '0');
    }
    const size_t digit_count = static_cast<size_t>(after - digits);
    if (digit_count == 0 || digit_count > 6 || (*digits == '0' && digit_count > 1)) return false;
    const char* next = after;
    while (next < end && *next == ' ') ++next;
    if (next < end && IsDigit(*next)) return false;
    if (data_end - digits < 8) return false;
    // The rest: a blank (the sign's place), the digits and a blank.
    const size_t rest_length = digit_count + 2;
    const unsigned tail_shift = static_cast<unsigned>(8 * (7 - (digit_count + 1)));
    uint64_t rest = FirstBytes(LoadBigEndian(digits - 1), rest_length) & ~(uint64_t{0xFF} << 56) &
                    ~(uint64_t{0xFF} << tail_shift);
    rest |= uint64_t{' '} << 56 | uint64_t{' '} << tail_shift;

    // The key from the node's bytes already loaded.
    char node_bytes[16];
    std::memcpy(node_bytes, &text, sizeof node_bytes);
    uint64_t high = FirstBytes(LoadBigEndian(node_bytes), std::min<size_t>(key_node, 8));
    uint64_t low = key_node > 8 ? FirstBytes(LoadBigEndian(node_bytes + 8), key_node - 8) : 0;
    if (key_node < 8) {
      high |= uint64_t{','} << (56 - 8 * key_node);
    } else {
      low |= uint64_t{','} << (56 - 8 * (key_node - 8));
    }
    part_.groups.AddPacked(high, low, static_cast<uint32_t>(key_node + 1), rest,
                           static_cast<uint32_t>(rest_length), seconds);
    ++part_.session_count;
    return true;
  }

  // Any summary line, through its text.
  void AnySession(std::string_view line) {
    text_.clear();
    SessionFields fields;
    if (!AppendSession(line, &text_, &fields)) return;
    ++part_.session_count;
    // The line without its CR LF; lines hold no zero byte.
    std::string_view written = std::string_view(text_).substr(0, text_.size() - 2);
    if (fields.key_length > 0) {
      part_.groups.AddParsed(written, fields.key_length, fields.seconds);
    } else {
      part_.groups.Add(written);
    }
  }

  ScanPart& part_;
  std::string text_;  // of the line AnySession takes
};

// Takes a scanned stretch into the run: time stamps, counts and its groups.
// The state of the whole scan that its logs add to.
struct ScanRun {
  LogList& logs;
  RunOptions& options;
  ScanResult& result;
};

void TakePart(ScanPart& part, ScanRun& run, std::vector<SessionGroups>* parts) {
  if (part.begin_seen && !run.options.BeginSeen) {
    run.options.BeginSeen = true;
    run.result.LogPeriodStart = part.begin_stamp;
  }
  if (part.end_seen) run.result.LogPeriodEnd = part.end_stamp;
  run.result.SessionCount += part.session_count;
  if (part.session_count > 0) run.options.DataFound = true;
  part.groups.Finish();
  parts->push_back(std::move(part.groups));
}

// Where a regular file of `size` bytes is cut into `count` stretches read at the same
// time: 0, then a place just after a line feed near each k * size / count, then just
// after the last line feed of the file. A line feed always ends a line (alone or after
// a CR, zero bytes between them or not), so every stretch begins at a line start and
// ends with whole lines, and no CR LF is split. The bytes after the last cut (the last
// line without line end, and whatever the mailer appends meanwhile) are read on as
// before. Where no line feed is near, fewer cuts are made.
std::vector<uint64_t> CutPoints(int fd, uint64_t size, unsigned count) {
  constexpr size_t kWindow = 1 << 16;
  std::vector<char> window(kWindow);
  std::vector<uint64_t> cuts = {0};
  for (unsigned k = 1; k <= count; ++k) {
    uint64_t from = k < count ? size / count * k : size - std::min<uint64_t>(size, kWindow);
    if (from <= cuts.back()) continue;
    ssize_t n = pread(fd, window.data(), kWindow, static_cast<off_t>(from));
    if (n <= 0) break;
    const char* data = window.data();
    const void* hit = k < count ? std::memchr(data, '\n', static_cast<size_t>(n))
                                : memrchr(data, '\n', static_cast<size_t>(n));
    if (hit == nullptr) continue;
    uint64_t cut = from + static_cast<uint64_t>(static_cast<const char*>(hit) - data) + 1;
    if (cut > cuts.back() && cut <= size) cuts.push_back(cut);
  }
  return cuts;
}

// A log file large enough to be cut into stretches of at least this many bytes is read
// by several threads.
constexpr uint64_t kStretchBytes = uint64_t{4} << 20;

// Scans the stretches [cuts[t], cuts[t + 1]) on threads. False when the file shrank
// under them (then nothing was taken). Otherwise takes them in order, up to one that a
// byte 26 ended, and sets `*ended` when there was such.
bool ScanStretches(int fd, const std::string& path, const std::vector<uint64_t>& cuts, int index,
                   ScanRun& run, console::Console& console, ProgressMark& mark,
                   std::vector<SessionGroups>* groups, size_t block_size, bool* ended) {
  const unsigned count = static_cast<unsigned>(cuts.size() - 1);
  std::vector<ScanPart> parts(count);
  OnThreads(count, [&](unsigned t) {
    ScanPart& part = parts[t];
    // Room for the session lines of a usual log, never touched unless used; a larger
    // need grows it.
    part.groups.Reserve(static_cast<size_t>((cuts[t + 1] - cuts[t]) / 128));
    try {
      LogReader reader(fd, path, block_size, cuts[t], cuts[t + 1]);
      LineScan scan(part);
      std::string_view chunk;
      while (reader.Next(&chunk)) {
        scan.Chunk(chunk);
        part.lines += CountLines(chunk);
      }
      part.eof_byte = reader.ended_by_eof_byte();
      part.cut_short = reader.cut_short();
      part.groups.Finish();  // here, so that the threads order their rests side by side
    } catch (...) {
      part.error = std::current_exception();
    }
  });
  size_t used = count;  // the stretches before and with the first byte 26
  for (size_t t = 0; t < count; ++t) {
    if (parts[t].eof_byte) {
      used = t + 1;
      break;
    }
  }
  for (size_t t = 0; t < used; ++t) {
    if (parts[t].error) std::rethrow_exception(parts[t].error);
  }
  for (size_t t = 0; t < used; ++t) {
    if (parts[t].cut_short) return false;
  }
  console::Screen& screen = console.screen();
  for (size_t t = 0; t < used; ++t) {
    mark.Advance(parts[t].lines, index, screen, console.draws_progress_marks());
    TakePart(parts[t], run, groups);
  }
  *ended = used < count || parts[count - 1].eof_byte;
  console.Refresh();
  return true;
}

void ScanOneLog(int index, ScanRun& run, console::Console& console, ProgressMark& mark,
                std::vector<SessionGroups>* groups, size_t block_size) {
  const std::string& path = run.logs.paths[static_cast<size_t>(index)];
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("cannot open", path);
  console::Screen& screen = console.screen();
  std::string from(kIndent);
  from += "From Logfile: ";
  from += run.logs.entries[static_cast<size_t>(index)];
  screen.Write(from);
  console.Refresh();

  try {
    // A large regular file is cut into stretches that threads read at the same time; a
    // pipe, a small file or one that shrinks meanwhile is read from the start as a stream.
    struct stat st;
    const unsigned threads = ScanThreadCount();
    bool ended = false;
    if (threads > 1 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) >= 2 * kStretchBytes) {
      const uint64_t size = static_cast<uint64_t>(st.st_size);
      const unsigned count =
          static_cast<unsigned>(std::min<uint64_t>(threads, size / kStretchBytes));
      std::vector<uint64_t> cuts = CutPoints(fd, size, count);
      if (cuts.size() >= 3) {
        if (ScanStretches(fd, path, cuts, index, run, console, mark, groups, block_size, &ended)) {
          if (lseek(fd, static_cast<off_t>(cuts.back()), SEEK_SET) < 0)
            ThrowFileError("cannot read", path);
        } else if (lseek(fd, 0, SEEK_SET) < 0) {
          ThrowFileError("cannot read", path);
        }
      }
    }
    if (!ended) {
      LogReader reader(fd, path, block_size);
      ScanPart part;
      LineScan scan(part);
      std::string_view chunk;
      while (reader.Next(&chunk)) {
        scan.Chunk(chunk);
        mark.Advance(CountLines(chunk), index, screen, console.draws_progress_marks());
        console.Refresh();
      }
      TakePart(part, run, groups);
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
  const size_t hit = bytes::NextTagCandidate(line.data(), line.size(), 0);
  if (hit < line.size()) TagsOfLine(line.data(), line.size(), 0, line.size(), hit, &tags);
  return tags;
}

bool AppendSessionLine(std::string_view line, std::string* out) {
  SessionFields fields;
  return AppendSession(line, out, &fields);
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

unsigned ScanThreadCount() {
  // Beyond twelve no faster, and the machine's other work needs a few.
  return std::min(UsableProcessors(), 12u);
}

ScanResult ScanLogs(LogList& logs, RunOptions& options, console::Console& console,
                    const ScanSettings& settings) {
  console::Screen& screen = console.screen();
  screen.WriteLine("Hello SysOp!");
  screen.WriteLine();
  screen.WriteLine(std::string(kIndent) + "I am " + std::string(kVersionText));
  screen.WriteLine(std::string(kIndent) + "Give me your data please.");
  console.Refresh();

  ScanResult result;
  ScanRun run{logs, options, result};
  SessionFile out;
  ProgressMark mark;
  std::vector<SessionGroups>* groups = &result.sessions.parts;
  for (int i = 0; i <= logs.LastLogIndex; ++i) {
    const size_t index = static_cast<size_t>(i);
    if (!FileExists(logs.paths[index])) {
      logs.entries[index] += " (Not Found)";
      continue;
    }
    ScanOneLog(i, run, console, mark, groups, settings.block_size);
  }
  // Grouped lines go to the tally, which writes them sorted: written here as well, they
  // would only be written over. Lines that did not fit the groups are written as text.
  const bool grouped =
      settings.hand_groups_to_tally &&
      std::all_of(groups->begin(), groups->end(), [](const SessionGroups& g) { return g.ok(); });
  if (!grouped) {
    out.WriteText(*groups);
    groups->clear();
  }
  out.Close();
  return result;
}

}  // namespace kavrint
