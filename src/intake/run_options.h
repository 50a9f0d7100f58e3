// The switches of a processing run and the list of logs it reads.
#ifndef KAVRINT_INTAKE_RUN_OPTIONS_H_
#define KAVRINT_INTAKE_RUN_OPTIONS_H_

#include <array>
#include <string>
#include <string_view>

namespace kavrint {

// The command tail: the arguments joined with single blanks, leading blanks removed, cut
// before a carriage return. `text` has a to z upper-cased and is what every switch test
// searches; `typed` holds the same characters in the case they were typed, at the same
// positions, for opening log files on a case-sensitive file system.
struct CommandTail {
  std::string text;
  std::string typed;
};

struct RunOptions {
  bool ShowLogPeriod = true;   // cleared by -XT
  bool PlainBoxChars = false;  // set by -NHA
  bool KeepWorkFiles = false;  // set by -KTF
  bool WriteHtmlPage = false;  // set by -HTM: KVRTRPT.HTM beside KVRTRPT.TXT
  bool CountOnlyNew = false;   // set by -NEW: each log read from where the last run stopped
  bool WriteHistory = false;   // set by -HIST: the sessions added to KVRTHIST.DB
};

constexpr int kLogListSize = 15;  // entries 0 to 14; 0 to 13 can be filled
constexpr int kMaxLogs = 14;

struct LogList {
  // As shown on the screen and in the report: upper-cased, " (Not Found)" appended to
  // a log that was missing when its turn came.
  std::array<std::string, kLogListSize> entries;
  // The same names as typed, for opening the files.
  std::array<std::string, kLogListSize> paths;
  int LastLogIndex = 0;
};

// The next item of a delimited list. `position` is 1-based and is moved past the
// delimiter that ended the item (to list.size() + 1 when the item ran to the end).
// A position beyond the end gives the empty text.
std::string NextListItem(int& position, std::string_view list, std::string_view delimiters);

// The highest index from `count` down to 1 whose entry is not empty, 0 when none is.
// Entry 0 is never looked at.
int LastNonEmptyIndex(const std::array<std::string, kLogListSize>& entries, int count);

// Fills `logs` from the "LOG=" list of `tail`, which must contain "LOG=". The list is
// the text after the first "LOG=" up to the first blank.
void ParseLogList(const CommandTail& tail, LogList& logs);

// Reads -XT, -NHA, -KTF, -HTM, -NEW and -HIST (substrings anywhere in the tail) into `options`.
void ReadRunSwitches(const CommandTail& tail, RunOptions& options);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_RUN_OPTIONS_H_
