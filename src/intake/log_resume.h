// Where a run reads each log, and what it records of how far it read.
//
// With "-NEW" a log that is the same file as before (same device and inode, at least as
// long as what was counted, the same fingerprint of the bytes before that point) is read
// from where the last run stopped; any other file is read whole. When the listed name has
// become another file (logrotate moved the old one aside), the old file is looked for in
// the same directory by its identity and its unread rest is read first. When the file
// itself was emptied after a copy was made (logrotate's copytruncate), the copy is found
// by its bytes and its unread rest is read first.
#ifndef KAVRINT_INTAKE_LOG_RESUME_H_
#define KAVRINT_INTAKE_LOG_RESUME_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "intake/log_source.h"
#include "intake/read_record.h"

namespace kavrint {

FileIdentity IdentityOf(const struct stat& st);

// The fingerprint of the bytes of `fd` before `offset`: a hash of its first
// min(offset, 4096) bytes, the last min(offset, 4096) bytes before `offset`, and `offset`
// itself. False when the file holds fewer than `offset` bytes or cannot be read.
bool LogFingerprint(int fd, uint64_t offset, uint64_t* fingerprint);

// One file to read for a listed log, from `begin` to its end.
struct LogPiece {
  int fd = -1;                   // the listed log's descriptor, or own_fd's
  UniqueFd own_fd;               // a rotated file or copy found beside the log
  std::string name;              // its path, for messages
  uint64_t begin = 0;            // where reading starts: a line start, or the end of the data
  bool begins_mid_line = false;  // the line at `begin` was counted in part already
  bool recorded = false;         // what is read of it goes into the record
  bool whole_text = false;       // a compressed log read whole: CountedText records it
  size_t mark = 0;               // which mark it moves on (when recorded)
  FileIdentity identity;         // of own_fd's file
  bool fd_valid() const { return fd >= 0; }
};

struct Beside;

// Plans the reading of one run's logs and keeps the state of what has been counted.
class ReadTracker {
 public:
  // `state`: what earlier runs counted (ChooseState); `only_new`: the run has "-NEW".
  ReadTracker(ReadState state, bool only_new);

  bool only_new() const { return only_new_; }

  // The pieces to read, in order, for the listed log `path` (as typed, relative to the
  // current directory), open as `fd`. With "-NEW": the unread rest of each earlier file
  // of that name found beside it (oldest first), then `fd` from where the last run
  // stopped, or from its start when it is not the same file as then. Without: `fd` from
  // its start. A log that is not a regular file is read whole and not recorded. A
  // gzip-compressed log is read after the text that a mark counted of it (with "-NEW";
  // none when counted whole), else whole, recorded as read (whole_text); its piece's
  // `begin` is then an offset in its text. Throws FatalError when `fd` cannot be examined.
  std::vector<LogPiece> Plan(const std::string& path, int fd);

  // With "-NEW", for a listed log that does not exist: the unread rest of each earlier
  // file of that name found beside it (logrotate's nocreate moved it aside and no new one
  // was made yet). Empty when there is none, or without "-NEW".
  std::vector<LogPiece> PlanGone(const std::string& path);

  // Records that `piece` was counted up to the file offset `end` (LogReader::end_offset),
  // `mid_line` when that is inside a line without line end. Throws FatalError when the
  // piece's bytes before `end` cannot be read back.
  void Counted(const LogPiece& piece, uint64_t end, bool mid_line);

  // Records the compressed log of `piece` (whole_text) as counted whole: its text as
  // `ends` took it while it was read.
  void CountedText(const LogPiece& piece, const TextEnds& ends);
  static constexpr size_t kTextSpan = 4096;  // the bytes of each end a fingerprint takes

  // The binkd sessions whose start line an earlier run counted and whose done line it did
  // not read yet; after the scan, those of this run.
  const std::vector<OpenSession>& open_sessions() const { return state_.open; }
  void set_open_sessions(std::vector<OpenSession> open) { state_.open = std::move(open); }

  // The state of what is counted once the run's counting is done: the marks of this run
  // and those of earlier runs that it did not touch; earlier files of a listed log that
  // are no longer found beside it are dropped.
  ReadState Result() const;

 private:
  std::vector<LogPiece> PlanNew(const std::string& log, int fd, const FileIdentity& id);
  // The earlier file that `mark` counted, found beside the log by its identity, from
  // where it was left; none when it is gone or no longer holds what was counted.
  LogPiece MovedAside(Beside& beside, const LogMark& mark);
  // A file beside the log (not `id`, not marked) that holds what `mark` counted.
  LogPiece CopyOf(Beside& beside, const LogMark& mark, const FileIdentity& id);
  // The mark of the file `id` open as `fd`: one that names it and whose bytes it holds,
  // else a new one from its start.
  size_t MarkFor(const std::string& log, const FileIdentity& id, int fd);
  // A compressed log: its text is read after what a mark counted of it, and passed over
  // when a mark counted it whole; its own mark is its whole text.
  std::vector<LogPiece> PlanGzip(const std::string& log, const std::string& path, int fd,
                                 const FileIdentity& id);
  // The mark of the compressed log `id`, in place of any it had: its whole text.
  size_t WholeTextMark(const std::string& log, const FileIdentity& id, uint64_t size,
                       uint64_t fingerprint);
  // A new file whose first bytes are those that a recorded mark counted (copytruncate's
  // copy listed beside its log) is read after them: `fresh` takes on the longest such.
  void StartAfterCounted(int fd, LogMark* fresh) const;
  // Whether a mark names `file` (open as `fd`) and it still holds what that mark counted.
  bool CountedElsewhere(int fd, const FileIdentity& file) const;
  // A mark that is kept and that identifies a file.
  bool Live(size_t i) const;
  ReadState state_;
  std::vector<bool> dropped_;  // per mark of state_
  bool only_new_;
};

// The absolute form of a log name as typed: made absolute from the current directory and
// with "." and ".." components and doubled slashes taken out by their text.
std::string AbsoluteLogName(const std::string& path);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LOG_RESUME_H_
