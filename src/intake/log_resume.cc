#include "intake/log_resume.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "base/file_commit.h"
#include "base/write_all.h"
#include "intake/log_source.h"

namespace kavrint {
namespace {

constexpr uint64_t kFingerprintSpan = ReadTracker::kTextSpan;
constexpr size_t kScanBlock = 1 << 16;
constexpr char kEndOfFileByte = 26;

bool ReadAt(int fd, uint64_t offset, size_t n, std::string* out) {
  out->resize(n);
  const ssize_t got = ReadAllAt(fd, out->data(), n, offset);
  out->resize(got < 0 ? 0 : static_cast<size_t>(got));
  return out->size() == n;
}

uint64_t SizeOf(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Whether `fd` holds the bytes that `mark` counted.
bool HoldsCounted(int fd, const LogMark& mark) {
  uint64_t fingerprint;
  return SizeOf(fd) >= mark.offset && LogFingerprint(fd, mark.offset, &fingerprint) &&
         fingerprint == mark.fingerprint;
}

// The fingerprint (as LogFingerprint) of a text of at most kFingerprintSpan bytes.
uint64_t ShortTextFingerprint(std::string_view text) {
  uint64_t hash = HashBytes(text);
  hash = HashBytes(text, hash);
  return HashBytes(std::to_string(text.size()), hash);
}

// A mark whose counted bytes are none, or only the empty line that binkd starts its
// output with, tells no file from another: it matches nothing.
bool IdentifiesNothing(const LogMark& mark) {
  static const uint64_t kLineFeed = ShortTextFingerprint("\n");
  static const uint64_t kCrLf = ShortTextFingerprint("\r\n");
  if (mark.offset == 0) return true;
  static const uint64_t kReturn = ShortTextFingerprint("\r");
  if (mark.offset > 2 || mark.mid_line) return false;
  if (mark.offset == 2) return mark.fingerprint == kCrLf;
  return mark.fingerprint == kLineFeed || mark.fingerprint == kReturn;
}

// After `offset` inside a line: the start of the next line, or where a byte 26 ends the
// data. False when the line has no end yet.
bool NextLineStart(int fd, uint64_t offset, uint64_t* start) {
  std::string block;
  for (uint64_t at = offset;; at += block.size()) {
    ReadAt(fd, at, kScanBlock, &block);
    if (block.empty()) return false;
    for (size_t i = 0; i < block.size(); ++i) {
      const char c = block[i];
      if (c == kEndOfFileByte) {
        *start = at + i;
        return true;
      }
      if (c != '\r' && c != '\n') continue;
      *start = at + i + 1;
      std::string next;
      if (c == '\r' && ReadAt(fd, *start, 1, &next) && next == "\n") ++*start;
      return true;
    }
  }
}

// Where reading of the file `fd` that `mark` counted goes on.
void ResumePoint(int fd, const LogMark& mark, LogPiece* piece) {
  piece->begin = mark.offset;
  if (mark.mid_line) {
    if (!NextLineStart(fd, mark.offset, &piece->begin)) {
      piece->begin = SizeOf(fd);
      piece->begins_mid_line = true;
    }
    return;
  }
  // A CR that ended the last line counted, and the LF that the mailer wrote after it
  // since, are one line end.
  std::string pair;
  if (mark.offset > 0 && ReadAt(fd, mark.offset - 1, 2, &pair) && pair == "\r\n") {
    ++piece->begin;
  }
}

// The regular files of `dir`, by name, with their status.
struct DirEntry {
  std::string name;
  struct stat st;
};
std::vector<DirEntry> RegularFilesIn(const std::string& dir) {
  std::vector<DirEntry> files;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (dirent* e = readdir(d)) {
    DirEntry entry{e->d_name, {}};
    if (fstatat(dirfd(d), e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(entry.st.st_mode)) {
      files.push_back(std::move(entry));
    }
  }
  closedir(d);
  std::sort(files.begin(), files.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return files;
}

// What a compressed log's text holds: its length, and the fingerprint (as LogFingerprint)
// of its bytes before each of the offsets asked for and before its end.
struct TextPrints {
  uint64_t size = 0;
  uint64_t at_end = 0;
  std::vector<std::pair<uint64_t, uint64_t>> at;  // offset, fingerprint; those within it
};

uint64_t PrintOf(const std::string& head, std::string_view tail, uint64_t offset) {
  const size_t span = static_cast<size_t>(std::min(offset, kFingerprintSpan));
  uint64_t hash = HashBytes(std::string_view(head).substr(0, span));
  hash = HashBytes(tail.substr(tail.size() - span), hash);
  return HashBytes(std::to_string(offset), hash);
}

// Reads the text of the gzip file `fd` from its start once (the file position is left at
// its start again). `offsets` ascending.
TextPrints SurveyGzipText(int fd, const std::string& name, const std::vector<uint64_t>& offsets) {
  TextPrints prints;
  LogSource source(fd, name);
  std::string head, window;  // the first bytes; the last ones, from window_at on
  uint64_t window_at = 0;
  size_t next = 0;
  std::vector<char> block(kScanBlock);
  while (size_t got = source.Read(block.data(), block.size())) {
    if (head.size() < kFingerprintSpan) {
      head.append(block.data(), std::min<size_t>(got, kFingerprintSpan - head.size()));
    }
    window.append(block.data(), got);
    prints.size += got;
    for (; next < offsets.size() && offsets[next] <= prints.size; ++next) {
      const uint64_t o = offsets[next];
      const std::string_view upto(window.data(), static_cast<size_t>(o - window_at));
      prints.at.emplace_back(o, PrintOf(head, upto, o));
    }
    if (window.size() > kFingerprintSpan) {
      const size_t cut = window.size() - kFingerprintSpan;
      window.erase(0, cut);
      window_at += cut;
    }
  }
  prints.at_end = PrintOf(head, window, prints.size);
  if (lseek(fd, 0, SEEK_SET) < 0) ThrowFileError("cannot read", name);
  return prints;
}

}  // namespace

// The regular files of a log's directory, read once when first needed.
struct Beside {
  std::string dir;
  std::optional<std::vector<DirEntry>> entries;
  const std::vector<DirEntry>& files() {
    if (!entries) entries = RegularFilesIn(dir);
    return *entries;
  }
};

namespace {

// Opens `name` in `dir` for reading, when it is still the file `id`.
UniqueFd OpenIfStill(const std::string& dir, const std::string& name, const FileIdentity& id) {
  UniqueFd fd(open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !(IdentityOf(st) == id)) return UniqueFd();
  return fd;
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool LogFingerprint(int fd, uint64_t offset, uint64_t* fingerprint) {
  const uint64_t span = std::min(offset, kFingerprintSpan);
  std::string head, tail;
  if (!ReadAt(fd, 0, static_cast<size_t>(span), &head) ||
      !ReadAt(fd, offset - span, static_cast<size_t>(span), &tail)) {
    return false;
  }
  uint64_t hash = HashBytes(head);
  hash = HashBytes(tail, hash);
  *fingerprint = HashBytes(std::to_string(offset), hash);
  return true;
}

std::string AbsoluteLogName(const std::string& path) {
  std::filesystem::path name(path);
  if (name.is_relative()) {
    std::error_code error;
    name = std::filesystem::current_path(error) / name;
  }
  std::string text = name.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

ReadTracker::ReadTracker(ReadState state, bool only_new)
    : state_(std::move(state)), dropped_(state_.marks.size(), false), only_new_(only_new) {}

bool ReadTracker::Live(size_t i) const {
  return !dropped_[i] && !IdentifiesNothing(state_.marks[i]);
}

size_t ReadTracker::MarkFor(const std::string& log, const FileIdentity& id, int fd) {
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    if (!Live(i) || !(state_.marks[i].file == id)) continue;
    if (HoldsCounted(fd, state_.marks[i])) return i;
    // A plain run reads its own log whole again: the mark goes on from there.
    if (!only_new_ && state_.marks[i].log == log) return i;
  }
  LogMark mark;
  mark.log = log;
  mark.file = id;
  LogFingerprint(-1, 0, &mark.fingerprint);  // of no bytes: needs no read
  state_.marks.push_back(std::move(mark));
  dropped_.push_back(false);
  return state_.marks.size() - 1;
}

std::vector<LogPiece> ReadTracker::Plan(const std::string& path, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) ThrowFileError("cannot read", path);
  std::vector<LogPiece> pieces(1);
  pieces[0].fd = fd;
  pieces[0].name = path;
  // A pipe cannot be read again, and a compressed file's offsets are not those of its
  // text: both are read whole, every time.
  if (!S_ISREG(st.st_mode)) return pieces;
  const std::string log = AbsoluteLogName(path);
  if (IsGzipFile(fd)) {
    if (only_new_) return PlanGzip(log, path, fd, IdentityOf(st));
    pieces[0].whole_text = true;
    pieces[0].mark = WholeTextMark(log, IdentityOf(st), 0, 0);
    return pieces;
  }
  if (only_new_) return PlanNew(log, fd, IdentityOf(st));
  pieces[0].recorded = true;
  pieces[0].mark = MarkFor(log, IdentityOf(st), fd);
  return pieces;
}

std::vector<LogPiece> ReadTracker::PlanGone(const std::string& path) {
  std::vector<LogPiece> pieces;
  if (!only_new_) return pieces;
  const std::string log = AbsoluteLogName(path);
  Beside beside{DirectoryOf(FollowLinks(log)), std::nullopt};
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    if (!Live(i) || state_.marks[i].log != log) continue;
    LogPiece piece = MovedAside(beside, state_.marks[i]);
    if (!piece.fd_valid()) continue;
    piece.mark = i;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::vector<LogPiece> ReadTracker::PlanNew(const std::string& log, int fd, const FileIdentity& id) {
  Beside beside{DirectoryOf(FollowLinks(log)), std::nullopt};
  std::vector<LogPiece> pieces;
  std::vector<LogMark> emptied;  // marks of this file that it no longer holds
  // Earlier files of this name: moved aside by a rotation, perhaps written to since.
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    if (dropped_[i] || state_.marks[i].log != log) continue;
    const LogMark& mark = state_.marks[i];
    if (!IdentifiesNothing(mark) && mark.file == id) {
      if (HoldsCounted(fd, mark)) continue;  // the same file: resumed below
      emptied.push_back(mark);
      dropped_[i] = true;
      continue;
    }
    LogPiece piece = IdentifiesNothing(mark) ? LogPiece{} : MovedAside(beside, mark);
    if (!piece.fd_valid()) {
      dropped_[i] = true;  // gone (compressed, removed) or no longer what was counted
      continue;
    }
    piece.mark = i;
    pieces.push_back(std::move(piece));
  }
  // Emptied or rewritten. A copy made before it was emptied holds what was counted and
  // what came after it.
  for (const LogMark& counted : emptied) {
    LogPiece copy = CopyOf(beside, counted, id);
    if (!copy.fd_valid()) continue;
    LogMark copied = counted;
    copied.file = copy.identity;
    state_.marks.push_back(std::move(copied));
    dropped_.push_back(false);
    copy.mark = state_.marks.size() - 1;
    pieces.push_back(std::move(copy));
  }
  LogPiece own;
  own.fd = fd;
  own.name = log;
  own.recorded = true;
  own.mark = MarkFor(log, id, fd);
  LogMark& mark = state_.marks[own.mark];
  if (mark.offset == 0) StartAfterCounted(fd, &mark);
  ResumePoint(fd, mark, &own);
  pieces.push_back(std::move(own));
  return pieces;
}

void ReadTracker::StartAfterCounted(int fd, LogMark* fresh) const {
  const LogMark* best = nullptr;
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    const LogMark& other = state_.marks[i];
    if (!Live(i) || &other == fresh || (best != nullptr && other.offset <= best->offset)) continue;
    if (HoldsCounted(fd, other)) best = &other;
  }
  if (best == nullptr) return;
  fresh->offset = best->offset;
  fresh->fingerprint = best->fingerprint;
  fresh->mid_line = best->mid_line;
}

std::vector<LogPiece> ReadTracker::PlanGzip(const std::string& log, const std::string& path,
                                            int fd, const FileIdentity& id) {
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    if (Live(i)) offsets.push_back(state_.marks[i].offset);
  }
  std::sort(offsets.begin(), offsets.end());
  const TextPrints prints = SurveyGzipText(fd, path, offsets);
  // The most of its text that a mark counted: that is passed over.
  uint64_t counted = 0;
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    const LogMark& mark = state_.marks[i];
    if (!Live(i) || mark.offset <= counted) continue;
    if (std::find(prints.at.begin(), prints.at.end(), std::make_pair(mark.offset, mark.fingerprint)) !=
        prints.at.end()) {
      counted = mark.offset;
    }
  }
  WholeTextMark(log, id, prints.size, prints.at_end);
  std::vector<LogPiece> pieces;
  if (counted >= prints.size) return pieces;  // counted whole: skipped
  LogPiece piece;
  piece.fd = fd;
  piece.name = path;
  piece.begin = counted;
  pieces.push_back(std::move(piece));  // its mark is already where its reading ends
  return pieces;
}

size_t ReadTracker::WholeTextMark(const std::string& log, const FileIdentity& id, uint64_t size,
                                  uint64_t fingerprint) {
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    if (state_.marks[i].file == id) dropped_[i] = true;
  }
  LogMark whole;
  whole.log = log;
  whole.file = id;
  whole.offset = size;
  whole.fingerprint = fingerprint;
  state_.marks.push_back(std::move(whole));
  dropped_.push_back(false);
  return state_.marks.size() - 1;
}

void ReadTracker::CountedText(const LogPiece& piece, const TextEnds& ends) {
  if (!piece.whole_text) return;
  LogMark& mark = state_.marks[piece.mark];
  mark.offset = ends.size();
  mark.fingerprint = PrintOf(ends.head(), ends.tail(), ends.size());
}

LogPiece ReadTracker::MovedAside(Beside& beside, const LogMark& mark) {
  LogPiece piece;
  for (const DirEntry& entry : beside.files()) {
    if (!(IdentityOf(entry.st) == mark.file)) continue;
    piece.own_fd = OpenIfStill(beside.dir, entry.name, mark.file);
    piece.name = beside.dir + "/" + entry.name;
    break;
  }
  if (!piece.own_fd.valid() || !HoldsCounted(piece.own_fd.get(), mark)) return LogPiece{};
  piece.fd = piece.own_fd.get();
  piece.recorded = true;
  piece.identity = mark.file;
  ResumePoint(piece.fd, mark, &piece);
  return piece;
}

bool ReadTracker::CountedElsewhere(int fd, const FileIdentity& file) const {
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    if (Live(i) && state_.marks[i].file == file && HoldsCounted(fd, state_.marks[i])) return true;
  }
  return false;
}

LogPiece ReadTracker::CopyOf(Beside& beside, const LogMark& mark, const FileIdentity& id) {
  if (IdentifiesNothing(mark)) return LogPiece{};  // nothing to know a copy by
  for (const DirEntry& entry : beside.files()) {
    const FileIdentity other = IdentityOf(entry.st);
    if (other == id || static_cast<uint64_t>(entry.st.st_size) < mark.offset) continue;
    LogPiece copy;
    copy.own_fd = OpenIfStill(beside.dir, entry.name, other);
    if (!copy.own_fd.valid() || !HoldsCounted(copy.own_fd.get(), mark)) continue;
    // A file that a mark of its own names, with the bytes it counted, is some other log or
    // an earlier one of this; a mark whose inode now holds other bytes names a new file.
    if (CountedElsewhere(copy.own_fd.get(), other)) continue;
    copy.fd = copy.own_fd.get();
    copy.name = beside.dir + "/" + entry.name;
    copy.recorded = true;
    copy.identity = other;
    ResumePoint(copy.fd, mark, &copy);
    return copy;
  }
  return LogPiece{};
}

void ReadTracker::Counted(const LogPiece& piece, uint64_t end, bool mid_line) {
  if (!piece.recorded) return;
  LogMark& mark = state_.marks[piece.mark];
  mark.offset = end;
  mark.mid_line = mid_line || (end == piece.begin && piece.begins_mid_line);
  // A file emptied while it was read no longer holds what was counted; no fingerprint
  // then matches it, so it is read whole next time.
  if (!LogFingerprint(piece.fd, end, &mark.fingerprint)) mark.fingerprint = 0;
}

ReadState ReadTracker::Result() const {
  ReadState result;
  result.stats = state_.stats;
  result.open = state_.open;
  for (size_t i = 0; i < state_.marks.size(); ++i) {
    if (!dropped_[i]) result.marks.push_back(state_.marks[i]);
  }
  return result;
}

}  // namespace kavrint
