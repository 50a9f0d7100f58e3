#include "intake/log_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <exception>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fixed_file.h"
#include "base/parallel.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "intake/file_exists.h"
#include "intake/line_reader.h"
#include "intake/line_scan.h"
#include "intake/log_source.h"
#include "intake/log_stretches.h"

namespace kavrint {
namespace {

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

// What the history collects while a log file is read (ScanSettings::facts).
struct FactsRun {
  FactsSink* sink = nullptr;
  LogFacts file;       // of the log file being read
  CallPairing calls;   // across stretches and logs
  uint64_t parts = 0;  // stretches taken: a part's positions come after those before
};

// A part's facts join those of its log file, their positions after those of the parts
// before; `ended`: the sessions that began before it and ended in it.
void TakeFacts(ScanPart& part, const std::vector<binkd::Session>& ended, FactsRun& facts) {
  if (facts.sink == nullptr) return;
  const uint64_t base = facts.parts++ << 40;
  LogFacts& file = facts.file;
  // Those that began before the stretch end at its first lines of their processes.
  SegmentBuilder first;
  for (const binkd::Session& s : ended) {
    first.Add(SessionFact{s.node, s.done, 0, s.seconds, s.facts}, s.position);
  }
  file.sessions.Append(std::move(first.segments()), base);
  file.sessions.Append(std::move(part.facts.sessions.segments()), base);
  for (const CallEvent& call : part.facts.calls) {
    FailedCall failed;
    if (facts.calls.Read(call, &failed)) {
      file.failed_calls.push_back(failed);
      file.call_order.push_back(base + call.position);
    }
  }
  part.facts = {};
}

// The facts of a log file once it is read, their years from its modification time (for a
// stream, the time of the run), handed to the sink.
void FinishFileFacts(int fd, FactsRun& facts) {
  if (facts.sink == nullptr) return;
  struct stat st;
  const time_t written = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_mtime : time(nullptr);
  AssignYears(written, &facts.file);
  facts.sink->Take(std::move(facts.file));
  facts.file = {};
}

// The binkd lines of a scanned stretch: their stamps, and their pairing taken in after
// that of the lines before. A session that began before the stretch becomes a line of
// the run's carried part; as the tally sorts every line, where it stands makes no
// difference. Gives the sessions it ended.
std::vector<binkd::Session> TakeBinkdPart(binkd::Stretch& stretch, BinkdRun& binkd) {
  if (stretch.seen) {
    if (binkd.first.empty()) binkd.first.assign(stretch.first_stamp, binkd::kStampLength);
    binkd.last.assign(stretch.last_stamp, binkd::kStampLength);
  }
  std::vector<binkd::Session> sessions;
  binkd.pairing.Append(std::move(stretch.pairing), &sessions);
  LineScan carried(binkd.carried);
  for (const binkd::Session& session : sessions) carried.Add(session);
  carried.Flush();
  return sessions;
}

// After a file was read: its binkd sessions that waited for the years of their stamps,
// which the file's modification time gives (now for a stream), join the carried part.
void FinishBinkdFile(int fd, BinkdRun& binkd, FactsRun& facts) {
  if (binkd.pairing.pending_count() == 0) return;
  struct stat st;
  const time_t written = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_mtime : time(nullptr);
  std::vector<binkd::Session> sessions;
  binkd.pairing.FinishLog(written, &sessions);
  LineScan carried(binkd.carried);
  for (const binkd::Session& session : sessions) carried.Add(session);
  carried.Flush();
  // Their years are known: they join the history as they are.
  if (facts.sink == nullptr) return;
  for (const binkd::Session& s : sessions) {
    facts.file.sessions.AddDated(SessionFact{s.node, s.done, s.year, s.seconds, s.facts});
  }
}

// The facts of a file once it is read: the binkd sessions that waited for their years,
// then all of them handed over.
void FinishFile(int fd, BinkdRun& binkd, FactsRun& facts) {
  FinishBinkdFile(fd, binkd, facts);
  FinishFileFacts(fd, facts);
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

// Where the reading of a file stopped: LogReader::end_offset and ends_mid_line.
struct ReadEnd {
  uint64_t offset = 0;
  bool mid_line = false;
};

// What ScanFrom reads.
struct FileToScan {
  int fd;
  const std::string& path;        // for messages
  uint64_t begin;                 // a line start
  bool whole_lines_only;          // a last line without line end is left for a later run
  TextEnds* text_ends = nullptr;  // takes the text of a compressed log as it is read
};

// What ScanStretches took: nothing (the file shrank under the stretches), or the
// stretches in order, up to one that a byte 26 ended where there was such.
struct StretchesTaken {
  bool taken = false;
  bool ended = false;        // a byte 26 ended the log
  uint64_t eof_byte_at = 0;  // with `ended`: where reading stopped
};

// The scan of a run's logs, one after the other, into one ScanResult.
class LogScan {
 public:
  LogScan(const LogList& logs, RunProgress& progress, const ScanSettings& settings)
      : progress_(progress), settings_(settings) {
    result_.logs = logs;
    facts_.sink = settings.facts;
    if (facts_.sink != nullptr) binkd_.pairing.CollectFacts();
  }
  ScanResult Run();

 private:
  void ScanEveryLog();
  void TakeMissingLog(int index, std::string cause);
  bool ScanOneLog(int index);
  void ScanPieces(const std::vector<LogPiece>& pieces, int index);
  ReadEnd ScanFrom(const FileToScan& file, int index);
  ReadEnd ScanSource(const FileToScan& file, int index);
  StretchesTaken ScanStretches(const FileToScan& file, const std::vector<uint64_t>& cuts, int index,
                               unsigned threads);
  ReadEnd ScanReader(LogReader& reader, int index, uint64_t bytes);
  void TakePart(ScanPart& part);
  void TakeCarried();
  void FinishBinkd();
  // Where the scan leaves its lines; those that stay out of the groups go into `out`.
  void HandOver(SessionFile& out);

  RunProgress& progress_;
  const ScanSettings& settings_;
  ScanResult result_;
  std::vector<SessionGroups>& groups_ = result_.sessions.parts;
  bool end_seen_ = false;          // a "BINK end," line was taken
  bool log_held_session_ = false;  // the log being read held a session or binkd line
  BinkdRun binkd_;
  FactsRun facts_;  // with ScanSettings::facts
};

// Takes a scanned stretch into the run: time stamps, counts and its groups.
void LogScan::TakePart(ScanPart& part) {
  if (part.begin_seen && !result_.BeginSeen) {
    result_.BeginSeen = true;
    result_.LogPeriodStart = part.begin_stamp;
  }
  if (part.end_seen) {
    end_seen_ = true;
    result_.LogPeriodEnd = part.end_stamp;
  }
  if (part.session_count > 0 || part.binkd.seen) log_held_session_ = true;
  TakeFacts(part, TakeBinkdPart(part.binkd, binkd_), facts_);
  result_.SessionCount += part.session_count;
  part.groups.Finish();
  groups_.push_back(std::move(part.groups));
}

// The binkd sessions carried across stretches and logs join the run's lines.
void LogScan::TakeCarried() {
  ScanPart& carried = binkd_.carried;
  if (carried.session_count == 0) return;
  result_.SessionCount += carried.session_count;
  carried.session_count = 0;
  carried.groups.Finish();
  groups_.push_back(std::move(carried.groups));
}

// After the last log: the carried binkd sessions join the run, and the first and last
// binkd lines give the log period where no "BINK begin," or "BINK end," line did.
void LogScan::FinishBinkd() {
  TakeCarried();
  if (!result_.BeginSeen && !binkd_.first.empty()) {
    result_.LogPeriodStart = binkd_.first;
    result_.MailerLogPeriod = true;
  }
  if (!end_seen_ && !binkd_.last.empty()) {
    result_.LogPeriodEnd = binkd_.last;
    result_.MailerLogPeriod = true;
  }
}

// Scans the stretches [cuts[t], cuts[t + 1]) on threads and takes them.
StretchesTaken LogScan::ScanStretches(const FileToScan& file, const std::vector<uint64_t>& cuts,
                                      int index, unsigned threads) {
  StretchesRead read = ReadStretches(
      {file.fd, file.path, settings_.block_size, settings_.least_to_split, facts_.sink != nullptr},
      cuts, threads);
  if (read.used.empty()) return {};
  for (Stretch* stretch : read.used) {
    progress_.LinesRead(index, stretch->part.lines);
    TakePart(stretch->part);
  }
  return {true, read.ended, read.eof_byte_at};
}

// Reads the lines that `reader` gives into the run, with their progress. `bytes`: how
// many the reader will give, where known (0 otherwise), for the room of their groups.
ReadEnd LogScan::ScanReader(LogReader& reader, int index, uint64_t bytes) {
  ScanPart part;
  if (facts_.sink != nullptr) part.CollectFacts();
  // The groups' arrays, one set for the whole file, never copied as they grow.
  if (bytes > 0) part.groups.Reserve(static_cast<size_t>(bytes / 128), /*huge_pages=*/true);
  LineScan scan(part);
  std::string_view chunk;
  while (reader.Next(&chunk)) {
    scan.Chunk(chunk, reader.survey());
    progress_.LinesRead(index, reader.chunk_lines());
  }
  TakePart(part);
  return {reader.end_offset(), reader.ends_mid_line()};
}

// A gzip file, a pipe or a device, whole, as a stream of text; a compressed log read
// after what was counted of it: its text up to there is passed.
ReadEnd LogScan::ScanSource(const FileToScan& file, int index) {
  LogSource source(file.fd, file.path);
  source.Tap(file.text_ends);
  std::vector<char> passed(file.begin > 0 ? settings_.block_size : 0);
  for (uint64_t left = file.begin; left > 0;) {
    const size_t got =
        source.Read(passed.data(), static_cast<size_t>(std::min<uint64_t>(left, passed.size())));
    if (got == 0) break;
    left -= got;
  }
  LogReader reader(source, file.path, settings_.block_size);
  if (file.begin > 0) reader.StartAt(file.begin, false);
  return ScanReader(reader, index, 0);
}

// Scans `file` from its `begin` to its end. A large regular file is cut into stretches
// that threads read at the same time; a pipe, a small file or one that shrinks meanwhile
// is read from `begin` as a stream. A gzip file, a pipe and a device are read through a
// LogSource from their start (the tracker plans them whole): the text the gzip data
// holds, or the stream with its first bytes (looked at) handed out again.
ReadEnd LogScan::ScanFrom(const FileToScan& file, int index) {
  struct stat st;
  const bool plain_file = fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) && !IsGzipFile(file.fd);
  if (!plain_file) return ScanSource(file, index);
  uint64_t stream_from = file.begin;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const unsigned threads = size > file.begin ? ScanThreadsFor(size - file.begin) : 1;
  const std::vector<uint64_t> cuts = StretchCuts(file.fd, file.begin, size, threads);
  if (!cuts.empty()) {
    const StretchesTaken taken = ScanStretches(file, cuts, index, threads);
    if (taken.ended) return {taken.eof_byte_at, false};
    if (taken.taken) stream_from = cuts.back();
  }
  if (stream_from > 0 && lseek(file.fd, static_cast<off_t>(stream_from), SEEK_SET) < 0) {
    ThrowFileError("cannot read", file.path);
  }
  LogReader reader(file.fd, file.path, settings_.block_size);
  reader.StartAt(stream_from, file.whole_lines_only);
  return ScanReader(reader, index, size > stream_from ? size - stream_from : 0);
}

// Reads the pieces that the tracker planned for log `index`, each recorded as far as it
// was read.
void LogScan::ScanPieces(const std::vector<LogPiece>& pieces, int index) {
  const std::string& path = result_.logs.paths[static_cast<size_t>(index)];
  ReadTracker* tracker = settings_.tracker;
  for (const LogPiece& piece : pieces) {
    TextEnds text(ReadTracker::kTextSpan);
    const FileToScan file{piece.fd, piece.own_fd.valid() ? piece.name : path, piece.begin,
                          tracker->only_new() && piece.recorded,
                          piece.whole_text ? &text : nullptr};
    const ReadEnd end = ScanFrom(file, index);
    FinishFile(piece.fd, binkd_, facts_);
    tracker->Counted(piece, end.offset, end.mid_line);
    tracker->CountedText(piece, text);
  }
}

// Reads log `index`: with a tracker, the pieces it plans (the unread rest of an earlier
// file of the log first), each recorded as far as it was read; without, the file whole.
// Gives whether the log was read whole (not resumed after what an earlier run counted).
bool LogScan::ScanOneLog(int index) {
  const std::string& path = result_.logs.paths[static_cast<size_t>(index)];
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) ThrowFileError("cannot open", path);
  progress_.LogStarted(index, result_.logs.entries[static_cast<size_t>(index)]);
  ReadTracker* tracker = settings_.tracker;
  if (tracker == nullptr) {
    ScanFrom({fd.get(), path, 0, false}, index);
    FinishFile(fd.get(), binkd_, facts_);
    return true;
  }
  const std::vector<LogPiece> pieces = tracker->Plan(path, fd.get());
  ScanPieces(pieces, index);
  struct stat st;
  const bool empty_file = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  return pieces.size() == 1 && pieces[0].begin == 0 && !empty_file;
}

// A log that LogLookupFailure finds missing, for `cause`. Rotated with nocreate, the log
// is not made again until the mailer writes, but the file it was lies beside it: with a
// tracker that knows that file, its unread rest is read. Otherwise the log's entry is
// marked and the log noted as missing.
void LogScan::TakeMissingLog(int index, std::string cause) {
  LogList& logs = result_.logs;
  const size_t i = static_cast<size_t>(index);
  ReadTracker* tracker = settings_.tracker;
  if (tracker != nullptr && cause == ErrorText(ENOENT)) {
    std::vector<LogPiece> rest = tracker->PlanGone(logs.paths[i]);
    if (!rest.empty()) {
      progress_.LogStarted(index, logs.entries[i]);
      ScanPieces(rest, index);
      return;
    }
  }
  logs.entries[i] += " (Not Found)";
  result_.missing.push_back({logs.paths[i], std::move(cause)});
}

void LogScan::ScanEveryLog() {
  const LogList& logs = result_.logs;
  for (int i = 0; i <= logs.LastLogIndex; ++i) {
    const std::string& path = logs.paths[static_cast<size_t>(i)];
    if (std::string cause = LogLookupFailure(path); !cause.empty()) {
      TakeMissingLog(i, std::move(cause));
      continue;
    }
    log_held_session_ = false;
    if (ScanOneLog(i) && !log_held_session_) result_.without_sessions.push_back(path);
  }
}

void LogScan::HandOver(SessionFile& out) {
  // Grouped lines go to the tally, which writes them sorted: written here as well, they
  // would only be written over. Lines that did not fit the groups are written as text.
  const bool grouped =
      settings_.hand_groups_to_tally &&
      std::all_of(groups_.begin(), groups_.end(), [](const SessionGroups& g) { return g.ok(); });
  if (!grouped) {
    out.WriteText(groups_);
    groups_.clear();
  }
  if (!result_.DataFound()) {
    result_.left = SessionsLeft::kNone;
  } else {
    result_.left = grouped ? SessionsLeft::kGrouped : SessionsLeft::kInSessionFile;
  }
}

ScanResult LogScan::Run() {
  progress_.StageReached(RunStage::kScan);
  SessionFile out;
  ReadTracker* tracker = settings_.tracker;
  if (tracker != nullptr && tracker->only_new()) CarryOpenSessionsIn(*tracker, binkd_);
  try {
    ScanEveryLog();
  } catch (...) {
    try {
      TakeCarried();
    } catch (...) {
      // The lines found before are written all the same.
    }
    out.WriteTextAfterFailure(groups_);
    throw;
  }
  FinishBinkd();
  if (tracker != nullptr) CarryOpenSessionsOut(binkd_, *tracker);
  HandOver(out);
  out.Close();
  return std::move(result_);
}

}  // namespace

ScanResult ScanLogs(const LogList& logs, RunProgress& progress, const ScanSettings& settings) {
  return LogScan(logs, progress, settings).Run();
}

}  // namespace kavrint
