// What the history (KVRTHIST.DB) keeps of each session and of each call that never made
// one, as the scan finds them, and the readers of binkd's texts that give them.
//
//   done (to 2:5020/52@fidonet, OK, S/R: 1/0 (1234/0 bytes))   out, ok, 1 file and 1234
//                                                                bytes sent, none received
//   call to 2:5020/31@fidonet                                   a call begins
//   connection to 2:5020/31@fidonet failed: Connection timed out
//   unable to connect: Connection refused                       the call of that process
//                                                                failed (older binkd)
//
// A stamp has no year in the log: the scan gives each fact its stamp and the position it
// was found at, and AssignYears gives the years once a log is read.
#ifndef KAVRINT_INTAKE_SESSION_FACTS_H_
#define KAVRINT_INTAKE_SESSION_FACTS_H_

#include <cstdint>
#include <ctime>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "intake/binkd_log.h"
#include "intake/done_facts.h"

namespace kavrint {

// A session for the history: its node as the session line has it (cut to 15 characters,
// the excluded nodes left out before), the stamp of its last line (the done line; the
// "Seconds:" line), its seconds and what its done line says.
struct SessionFact {
  binkd::Node node;
  binkd::Stamp end;
  uint16_t year = 0;  // AssignYears
  int32_t seconds = 0;
  DoneFacts done;
};

// A call that never made a session: the node called and when it failed.
struct FailedCall {
  binkd::Node node;
  binkd::Stamp at;
  uint16_t year = 0;  // AssignYears
};

enum class CallText { kOther, kCall, kConnectFailed, kUnableToConnect };
// kCall for "call to ADDR", kConnectFailed for "connection to ADDR failed...",
// kUnableToConnect for "unable to connect..."; `*address` is the ADDR where there is one.
CallText KindOfCallText(std::string_view text, std::string_view* address);

// The node a called address gives, as a done line's would (cut at "@", then to 15
// characters); false for "?" and the excluded nodes.
bool CallNode(std::string_view address, binkd::Node* node);

// A binkd line of a call: "call to ADDR" or one of its failures, and where it stands.
struct CallEvent {
  uint64_t process = 0;
  uint64_t position = 0;
  binkd::Stamp at;
  CallText kind = CallText::kOther;
  binkd::Node node;     // of "call to"
  bool counts = false;  // "call to" a known node (CallNode)
};

// The call lines of `chunk` (whole lines), in file order; positions from `base`.
void FindCallLines(std::string_view chunk, uint64_t base, std::vector<CallEvent>* calls);

// The calls of binkd lines read in file order: a "call to" opens the call of its process
// (replacing one still open), and a failure of that process ends it as a failed call.
// A call that made a session stays open until its process calls again.
class CallPairing {
 public:
  // True when `line` is a failure that ends an open call; `*failed` is then that call.
  bool Read(const CallEvent& line, FailedCall* failed);

 private:
  std::unordered_map<uint64_t, CallEvent> open_;
};

// One session as the history keeps it until the run's rows are added up: its node, its
// day of a year given later, what its done line says and when it ended.
struct DayFact {
  binkd::Node node;
  uint8_t month = 0;
  uint8_t day = 0;
  int32_t second_of_day = 0;
  int32_t seconds = 0;
  DoneFacts done;
};

// The sessions of a stretch of a log whose stamps never go back a month (so all of one
// year), in the order they are found. A stamp whose month is earlier than the one before
// it begins a new segment: a new year. Segments that follow one another without a step
// back belong to the same year. They are added up per day once the run's logs are read:
// a long log has a row for nearly every session, so adding them up here would cost a
// lookup a session and save little.
struct FactSegment {
  uint8_t first_month = 0;
  uint8_t last_month = 0;
  uint64_t position = 0;  // of its first session, within the log (ascending)
  uint16_t year = 0;      // AssignYears
  bool dated = false;     // its year was known before (AssignYears passes it over)
  std::vector<DayFact> facts;
};

// Adds sessions in file order into segments.
class SegmentBuilder {
 public:
  void Add(const SessionFact& session, uint64_t position);
  // A session whose year is known (session.year), in a segment of its own.
  void AddDated(const SessionFact& session);
  // Takes in `later`, the segments of what follows, their positions after `position_base`.
  void Append(std::vector<FactSegment>&& later, uint64_t position_base);
  std::vector<FactSegment>& segments() { return segments_; }
  const std::vector<FactSegment>& segments() const { return segments_; }

 private:
  std::vector<FactSegment> segments_;
};

// What one stretch of a log gave the history, positions counted within the stretch.
struct PartFacts {
  SegmentBuilder sessions;
  std::vector<CallEvent> calls;
};

// The facts of one log file, in the order their lines stand in it.
struct LogFacts {
  SegmentBuilder sessions;
  std::vector<FailedCall> failed_calls;
  std::vector<uint64_t> call_order;  // each failed call's position in the log
};

// Takes the facts of each log file as the scan finishes it, their years assigned.
class FactsSink {
 public:
  virtual ~FactsSink() = default;
  virtual void Take(LogFacts&& facts) = 0;
};

// The years of a log's segments and failed calls, as binkd's clock gives them
// (binkd_clock.h): the last stamp belongs to the year of `reference` (the log's
// modification time, or now for a stream), or the year before when its month lies after
// that time's month; each earlier stamp to the year of the stamp after it, or the year
// before when its month is later than that one's.
void AssignYears(time_t reference, LogFacts* facts);

// The session end as "YYYY-MM-DD HH:MM:SS"; false when the stamp is no real date and
// time of its year.
bool MomentText(int year, const binkd::Stamp& stamp, char (*text)[20]);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_SESSION_FACTS_H_
