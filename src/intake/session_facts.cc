/*
 * Turns binkd log texts into facts for the history and gives them their years. CallPairing can
 * match a failure with its process's open call only when events come in file order, as
 * FindCallLines delivers them from a chunk. SegmentBuilder starts a new segment where the month
 * steps back, and AssignYears, run once a log's segments and failed calls are all in, dates them
 * from the end of the log backwards.
 */
#include "intake/session_facts.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "intake/binkd_clock.h"

namespace kavrint {
namespace {

constexpr std::string_view kDone = "done (";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at the front of `*text`, taken off; false when there are none.
bool TakeNumber(std::string_view* text, uint64_t* value) {
  // At most 19 digits are taken, so `v` cannot overflow: 9999999999999999999 is below 2^64.
  size_t i = 0;
  uint64_t v = 0;
  while (i < text->size() && IsDigit((*text)[i]) && i < 19) {
    v = v * 10 + static_cast<uint64_t>((*text)[i++] - '0');
  }
  if (i == 0) return false;
  *value = v;
  text->remove_prefix(i);
  return true;
}

bool TakePrefix(std::string_view* text, std::string_view prefix) {
  if (!text->starts_with(prefix)) return false;
  text->remove_prefix(prefix.size());
  return true;
}

// "f/f (b/b bytes)" at the front of `text`.
void ReadTransfer(std::string_view text, DoneFacts* facts) {
  // Read into locals first, so that a text that breaks off midway leaves all four counts of
  // `facts` as they were.
  uint64_t fs = 0, fr = 0, bs = 0, br = 0;
  if (!TakeNumber(&text, &fs) || !TakePrefix(&text, "/") || !TakeNumber(&text, &fr) ||
      !TakePrefix(&text, " (") || !TakeNumber(&text, &bs) || !TakePrefix(&text, "/") ||
      !TakeNumber(&text, &br)) {
    return;
  }
  facts->files_sent = fs;
  facts->files_received = fr;
  facts->bytes_sent = bs;
  facts->bytes_received = br;
}

}  // namespace

DoneFacts ParseDoneFacts(std::string_view text) {
  DoneFacts facts;
  // The front is dropped by length, not compared: the caller must pass a text that begins with
  // "done (".
  text.remove_prefix(std::min(text.size(), kDone.size()));
  if (TakePrefix(&text, "to ")) {
    facts.direction = Direction::kOut;
  } else if (TakePrefix(&text, "from ")) {
    facts.direction = Direction::kIn;
  }
  // In "2:5020/52@fidonet, OK, S/R: 1/0 (1234/0 bytes))" the result stands between the first two
  // commas. Without a comma only the direction is known.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return facts;
  text.remove_prefix(comma + 1);
  if (text.starts_with(' ')) text.remove_prefix(1);
  const std::string_view result = text.substr(0, text.find(','));
  if (result == "OK") facts.outcome = Outcome::kOk;
  if (result == "failed") facts.outcome = Outcome::kFailed;
  const size_t transfer = text.find("S/R: ");
  if (transfer != std::string_view::npos) ReadTransfer(text.substr(transfer + 5), &facts);
  return facts;
}

CallText KindOfCallText(std::string_view text, std::string_view* address) {
  if (TakePrefix(&text, "call to ")) {
    *address = text.substr(0, text.find(' '));
    return CallText::kCall;
  }
  if (TakePrefix(&text, "connection to ")) {
    const size_t failed = text.find(" failed");
    if (failed == std::string_view::npos) return CallText::kOther;
    *address = text.substr(0, failed);
    return CallText::kConnectFailed;
  }
  if (text.starts_with("unable to connect")) {
    *address = {};
    return CallText::kUnableToConnect;
  }
  return CallText::kOther;
}

// The domain is cut before the comparisons, so "1:0/0@fidonet" is refused like "1:0/0". A refused
// address leaves `*node` untouched.
bool CallNode(std::string_view address, binkd::Node* node) {
  address = address.substr(0, address.find('@'));
  if (address.empty() || address == "?" || address == "0/0" || address == "1:0/0" ||
      address == "BBS") {
    return false;
  }
  address = address.substr(0, sizeof node->bytes - 1);
  *node = binkd::Node{};
  std::memcpy(node->bytes, address.data(), address.size());
  node->length = static_cast<uint8_t>(address.size());
  return true;
}

void FindCallLines(std::string_view chunk, uint64_t base, std::vector<CallEvent>* calls) {
  static constexpr std::string_view kNeedles[] = {"] call to ", "] connection to ",
                                                  "] unable to connect"};
  // Each needle is searched through the whole chunk in turn, so events come out grouped by needle
  // until the sort below. Entries already in `calls` keep their places.
  const size_t first = calls->size();
  for (std::string_view needle : kNeedles) {
    for (size_t from = 0; from < chunk.size();) {
      const void* hit =
          memmem(chunk.data() + from, chunk.size() - from, needle.data(), needle.size());
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
      from = at + 1;
      size_t start = chunk.find_last_of("\r\n", at);
      start = start == std::string_view::npos ? 0 : start + 1;
      size_t end = chunk.find_first_of("\r\n", at);
      if (end == std::string_view::npos) end = chunk.size();
      // The parsed text must begin right after the "] " of this hit. That rejects a needle quoted
      // inside another message and lets a line in at most once.
      binkd::Line line;
      if (!binkd::ParseLine(chunk.substr(start, end - start), &line) ||
          line.text.data() != chunk.data() + at + 2) {
        continue;
      }
      CallEvent event;
      std::string_view address;
      event.kind = KindOfCallText(line.text, &address);
      if (event.kind == CallText::kOther) continue;
      event.process = line.process;
      event.position = base + start;
      event.at = line.time;
      // A call to an excluded node is kept too: it must replace the call its process had open, or
      // a later failure would be charged to the earlier node.
      if (event.kind == CallText::kCall) event.counts = CallNode(address, &event.node);
      calls->push_back(event);
    }
  }
  std::sort(calls->begin() + static_cast<ptrdiff_t>(first), calls->end(),
            [](const CallEvent& a, const CallEvent& b) { return a.position < b.position; });
}

bool CallPairing::Read(const CallEvent& line, FailedCall* failed) {
  if (line.kind == CallText::kCall) {
    open_[line.process] = line;
    return false;
  }
  // A failure closes the open call even when that call does not count, so a second failure line of
  // the process finds nothing and is not counted again.
  const auto open = open_.find(line.process);
  if (open == open_.end()) return false;
  const CallEvent call = open->second;
  open_.erase(open);
  if (!call.counts) return false;
  *failed = FailedCall{call.node, line.at, 0};
  return true;
}

namespace {

DayFact FactOf(const SessionFact& s) {
  return DayFact{s.node, s.end.month, s.end.day, s.end.second_of_day, s.seconds, s.done};
}

}  // namespace

void SegmentBuilder::Add(const SessionFact& s, uint64_t position) {
  if (s.end.bad_time) return;  // no real time: no day to give it
  // Months 11, 12, 1 give two segments, 11 to 12 and 1 to 1. An equal month stays in the segment.
  if (segments_.empty() || s.end.month < segments_.back().last_month) {
    FactSegment segment;
    segment.first_month = s.end.month;
    segment.position = position;
    segments_.push_back(std::move(segment));
  }
  FactSegment& segment = segments_.back();
  segment.last_month = s.end.month;
  segment.facts.push_back(FactOf(s));
}

void SegmentBuilder::AddDated(const SessionFact& s) {
  if (s.end.bad_time) return;  // no real time: no day to give it
  FactSegment segment;
  segment.first_month = segment.last_month = s.end.month;
  segment.position = ~uint64_t{0};
  segment.year = s.year;
  segment.dated = true;
  segment.facts.push_back(FactOf(s));
  segments_.push_back(std::move(segment));
}

void SegmentBuilder::Append(std::vector<FactSegment>&& later, uint64_t position_base) {
  // Kept apart (their rows are added up once, by the history): merged here, the rows of
  // every stretch would be added on the scan's thread.
  for (FactSegment& segment : later) {
    // Positions within the stretch become positions in the log, the scale that `call_order` uses.
    segment.position += position_base;
    segments_.push_back(std::move(segment));
  }
  later.clear();
}

void AssignYears(time_t reference, LogFacts* facts) {
  std::vector<FactSegment>& segments = facts->sessions.segments();
  // From the last segment back, each in the year before the next one's when it steps
  // back a month (binkd's clock: LastStampYear, YearBefore).
  const FactSegment* next = nullptr;
  // With a reference in March 2024, segments 11 to 12 and 1 to 3 are taken last first: month 3
  // gives 2024, then 12 lies after 1 and gives 2023. Dated segments never become `next`.
  for (size_t k = segments.size(); k-- > 0;) {
    FactSegment& segment = segments[k];
    if (segment.dated) continue;
    const int year = next == nullptr
                         ? binkd::LastStampYear(segment.last_month, reference)
                         : binkd::YearBefore(segment.last_month, next->first_month, next->year);
    segment.year = static_cast<uint16_t>(std::clamp(year, 0, 9999));
    next = &segment;
  }
  for (size_t i = 0; i < facts->failed_calls.size(); ++i) {
    const uint64_t position = facts->call_order[i];
    // Finds the first undated segment that begins after the call; its first month and its year,
    // set by the loop above, decide the call's year. With none, `reference` decides.
    size_t after = 0;
    while (after < segments.size() &&
           (segments[after].dated || segments[after].position <= position)) {
      ++after;
    }
    FailedCall& call = facts->failed_calls[i];
    const int year =
        after < segments.size()
            ? binkd::YearBefore(call.at.month, segments[after].first_month, segments[after].year)
            : binkd::LastStampYear(call.at.month, reference);
    call.year = static_cast<uint16_t>(std::clamp(year, 0, 9999));
  }
}

bool MomentText(int year, const binkd::Stamp& stamp, char (*text)[20]) {
  const int month = stamp.month;
  // Checked before anything is written, so a refused stamp leaves `*text` as it was. The upper
  // limit keeps the year to four digits.
  if (stamp.bad_time || !binkd::IsRealDate(year, month, stamp.day) || stamp.second_of_day < 0 ||
      stamp.second_of_day >= 86400 || year < 1 || year > 9999) {
    return false;
  }
  const int s = stamp.second_of_day;
  char* p = *text;
  auto put = [&p](int value, int digits) {
    for (int d = digits - 1; d >= 0; --d, value /= 10) p[d] = static_cast<char>('0' + value % 10);
    p += digits;
  };
  // Second 3725 gives 1, 2 and 5, written as 01:02:05. The 19 characters and the final zero fill
  // the 20 bytes exactly.
  const int fields[6] = {year, month, stamp.day, s / 3600, s / 60 % 60, s % 60};
  const char after[6] = {'-', '-', ' ', ':', ':', '\0'};
  for (int k = 0; k < 6; ++k) {
    put(fields[k], k == 0 ? 4 : 2);
    *p++ = after[k];
  }
  return true;
}

}  // namespace kavrint
