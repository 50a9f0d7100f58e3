// binkd's text log: its lines, the sessions they hold, and the pairing of each session's
// start line with its done line by process number.
//
// A binkd line is one status character ("!", "?", "+", "-" or blank), a blank, the time
// stamp "DD Mon HH:MM:SS", a blank, the process number in brackets, a blank and the text:
//
//   + 24 Dec 03:00:01 [4711] outgoing session with f52.n5020.z2.example.net:24554 [...]
//   + 24 Dec 03:00:06 [4711] done (to 2:5020/52@fidonet, OK, S/R: 1/0 (1234/0 bytes))
//
// A session runs from a line whose text begins "outgoing session with ", "incoming
// session with " or (binkd 0.9) "session with " to the next line of the same process
// whose text begins "done (". Its seconds are the difference of the two stamps as moments
// of local time (binkd_clock.h), its node the done line's address.
#ifndef KAVRINT_INTAKE_BINKD_LOG_H_
#define KAVRINT_INTAKE_BINKD_LOG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "intake/binkd_clock.h"
#include "intake/done_facts.h"

namespace kavrint::binkd {

// A time stamp "DD Mon HH:MM:SS" read as numbers. The line's digits are taken as they
// stand; `bad_time` tells a time of day that is none (25:61:00).
struct Stamp {
  uint8_t month = 0;          // 1 to 12
  uint8_t day = 0;            // 0 to 99
  bool bad_time = false;      // hours past 23, minutes or seconds past 59
  int32_t second_of_day = 0;  // hours * 3600 + minutes * 60 + seconds
};

// The width of the time stamp and where it stands (0-based column 2, the columns 3 to 17
// that a BinkleyTerm line's stamp also takes).
inline constexpr size_t kStampColumn = 2;
inline constexpr size_t kStampLength = 15;
// Where the "[" of the process number stands (0-based).
inline constexpr size_t kBracketColumn = 18;

struct Line {
  std::string_view stamp;  // "DD Mon HH:MM:SS"
  Stamp time;
  uint64_t process = 0;   // the number in brackets
  std::string_view text;  // after "] ", possibly empty
};

// True when `line` (without its line end) has binkd's form; then `*out` holds its parts,
// which view `line`. The process number is 1 to 10 digits.
bool ParseLine(std::string_view line, Line* out);
inline bool IsBinkdLine(std::string_view line) {
  Line parts;
  return ParseLine(line, &parts);
}

// A stamp as the text "DD Mon HH:MM:SS" (hours past 99 where the minutes or seconds of
// the line were), and back; the text gives the same stamp. False when `text` is not such.
std::string StampText(const Stamp& stamp);
bool ParseStampText(std::string_view text, Stamp* stamp);

// The seconds from `start` to `done`: the days between the two dates (done on or after
// start within one year, so a session across New Year counts its true length; February
// has 29 days only when one of the stamps is 29 Feb) times 86400, plus the difference of
// the times of day. Negative only when both dates are the same and the done time is
// earlier.
int32_t SecondsBetween(const Stamp& start, const Stamp& done);

enum class TextKind { kOther, kStart, kDone };
// kStart for "outgoing session with ...", "incoming session with ..." and binkd 0.9's
// "session with ...", kDone for "done (...".
TextKind KindOf(std::string_view text);

// A node text of a session line: at most 15 characters.
struct Node {
  char bytes[16] = {};  // the text, zeros after it
  uint8_t length = 0;
  std::string_view text() const { return {bytes, length}; }
};

// The node that a done line's text names. ADDR is what follows "done (to ", "done (from "
// or "done (" up to the first comma; it is cut before its first "@", and the node is its
// first 15 characters. False (nothing is counted) when that address is "?" (no known
// node), when there is no comma (no address was written), or for the excluded nodes "0/0",
// "1:0/0" and "BBS". REQUIRES: KindOf(text) == TextKind::kDone.
bool DoneNode(std::string_view text, Node* node);

// One counted session. Its done line's stamp and place, and what it says, only from a
// pairing that collects facts (for the history).
struct Session {
  Node node;
  int32_t seconds = 0;
  Stamp done;
  uint64_t position = 0;  // of its done line, as the stretch counts (Stretch::base)
  DoneFacts facts;
  uint16_t year = 0;  // of its done stamp, where the pairing knew it (FinishLog)
};

// Process numbers, as a set: a bit each below 2^22 (the largest pid_max of Linux), a hash
// set above.
class ProcessSet {
 public:
  // Adds `process`; true when it was not in the set before.
  bool Insert(uint64_t process);
  bool Contains(uint64_t process) const;
  void InsertAll(const ProcessSet& other);

 private:
  static constexpr uint64_t kDense = uint64_t{1} << 22;
  std::vector<uint64_t> words_;  // grown to the largest process number seen
  std::unordered_set<uint64_t> sparse_;
};

// The open session starts by process number: an open-addressing table, since a start
// and a done line of every session look it up.
class OpenStarts {
 public:
  size_t size() const { return size_; }
  // Sets the start of `process`, replacing any.
  void Set(uint64_t process, const Stamp& start);
  // Removes the start of `process` into `*start`; false when it has none.
  bool Take(uint64_t process, Stamp* start);
  // Room for `count` starts in all without growing.
  void Reserve(size_t count);
  // Calls f(process, start) for each.
  template <typename F>
  void ForEach(F f) const {
    for (const Slot& slot : slots_) {
      if (slot.key != 0) f(slot.key - 1, slot.start);
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;  // the process number + 1; 0 for a free slot
    Stamp start;
  };
  size_t Home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> shift_);
  }
  void Grow();
  std::vector<Slot> slots_;  // a power of two of them, at most half used
  unsigned shift_ = 64;      // 64 - log2 of their number
  size_t size_ = 0;
};

// The pairing state of binkd lines read in file order: for each process number, the open
// session start if there is one. A start of a process that is still open replaces the
// open one; a done with no open start, and a start that never gets its done, count
// nothing.
//
// A pairing made `kApart` reads a stretch of lines without knowing what came before. Only
// a process's first line in the stretch can meet that past: a done line there may end a
// session begun before, and a start replaces any. So it keeps such done lines, and which
// processes it saw, and Append takes it in after the pairing of the lines before it. The
// sessions found then are those of a single pairing reading all the lines in order.
class Pairing {
 public:
  enum Past { kKnown, kApart };
  Pairing() = default;
  explicit Pairing(Past past) : apart_(past == kApart) {}
  // Reads each done line's facts into its session (ParseDoneFacts), for the history.
  void CollectFacts() { facts_ = true; }

  // Reads one binkd line. True when it is a done line that ends an open session whose
  // node counts; `*session` is then that session.
  bool Read(const Line& line, Session* session);
  // The same for a line known to be a start line, or a done line with its text.
  void Start(uint64_t process, const Stamp& start);
  bool Done(uint64_t process, const Stamp& done, std::string_view text, Session* session,
            uint64_t position = 0);

  // Takes in `later`, which read the lines that follow the ones this one read. Appends
  // to `sessions`, in file order, the sessions that `later`'s first done lines of a
  // process end.
  void Append(Pairing&& later, std::vector<Session>* sessions);

  // Processes with an open session start.
  size_t open_count() const { return open_.size(); }

  // Reads the month of the last binkd line of a stretch, of any kind: the last one of a
  // log gives its year. The years of the start and done lines are counted back from it
  // over the months of the start and done lines alone, so they do not depend on where a
  // log was cut into stretches (other lines are passed over unread).
  void SeeLastLine(uint8_t month) { last_month_ = month; }
  // The sessions whose seconds wait for the years of their stamps (QuickSeconds could not
  // tell them), ended in the log whose last stamp was read last, written at `reference`
  // (its modification time, or now): appended to `sessions` with their seconds.
  void FinishLog(time_t reference, std::vector<Session>* sessions);
  size_t pending_count() const { return pending_.size(); }

  // Opens a session of `process` started at `start`, as its start line would: one whose
  // start line an earlier run read. Calls f(process, start) for each open session start.
  void Open(uint64_t process, const Stamp& start) { open_.Set(process, start); }
  template <typename F>
  void ForEachOpen(F f) const {
    open_.ForEach(f);
  }

 private:
  // A process's first line in a stretch read apart, a done line; `wraps`: of the months
  // read before it.
  struct LooseDone {
    uint64_t process;
    Stamp done;
    bool counts;
    Node node;
    uint32_t wraps;
    uint64_t position;
    DoneFacts facts;
  };
  // A session whose seconds wait for the years of its stamps.
  struct Pending {
    Node node;
    Stamp start;
    Stamp done;
    uint32_t wraps;  // of the months read before its done line
    uint64_t position;
    DoneFacts facts;
  };
  // The done line `line`, `line.wraps` month wraps into the reading: a session when it
  // was open and counts (or a pending one).
  bool End(const LooseDone& line, Session* session);

  bool apart_ = false;
  bool facts_ = false;
  MonthChain months_;              // of the start and done lines read
  uint8_t last_month_ = 0;         // of the last binkd line read; 0 while none was
  std::vector<Pending> pending_;
  OpenStarts open_;
  ProcessSet seen_;                     // apart: every process read
  std::vector<LooseDone> loose_dones_;  // apart
};

// What one stretch of a log's binkd lines gave: the stamps of its first and last binkd
// lines, and the pairing of the lines, read apart.
struct Stretch {
  char first_stamp[kStampLength] = {};
  char last_stamp[kStampLength] = {};
  bool seen = false;  // a binkd line was read; the stamps are set
  Pairing pairing{Pairing::kApart};
  uint64_t base = 0;  // added to a done line's place in the chunk for Session::position
  std::vector<size_t> candidates;  // scratch of ScanChunk
};

// Takes the sessions that the scan of a chunk finds, one at a time as it finds them.
class SessionSink {
 public:
  virtual ~SessionSink() = default;
  virtual void Add(const Session& session) = 0;
};

// Reads every binkd line of `chunk` (whole lines) into `stretch` and hands the sessions
// it ends to `sink`, in file order (those that wait for their years stay in the pairing). Lines of
// any other form are passed over.
void ScanChunk(std::string_view chunk, Stretch* stretch, SessionSink& sink);
// The same, appending the sessions to `sessions`.
void ScanChunk(std::string_view chunk, Stretch* stretch, std::vector<Session>* sessions);

}  // namespace kavrint::binkd

#endif  // KAVRINT_INTAKE_BINKD_LOG_H_
