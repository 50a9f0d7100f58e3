#include "intake/line_scan.h"

#include <cstring>

#include "base/big_endian.h"
#include "base/byte_search.h"
#include "intake/fast_session.h"
#include "intake/session_line.h"

namespace kavrint {
namespace {

constexpr size_t kTagColumn = 18;  // 0-based: tags count from column 19 on

constexpr std::string_view kBeginTag = "BINK begin,";
constexpr std::string_view kEndTag = "BINK end,";
constexpr std::string_view kSecondsTag = "Seconds:";

// Marks the tags that begin at `q`, a tag candidate, where `room` bytes of its line
// begin.
inline void MarkTags(const char* q, size_t room, LineTags* tags) {
  if (*q == 'S') {
    if (room >= kSecondsTag.size() && std::memcmp(q, kSecondsTag.data(), kSecondsTag.size()) == 0)
      tags->seconds = true;
  } else if (room >= kEndTag.size() && std::memcmp(q, kEndTag.data(), kEndTag.size()) == 0) {
    tags->end = true;
  } else if (room >= kBeginTag.size() && std::memcmp(q, kBeginTag.data(), kBeginTag.size()) == 0) {
    tags->begin = true;
  }
}

// The tags of the line p[start..end), whose first tag candidate is at `hit`; returns the
// first candidate after the line (n when there is none). Every tag begins at a candidate,
// so only those are compared.
size_t TagsOfLine(const char* p, size_t n, size_t start, size_t end, size_t hit, LineTags* tags) {
  size_t c = hit;
  do {
    if (c - start >= kTagColumn) MarkTags(p + c, end - c, tags);
    c = bytes::NextTagCandidate(p, n, c + 1);
  } while (c < end);
  return c;
}

// The node of a packed summary line: its key without the comma, spelled into `bytes`.
std::string_view PackedNode(const PackedSession& packed, char (&bytes)[kPackedKeyBytes]) {
  const uint64_t high = SwapToBigEndian(packed.key_high);
  const uint64_t low = SwapToBigEndian(packed.key_low);
  std::memcpy(bytes, &high, 8);
  std::memcpy(bytes + 8, &low, 8);
  return std::string_view(bytes, packed.key_length > 0 ? packed.key_length - 1 : 0);
}

// The time stamp of a log line: columns 3 to 17.
std::string TimeStamp(std::string_view line) { return std::string(line.substr(2, 15)); }

}  // namespace

LineTags FindTags(std::string_view line) {
  LineTags tags;
  const size_t hit = bytes::NextTagCandidate(line.data(), line.size(), 0);
  if (hit < line.size()) TagsOfLine(line.data(), line.size(), 0, line.size(), hit, &tags);
  return tags;
}

void LineScan::Chunk(std::string_view chunk, const bytes::ByteSurvey& survey) {
  const char* p = chunk.data();
  chunk_ = p;
  const size_t n = chunk.size();
  size_t pos = 0;  // always at a line start or at a line end
  size_t hit = bytes::NextTagCandidate(p, n, 0);
  while (hit < n) {
    size_t start = static_cast<size_t>(bytes::FindAfterLastLineEnd(p + pos, p + hit) - p);
    size_t end = static_cast<size_t>(bytes::FindLineEnd(p + hit, n - hit) - p);
    LineTags tags;
    hit = TagsOfLine(p, n, start, end, hit, &tags);
    Line(chunk.substr(start, end - start), tags, p + n);
    pos = end;
  }
  // A binkd line has its "[" at a fixed column.
  if (survey.bracket) {
    part_.binkd.base = chunk_base_;
    binkd::ScanChunk(chunk, &part_.binkd, *this);
    if (part_.collects_facts) FindCallLines(chunk, chunk_base_, &part_.facts.calls);
  }
  Flush();
  chunk_base_ += n;
}

void LineScan::Flush() {
  // Their slots asked for first: a chunk's sessions come one after the other here.
  for (const Packed& p : binkd_) part_.groups.PrefetchKey(p.packed.key_high, p.packed.key_low);
  for (const Packed& p : binkd_) {
    part_.groups.AddPacked(p.packed.key_high, p.packed.key_low, p.packed.key_length, p.packed.rest,
                           p.packed.rest_length, p.seconds);
  }
  binkd_.clear();
}

void LineScan::Add(const binkd::Session& session) {
  PackedSession packed;
  if (PackNodeSession(session.node.bytes, session.node.length, session.seconds, &packed)) {
    binkd_.push_back(Packed{packed, session.seconds});
  } else {
    Flush();  // those before it first, in the order found
    text_.clear();
    AppendNodeSessionLine(session.node.text(), session.seconds, &text_);
    // binkd nodes end at the address's first comma, so they hold none.
    part_.groups.AddParsed(std::string_view(text_).substr(0, text_.size() - 2),
                           session.node.length + 1, session.seconds);
  }
  ++part_.session_count;
  if (part_.collects_facts) {
    part_.facts.sessions.Add(
        SessionFact{session.node, session.done, 0, session.seconds, session.facts},
        session.position);
  }
}

void LineScan::Line(std::string_view line, const LineTags& tags, const char* data_end) {
  if (binkd::IsBinkdLine(line)) return;  // read as a binkd line only
  if (tags.begin && !part_.begin_seen) {
    part_.begin_seen = true;
    part_.begin_stamp = TimeStamp(line);
  }
  if (tags.end) {
    part_.end_seen = true;
    part_.end_stamp = TimeStamp(line);
  }
  if (!tags.seconds) return;
  PackedSession packed;
  switch (PackSummaryLine(line, data_end, &packed)) {
    case FastSession::kPacked:
      part_.groups.AddPacked(packed.key_high, packed.key_low, packed.key_length, packed.rest,
                             packed.rest_length, packed.seconds);
      ++part_.session_count;
      if (part_.collects_facts) {
        char key[kPackedKeyBytes];
        SummaryFacts(line, PackedNode(packed, key), packed.seconds);
      }
      break;
    case FastSession::kExcluded:
      break;
    case FastSession::kOther:
      AnySession(line);
      break;
  }
}

void LineScan::AnySession(std::string_view line) {
  text_.clear();
  SessionFields fields;
  if (!AppendSessionLineAndFields(line, &text_, &fields)) return;
  ++part_.session_count;
  // The line without its CR LF; lines hold no zero byte.
  std::string_view written = std::string_view(text_).substr(0, text_.size() - 2);
  if (fields.key_length > 0) {
    part_.groups.AddParsed(written, fields.key_length, fields.seconds);
  } else {
    part_.groups.Add(written);
  }
  if (part_.collects_facts) {
    // A node with a comma is grouped under its text before the first comma.
    const int64_t seconds = fields.key_length > 0 ? fields.seconds : SessionLineSeconds(written);
    SummaryFacts(line, SessionLineNode(written), seconds);
  }
}

void LineScan::SummaryFacts(std::string_view line, std::string_view node, int64_t seconds) {
  SessionFact fact;
  if (line.size() < 2 + binkd::kStampLength ||
      !binkd::ParseStampText(line.substr(2, binkd::kStampLength), &fact.end)) {
    return;  // no day to give it
  }
  node = node.substr(0, sizeof fact.node.bytes - 1);
  std::memcpy(fact.node.bytes, node.data(), node.size());
  fact.node.length = static_cast<uint8_t>(node.size());
  fact.seconds = static_cast<int32_t>(seconds);
  part_.facts.sessions.Add(fact, chunk_base_ + static_cast<uint64_t>(line.data() - chunk_));
}

}  // namespace kavrint
