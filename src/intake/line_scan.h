// The per-line work of the log scan: which lines hold a tag, the time stamps of the
// "BINK begin," and "BINK end," lines and the session line of each summary line.
#ifndef KAVRINT_INTAKE_LINE_SCAN_H_
#define KAVRINT_INTAKE_LINE_SCAN_H_

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_search.h"
#include "intake/binkd_log.h"
#include "intake/fast_session.h"
#include "intake/session_facts.h"
#include "intake/session_groups.h"

namespace kavrint {

// What one log line holds for the scan: each of the three tags counts when it begins at
// column 19 or later (letter case significant).
struct LineTags {
  bool begin = false;    // "BINK begin,"
  bool end = false;      // "BINK end,"
  bool seconds = false;  // "Seconds:"
};
LineTags FindTags(std::string_view line);

// What one stretch of a log gave the scan. Stretches are read apart (some at the same
// time) and taken into the run in file order.
struct ScanPart {
  SessionGroups groups;  // its session lines
  int64_t session_count = 0;
  uint64_t lines = 0;
  bool begin_seen = false;
  std::string begin_stamp;  // of its first "BINK begin," line
  bool end_seen = false;
  std::string end_stamp;   // of its last "BINK end," line
  binkd::Stretch binkd;    // its binkd lines: stamps, and their pairing read apart
  bool eof_byte = false;   // a byte 26 ended the log in it
  bool cut_short = false;  // the file ended before the stretch did
  std::exception_ptr error;
  // For the history (CollectFacts): each session's facts and the call lines.
  bool collects_facts = false;
  PartFacts facts;
  void CollectFacts() {
    collects_facts = true;
    binkd.pairing.CollectFacts();
  }
};

// Scans chunks of whole lines into one ScanPart; only lines that may hold a tag reach
// the per-line tests. binkd lines are read beside them, and only as binkd lines.
class LineScan : public binkd::SessionSink {
 public:
  explicit LineScan(ScanPart& part) : part_(part) {}

  // Applies the three tests to every line of `chunk`, and reads its binkd lines.
  // `survey`: LogReader's of the chunk, which tells whether a "[" of a binkd line may
  // stand in it.
  void Chunk(std::string_view chunk, const bytes::ByteSurvey& survey);

  // A binkd session that a done line ended: one more session line. REQUIRES: Flush
  // after the last, where no Chunk follows.
  void Add(const binkd::Session& session) override;
  // Adds the binkd sessions still held to the groups (Chunk does so at its end).
  void Flush();

 private:
  // `data_end`: the end of the bytes that may be read after the line.
  [[gnu::always_inline]] inline void Line(std::string_view line, const LineTags& tags,
                                          const char* data_end);
  // Any summary line, through its text.
  void AnySession(std::string_view line);
  // A counted summary line's facts, for the history.
  void SummaryFacts(std::string_view line, std::string_view node, int64_t seconds);

  // The binkd sessions that the chunk's lines ended, added to the groups at its end.
  struct Packed {
    PackedSession packed;
    int32_t seconds;
  };

  ScanPart& part_;
  uint64_t chunk_base_ = 0;  // the bytes of the chunks before, for the facts' positions
  const char* chunk_ = nullptr;
  std::string text_;  // of the line AnySession takes
  std::vector<Packed> binkd_;
};

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_LINE_SCAN_H_
