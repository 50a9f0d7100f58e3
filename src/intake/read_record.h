// The record of what was read: for each log file, how far the runs in this directory have
// counted it, kept in KVRTSEEN.TXT beside KVRTSTAT.DAT, so that a run with "-NEW" counts
// only what no earlier run counted.
//
// The record and KVRTSTAT.DAT must always agree, also after a run killed at any moment.
// So each state of the record names the statistics it belongs with (their length and a
// hash of their bytes), and a run that changes the statistics first writes the record
// with two states, the old and the new, then renames the new statistics into place, then
// writes the record with the new state alone. The next run takes the state that belongs
// with the KVRTSTAT.DAT it finds.
//
// The file is text, one item a line (lines starting "#" and empty lines are passed over):
//
//   KVRTSEEN 2
//   stats LENGTH HASH                     a state begins: the KVRTSTAT.DAT it belongs
//                                         with, or "stats none" when there was none
//   log DEVICE INODE OFFSET FINGERPRINT FLAG NAME
//                                         one log file of that state
//   open PROCESS DD Mon HH:MM:SS          a binkd session started, not yet done
//   end LINES CHECKSUM                    the last line: the number of lines before it
//                                         and a hash (FNV-1a, 16 hex digits) of their bytes
//
// LENGTH, DEVICE, INODE, OFFSET and PROCESS are decimal, HASH and FINGERPRINT 16 hex
// digits. NAME is the log's name as listed, made absolute; bytes up to blank, "%" and
// DEL are written as "%" and two hex digits. FLAG is "-", or "partial" when OFFSET stands
// inside a line that was counted without its line end (its rest is passed over).
// The stamp is a real date (29 Feb allowed) and time of day. A record
// that fails any of this is damaged. A record of the earlier form ("KVRTSEEN 1", with no
// end line) is still read when every line of it checks.
#ifndef KAVRINT_INTAKE_READ_RECORD_H_
#define KAVRINT_INTAKE_READ_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrint {

inline constexpr char kReadRecordFileName[] = "KVRTSEEN.TXT";

// A file as the system knows it, whatever its name.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// How far one log file was counted.
struct LogMark {
  std::string log;           // the name it was listed by, absolute
  FileIdentity file;         // the file read under that name
  uint64_t offset = 0;       // bytes counted from its start: the end of the last whole line
  uint64_t fingerprint = 0;  // of the bytes before `offset` (see LogFingerprint)
  bool mid_line = false;     // `offset` stands inside a line counted without its line end
  bool operator==(const LogMark&) const = default;
};

// A binkd session whose start line was counted and whose done line was not yet read.
struct OpenSession {
  uint64_t process = 0;
  std::string stamp;  // the start line's time stamp, "DD Mon HH:MM:SS"
  bool operator==(const OpenSession&) const = default;
};

// Which statistics file a state belongs with.
struct StatsStamp {
  bool exists = false;  // false: there was no KVRTSTAT.DAT
  uint64_t length = 0;
  uint64_t hash = 0;
  bool operator==(const StatsStamp&) const = default;
};

// The stamp of a statistics file of these bytes, or of no file.
StatsStamp StampOfStats(std::optional<std::string_view> bytes);
// The stamp of the file open at `fd`, read from its start to its end a piece at a time
// (no copy of the whole file is held), or of no file when `fd` is below 0. Throws
// FatalError ("cannot read file <shown_name>: ...") when it cannot be read.
StatsStamp StampOfStatsFile(int fd, std::string_view shown_name);

// What was counted, for one state of KVRTSTAT.DAT.
struct ReadState {
  StatsStamp stats;
  std::vector<LogMark> marks;  // in the order they were first recorded
  std::vector<OpenSession> open;
  bool operator==(const ReadState&) const = default;
};

struct ReadRecord {
  std::vector<ReadState> states;  // oldest first
};

// The file's text: its head (the first line and the comments), then each state's lines,
// then the end line. A state's open sessions whose stamps are no real date and time are
// left out (they could never be paired).
std::string EncodeReadRecord(const ReadRecord& record);
std::string EncodeReadRecordHead();
std::string EncodeReadState(const ReadState& state);
// `text` (a head and states) with its end line added.
std::string SealReadRecord(std::string text);

// Reads the file's text. False when it is not such a text; `*error` then says where and
// why ("line 3: a log line needs seven fields").
bool DecodeReadRecord(std::string_view text, ReadRecord* record, std::string* error);

// The state that belongs with statistics of `stats`: the newest one stamped with it;
// when none is, the newest of all (the statistics were changed by hand); an empty state
// for an empty record.
ReadState ChooseState(ReadRecord record, const StatsStamp& stats);
// Whether ChooseState's answer for `record` depends on the stamp: only when the record
// holds more than one state (a record of one gives it whatever the statistics).
inline bool ChoiceNeedsStamp(const ReadRecord& record) { return record.states.size() > 1; }

// The record of the current directory; empty when there is none. Throws FatalError when
// it cannot be read, or is damaged ("damaged file KVRTSEEN.TXT: line 3: ...").
ReadRecord LoadReadRecord();

// A 64-bit hash of `bytes` (FNV-1a) continuing from `hash`.
uint64_t HashBytes(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ull);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_READ_RECORD_H_
