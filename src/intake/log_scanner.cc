#include "intake/log_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fixed_file.h"
#include "base/parallel.h"
#include "base/unique_fd.h"
#include "base/version.h"
#include "base/write_all.h"
#include "base/byte_search.h"
#include "intake/file_exists.h"
#include "intake/line_reader.h"
#include "intake/line_scan.h"
#include "intake/log_source.h"
#include "intake/stretch_end.h"

namespace kavrint {
namespace {

constexpr std::string_view kIndent = "          ";  // 10 blanks

constexpr std::string_view kMarks[] = {" |", " / ", " - ", " \\ "};
constexpr int kMarkColumn = 48;
constexpr int kWidestMark = 3;

// The session temp file: created empty when the scan begins; at its end given the session
// lines as text, unless the tally writes them.
class SessionFile {
 public:
  SessionFile() : fd_(OpenTempFileForWriting(kSessionFileName, O_CREAT | O_TRUNC).Release()) {}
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
  // After a failure of the scan: the lines found so far, so that the file left behind
  // shows how far the run got. A failure here too is not reported (the first one is).
  void WriteTextAfterFailure(const std::vector<SessionGroups>& parts) noexcept {
    try {
      WriteText(parts);
    } catch (...) {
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

// What the binkd lines of the run carry from stretch to stretch and log to log.
struct BinkdRun {
  binkd::Pairing pairing;  // of every line taken so far, in file order
  ScanPart carried;        // the sessions that began in an earlier stretch or log
  std::string first;       // the stamps of the run's first and last binkd lines
  std::string last;
};

// The state of the whole scan that its logs add to.
struct ScanRun {
  LogList& logs;
  RunOptions& options;
  ScanResult& result;
  bool end_seen = false;  // a "BINK end," line was taken
  bool log_held_session = false;  // the log being read held a session or binkd line
  BinkdRun binkd;
  uint64_t least_to_split;  // ScanSettings::least_to_split
};

// The binkd lines of a scanned stretch: their stamps, and their pairing taken in after
// that of the lines before. A session that began before the stretch becomes a line of
// the run's carried part; as the tally sorts every line, where it stands makes no
// difference.
void TakeBinkdPart(binkd::Stretch& stretch, BinkdRun& binkd) {
  if (stretch.seen) {
    if (binkd.first.empty()) binkd.first.assign(stretch.first_stamp, binkd::kStampLength);
    binkd.last.assign(stretch.last_stamp, binkd::kStampLength);
  }
  std::vector<binkd::Session> sessions;
  binkd.pairing.Append(std::move(stretch.pairing), &sessions);
  LineScan carried(binkd.carried);
  for (const binkd::Session& session : sessions) carried.Add(session);
  carried.Flush();
}

// After a file was read: its binkd sessions that waited for the years of their stamps,
// which the file's modification time gives (now for a stream), join the carried part.
void FinishBinkdFile(int fd, BinkdRun& binkd) {
  if (binkd.pairing.pending_count() == 0) return;
  struct stat st;
  const time_t written = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_mtime : time(nullptr);
  std::vector<binkd::Session> sessions;
  binkd.pairing.FinishLog(written, &sessions);
  LineScan carried(binkd.carried);
  for (const binkd::Session& session : sessions) carried.Add(session);
  carried.Flush();
}

// Takes a scanned stretch into the run: time stamps, counts and its groups.
void TakePart(ScanPart& part, ScanRun& run, std::vector<SessionGroups>* parts) {
  if (part.begin_seen && !run.options.BeginSeen) {
    run.options.BeginSeen = true;
    run.result.LogPeriodStart = part.begin_stamp;
  }
  if (part.end_seen) {
    run.end_seen = true;
    run.result.LogPeriodEnd = part.end_stamp;
  }
  if (part.session_count > 0 || part.binkd.seen) run.log_held_session = true;
  TakeBinkdPart(part.binkd, run.binkd);
  run.result.SessionCount += part.session_count;
  if (part.session_count > 0) run.options.DataFound = true;
  part.groups.Finish();
  parts->push_back(std::move(part.groups));
}

// The binkd sessions carried across stretches and logs join the run's lines.
void TakeCarried(ScanRun& run, std::vector<SessionGroups>* parts) {
  ScanPart& carried = run.binkd.carried;
  if (carried.session_count == 0) return;
  run.result.SessionCount += carried.session_count;
  run.options.DataFound = true;
  carried.session_count = 0;
  carried.groups.Finish();
  parts->push_back(std::move(carried.groups));
}

// After the last log: the carried binkd sessions join the run, and the first and last
// binkd lines give the log period where no "BINK begin," or "BINK end," line did.
void FinishBinkd(ScanRun& run, std::vector<SessionGroups>* parts) {
  TakeCarried(run, parts);
  if (!run.options.BeginSeen && !run.binkd.first.empty()) {
    run.result.LogPeriodStart = run.binkd.first;
    run.result.MailerLogPeriod = true;
  }
  if (!run.end_seen && !run.binkd.last.empty()) {
    run.result.LogPeriodEnd = run.binkd.last;
    run.result.MailerLogPeriod = true;
  }
}

// A binkd session that an earlier run saw start ends in this one: with "-NEW" the run's
// pairing begins with the sessions that were open when the last run stopped reading.
void CarryOpenSessionsIn(const ReadTracker& tracker, BinkdRun& binkd) {
  for (const OpenSession& open : tracker.open_sessions()) {
    binkd::Stamp start;
    if (binkd::ParseStampText(open.stamp, &start)) binkd.pairing.Open(open.process, start);
  }
}

// The sessions still open when the run stopped reading, by process number.
void CarryOpenSessionsOut(const BinkdRun& binkd, ReadTracker& tracker) {
  // Sorted as numbers and stamps, then written as text: a night may leave thousands.
  std::vector<std::pair<uint64_t, binkd::Stamp>> starts;
  starts.reserve(binkd.pairing.open_count());
  binkd.pairing.ForEachOpen(
      [&](uint64_t process, const binkd::Stamp& start) { starts.emplace_back(process, start); });
  std::sort(starts.begin(), starts.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<OpenSession> open;
  open.reserve(starts.size());
  for (const auto& [process, start] : starts) {
    open.push_back(OpenSession{process, binkd::StampText(start)});
  }
  tracker.set_open_sessions(std::move(open));
}

// Where the bytes [begin, size) of a regular file are cut into `count` stretches read at
// the same time: `begin`, then a place just after a line feed near each
// begin + k * (size - begin) / count, then just after the last line feed of the file. A line feed
// always ends a line (alone or after a CR, zero bytes between them or not), so every stretch begins
// at a line start and ends with whole lines, and no CR LF is split. The bytes after the last cut
// (the last line without line end, and whatever the mailer appends meanwhile) are read on as
// before. Where no line feed is near, fewer cuts are made.
std::vector<uint64_t> CutPoints(int fd, uint64_t begin, uint64_t size, unsigned count) {
  constexpr size_t kWindow = 1 << 16;
  std::vector<char> window(kWindow);
  std::vector<uint64_t> cuts = {begin};
  for (unsigned k = 1; k <= count; ++k) {
    uint64_t from = k < count ? begin + (size - begin) / count * k
                              : size - std::min<uint64_t>(size - begin, kWindow);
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
// Where a thread's share is large, up to this many stretches a thread, handed out in file
// order as threads come free, so that a thread that starts late or runs on a busy
// processor takes fewer and the threads end together. Each is of at least
// kBalancedStretch bytes: every stretch costs its own groups, which the tally joins, and
// on smaller shares one stretch a thread measured faster.
constexpr uint64_t kStretchesPerThread = 4;
constexpr uint64_t kBalancedStretch = uint64_t{64} << 20;

// How many stretches `bytes` of a regular file are cut into for `threads` threads.
unsigned StretchCount(uint64_t bytes, unsigned threads) {
  uint64_t wanted = threads;
  if (bytes / threads >= kStretchesPerThread * kBalancedStretch) {
    wanted = std::min<uint64_t>(threads * kStretchesPerThread, bytes / kBalancedStretch);
  }
  return static_cast<unsigned>(std::min<uint64_t>(wanted, bytes / kStretchBytes));
}

// A stretch as the threads read it: where it begins, its end, which a thread that came
// free may move back to take the rest, and what was found in it.
struct Stretch {
  uint64_t begin = 0;
  StretchEnd end;
  ScanPart part;
  uint64_t read_end = 0;  // LogReader::end_offset
};

// A thread that has read the stretches handed out takes the back half of the stretch with
// the most unread bytes (ScanSettings::least_to_split); up to this many times a thread,
// since every stretch costs the tally its groups.
constexpr size_t kSplitsPerThread = 2;

void ScanStretch(int fd, const std::string& path, size_t block_size, Stretch& stretch) {
  ScanPart& part = stretch.part;
  try {
    LogReader reader(fd, path, block_size, stretch.begin, stretch.end.Grant(stretch.begin, 0));
    reader.FollowEnd(&stretch.end);
    // Room for the session lines of a usual log, never touched unless used; a larger
    // need grows it.
    part.groups.Reserve(static_cast<size_t>(stretch.end.Unread() / 128));
    LineScan scan(part);
    std::string_view chunk;
    while (reader.Next(&chunk)) {
      scan.Chunk(chunk, reader.survey());
      part.lines += reader.chunk_lines();
    }
    part.eof_byte = reader.ended_by_eof_byte();
    part.cut_short = reader.cut_short();
    stretch.read_end = reader.end_offset();
    part.groups.Finish();  // here, so that the threads order their rests side by side
  } catch (...) {
    part.error = std::current_exception();
  }
}

// The stretches of `cuts` read on up to `most_threads` threads, each taking the next as it
// comes free and then splitting slower ones; returned in file order.
std::vector<Stretch*> ReadStretches(int fd, const std::string& path,
                                    const std::vector<uint64_t>& cuts, size_t block_size,
                                    uint64_t least_to_split, unsigned most_threads,
                                    std::vector<Stretch>* stretches) {
  const size_t count = cuts.size() - 1;
  const unsigned threads =
      static_cast<unsigned>(std::clamp<size_t>(count, 1, std::max(1u, most_threads)));
  *stretches = std::vector<Stretch>(count + kSplitsPerThread * threads);
  for (size_t t = 0; t < count; ++t) {
    (*stretches)[t].begin = cuts[t];
    (*stretches)[t].end.Start(cuts[t], cuts[t + 1]);
  }
  std::atomic<size_t> next{0};
  std::mutex splitting;
  size_t known = count;  // under `splitting`
  OnThreads(threads, [&](unsigned) {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      ScanStretch(fd, path, block_size, (*stretches)[i]);
    }
    for (;;) {
      size_t i;
      {
        std::lock_guard<std::mutex> lock(splitting);
        if (known == stretches->size()) return;
        Stretch* slowest = &(*stretches)[0];
        for (size_t k = 1; k < known; ++k) {
          if ((*stretches)[k].end.Unread() > slowest->end.Unread()) slowest = &(*stretches)[k];
        }
        uint64_t begin, end;
        if (!slowest->end.SplitRest(fd, least_to_split, &begin, &end)) return;
        i = known++;
        (*stretches)[i].begin = begin;
        (*stretches)[i].end.Start(begin, end);
      }
      ScanStretch(fd, path, block_size, (*stretches)[i]);
    }
  });
  std::vector<Stretch*> in_order;
  for (size_t k = 0; k < known; ++k) in_order.push_back(&(*stretches)[k]);
  std::sort(in_order.begin(), in_order.end(),
            [](const Stretch* a, const Stretch* b) { return a->begin < b->begin; });
  return in_order;
}

// Scans the stretches [cuts[t], cuts[t + 1]) on threads. False when the file shrank
// under them (then nothing was taken). Otherwise takes them in order, up to one that a
// byte 26 ended, and sets `*ended` when there was such, with `*eof_byte_at` where it is.
bool ScanStretches(int fd, const std::string& path, const std::vector<uint64_t>& cuts, int index,
                   unsigned threads, ScanRun& run, console::Console& console, ProgressMark& mark,
                   std::vector<SessionGroups>* groups, size_t block_size, bool* ended,
                   uint64_t* eof_byte_at) {
  std::vector<Stretch> stretches;
  const std::vector<Stretch*> parts =
      ReadStretches(fd, path, cuts, block_size, run.least_to_split, threads, &stretches);
  const size_t count = parts.size();
  size_t used = count;  // the stretches before and with the first byte 26
  for (size_t t = 0; t < count; ++t) {
    if (parts[t]->part.eof_byte) {
      used = t + 1;
      break;
    }
  }
  for (size_t t = 0; t < used; ++t) {
    if (parts[t]->part.error) std::rethrow_exception(parts[t]->part.error);
  }
  for (size_t t = 0; t < used; ++t) {
    if (parts[t]->part.cut_short) return false;
  }
  console::Screen& screen = console.screen();
  for (size_t t = 0; t < used; ++t) {
    mark.Advance(parts[t]->part.lines, index, screen, console.draws_progress_marks());
    TakePart(parts[t]->part, run, groups);
  }
  *ended = used < count || parts[count - 1]->part.eof_byte;
  *eof_byte_at = parts[used - 1]->read_end;
  console.Refresh();
  return true;
}

// Where the reading of a file stopped: LogReader::end_offset and ends_mid_line.
struct ReadEnd {
  uint64_t offset = 0;
  bool mid_line = false;
};

// What ScanFrom reads and where its lines go.
struct FileToScan {
  int fd;
  const std::string& path;  // for messages
  uint64_t begin;           // a line start
  bool whole_lines_only;    // a last line without line end is left for a later run
  TextEnds* text_ends = nullptr;  // takes the text of a compressed log as it is read
};

// Reads the lines that `reader` gives into the run, with the progress mark. `bytes`: how
// many the reader will give, where known (0 otherwise), for the room of their groups.
ReadEnd ScanReader(LogReader& reader, int index, ScanRun& run, console::Console& console,
                   ProgressMark& mark, std::vector<SessionGroups>* groups, uint64_t bytes) {
  ScanPart part;
  // The groups' arrays, one set for the whole file, never copied as they grow.
  if (bytes > 0) part.groups.Reserve(static_cast<size_t>(bytes / 128), /*huge_pages=*/true);
  LineScan scan(part);
  std::string_view chunk;
  console::Screen& screen = console.screen();
  while (reader.Next(&chunk)) {
    scan.Chunk(chunk, reader.survey());
    mark.Advance(reader.chunk_lines(), index, screen, console.draws_progress_marks());
    console.Refresh();
  }
  TakePart(part, run, groups);
  return {reader.end_offset(), reader.ends_mid_line()};
}

// A gzip file, a pipe or a device, whole, as a stream of text.
ReadEnd ScanSource(const FileToScan& file, int index, ScanRun& run, console::Console& console,
                   ProgressMark& mark, std::vector<SessionGroups>* groups, size_t block_size) {
  LogSource source(file.fd, file.path);
  source.Tap(file.text_ends);
  // A compressed log read after what was counted of it: its text up to there is passed.
  std::vector<char> passed(file.begin > 0 ? block_size : 0);
  for (uint64_t left = file.begin; left > 0;) {
    const size_t got = source.Read(passed.data(), static_cast<size_t>(std::min<uint64_t>(left, passed.size())));
    if (got == 0) break;
    left -= got;
  }
  LogReader reader(source, file.path, block_size);
  if (file.begin > 0) reader.StartAt(file.begin, false);
  return ScanReader(reader, index, run, console, mark, groups, 0);
}

// Scans `file` from its `begin` to its end. A large regular file is cut into stretches
// that threads read at the same time; a pipe, a small file or one that shrinks meanwhile
// is read from `begin` as a stream. A gzip file, a pipe and a device are read through a
// LogSource from their start (the tracker plans them whole): the text the gzip data
// holds, or the stream with its first bytes (looked at) handed out again.
ReadEnd ScanFrom(const FileToScan& file, int index, ScanRun& run, console::Console& console,
                 ProgressMark& mark, std::vector<SessionGroups>* groups, size_t block_size) {
  struct stat st;
  const bool plain_file = fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && !IsGzipFile(file.fd);
  if (!plain_file) return ScanSource(file, index, run, console, mark, groups, block_size);
  bool ended = false;
  ReadEnd end;
  uint64_t stream_from = file.begin;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const unsigned threads = size > file.begin ? ScanThreadsFor(size - file.begin) : 1;
  if (threads > 1 && size >= file.begin + 2 * kStretchBytes) {
    std::vector<uint64_t> cuts =
        CutPoints(file.fd, file.begin, size, StretchCount(size - file.begin, threads));
    if (cuts.size() >= 3 && ScanStretches(file.fd, file.path, cuts, index, threads, run, console,
                                          mark, groups, block_size, &ended, &end.offset)) {
      stream_from = cuts.back();
    }
  }
  if (ended) return end;
  if (stream_from > 0 && lseek(file.fd, static_cast<off_t>(stream_from), SEEK_SET) < 0) {
    ThrowFileError("cannot read", file.path);
  }
  LogReader reader(file.fd, file.path, block_size);
  reader.StartAt(stream_from, file.whole_lines_only);
  return ScanReader(reader, index, run, console, mark, groups,
                    size > stream_from ? size - stream_from : 0);
}

// Writes the "From Logfile: " line of log `index`.
void ShowLogLine(int index, ScanRun& run, console::Console& console, ProgressMark& mark) {
  std::string from(kIndent);
  from += "From Logfile: ";
  from += run.logs.entries[static_cast<size_t>(index)];
  console::Screen& screen = console.screen();
  const int line_columns = screen.cursor_col() - 1 + static_cast<int>(from.size());
  screen.Write(from);
  mark.PlaceBehindLine(screen, line_columns);
  console.Refresh();
}

// Reads the pieces that the tracker planned for log `index`, each recorded as far as it
// was read.
void ScanPieces(const std::vector<LogPiece>& pieces, int index, ScanRun& run,
                console::Console& console, ProgressMark& mark, std::vector<SessionGroups>* groups,
                const ScanSettings& settings) {
  const std::string& path = run.logs.paths[static_cast<size_t>(index)];
  ReadTracker* tracker = settings.tracker;
  for (const LogPiece& piece : pieces) {
    TextEnds text(ReadTracker::kTextSpan);
    const FileToScan file{piece.fd, piece.own_fd.valid() ? piece.name : path, piece.begin,
                          tracker->only_new() && piece.recorded,
                          piece.whole_text ? &text : nullptr};
    const ReadEnd end = ScanFrom(file, index, run, console, mark, groups, settings.block_size);
    FinishBinkdFile(piece.fd, run.binkd);
    tracker->Counted(piece, end.offset, end.mid_line);
    tracker->CountedText(piece, text);
  }
}

// Reads log `index`: with a tracker, the pieces it plans (the unread rest of an earlier
// file of the log first), each recorded as far as it was read; without, the file whole.
// Gives whether the log was read whole (not resumed after what an earlier run counted).
bool ScanOneLog(int index, ScanRun& run, console::Console& console, ProgressMark& mark,
                std::vector<SessionGroups>* groups, const ScanSettings& settings) {
  const std::string& path = run.logs.paths[static_cast<size_t>(index)];
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) ThrowFileError("cannot open", path);
  ShowLogLine(index, run, console, mark);
  ReadTracker* tracker = settings.tracker;
  if (tracker == nullptr) {
    ScanFrom({fd.get(), path, 0, false}, index, run, console, mark, groups, settings.block_size);
    FinishBinkdFile(fd.get(), run.binkd);
    return true;
  }
  const std::vector<LogPiece> pieces = tracker->Plan(path, fd.get());
  ScanPieces(pieces, index, run, console, mark, groups, settings);
  struct stat st;
  const bool empty_file = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  return pieces.size() == 1 && pieces[0].begin == 0 && !empty_file;
}

}  // namespace

void ProgressMark::PlaceBehindLine(const console::Screen& screen, int line_columns) {
  row_ = 0;
  if (line_columns < kMarkColumn) return;
  // A long name (an absolute path) is not written over: the mark's own leading blank
  // keeps it apart. A mark that does not fit behind it goes to the next row.
  row_ = screen.cursor_row();
  col_ = screen.cursor_col();
  if (col_ + kWidestMark - 1 > console::kCols) {
    if (row_ < console::kRows) {
      ++row_;
      col_ = 1;
    } else {
      col_ = console::kCols - kWidestMark + 1;
    }
  }
}

void ProgressMark::Step(int log_index, console::Screen& screen, bool draw) {
  if (++counter_ == 5) {
    counter_ = 0;
    return;
  }
  if (row_ == 0) {
    screen.SetCursor(5 + log_index, kMarkColumn);
  } else {
    screen.SetCursor(row_, col_);
  }
  // Plain mode writes no mark: blanks standing for it would cut into a long name in a
  // mailed transcript. Its line break is kept, so that what follows stands where it would.
  screen.WriteLine(draw ? kMarks[counter_ - 1] : std::string_view());
  // On the bottom row the line break scrolled the mark's row up.
  if (row_ == console::kRows) --row_;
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

ScanResult ScanLogs(LogList& logs, RunOptions& options, console::Console& console,
                    const ScanSettings& settings) {
  console::Screen& screen = console.screen();
  screen.WriteLine("Hello SysOp!");
  screen.WriteLine();
  screen.WriteLine(std::string(kIndent) + "I am " + std::string(kVersionText));
  screen.WriteLine(std::string(kIndent) + "Give me your data please.");
  console.Refresh();

  ScanResult result;
  ScanRun run{logs, options, result, false, false, BinkdRun{}, settings.least_to_split};
  SessionFile out;
  ProgressMark mark;
  std::vector<SessionGroups>* groups = &result.sessions.parts;
  ReadTracker* tracker = settings.tracker;
  if (tracker != nullptr && tracker->only_new()) CarryOpenSessionsIn(*tracker, run.binkd);
  try {
    for (int i = 0; i <= logs.LastLogIndex; ++i) {
      const size_t index = static_cast<size_t>(i);
      if (std::string cause = LogLookupFailure(logs.paths[index]); !cause.empty()) {
        // Rotated with nocreate: the log is not made again until the mailer writes, but
        // the file it was lies beside it.
        if (tracker != nullptr && cause == ErrorText(ENOENT)) {
          std::vector<LogPiece> rest = tracker->PlanGone(logs.paths[index]);
          if (!rest.empty()) {
            ShowLogLine(i, run, console, mark);
            ScanPieces(rest, i, run, console, mark, groups, settings);
            continue;
          }
        }
        logs.entries[index] += " (Not Found)";
        result.missing.push_back({logs.paths[index], std::move(cause)});
        continue;
      }
      run.log_held_session = false;
      if (ScanOneLog(i, run, console, mark, groups, settings) && !run.log_held_session) {
        result.without_sessions.push_back(logs.paths[index]);
      }
    }
  } catch (...) {
    try {
      TakeCarried(run, groups);
    } catch (...) {
      // The lines found before are written all the same.
    }
    out.WriteTextAfterFailure(*groups);
    throw;
  }
  FinishBinkd(run, groups);
  if (tracker != nullptr) CarryOpenSessionsOut(run.binkd, *tracker);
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
