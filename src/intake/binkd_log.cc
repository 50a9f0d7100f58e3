#include "intake/binkd_log.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "intake/byte_search.h"

namespace kavrint::binkd {
namespace {

constexpr std::string_view kOutgoing = "outgoing session with ";
constexpr std::string_view kIncoming = "incoming session with ";
constexpr std::string_view kDone = "done (";
constexpr size_t kMaxProcessDigits = 10;
constexpr int32_t kSecondsPerDay = 86400;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline int Digit(char c) { return c - '0'; }
inline int TwoDigits(const char* p) { return Digit(p[0]) * 10 + Digit(p[1]); }

// 1 to 12 for an English month name, 0 otherwise.
int MonthNumber(const char* p) {
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (int m = 0; m < 12; ++m) {
    if (std::memcmp(p, kMonths + 3 * m, 3) == 0) return m + 1;
  }
  return 0;
}

bool IsStatus(char c) { return c == '!' || c == '?' || c == '+' || c == '-' || c == ' '; }

// "DD Mon HH:MM:SS" at `p`: the digits, the blanks and the colons in their places.
bool StampShape(const char* p) {
  return IsDigit(p[0]) && IsDigit(p[1]) && p[2] == ' ' && p[6] == ' ' && IsDigit(p[7]) &&
         IsDigit(p[8]) && p[9] == ':' && IsDigit(p[10]) && IsDigit(p[11]) && p[12] == ':' &&
         IsDigit(p[13]) && IsDigit(p[14]);
}

bool Is29Feb(const Stamp& s) { return s.month == 2 && s.day == 29; }

}  // namespace

bool ParseLine(std::string_view line, Line* out) {
  // The shortest line: "+ DD Mon HH:MM:SS [1] " with an empty text.
  if (line.size() < kBracketColumn + 4) return false;
  const char* p = line.data();
  if (!IsStatus(p[0]) || p[1] != ' ' || !StampShape(p + kStampColumn) ||
      p[kStampColumn + kStampLength] != ' ' || p[kBracketColumn] != '[') {
    return false;
  }
  const int month = MonthNumber(p + kStampColumn + 3);
  if (month == 0) return false;
  size_t i = kBracketColumn + 1;
  uint64_t process = 0;
  while (i < line.size() && IsDigit(p[i]) && i - kBracketColumn <= kMaxProcessDigits) {
    process = process * 10 + static_cast<uint64_t>(Digit(p[i++]));
  }
  if (i == kBracketColumn + 1 || i + 1 >= line.size() || p[i] != ']' || p[i + 1] != ' ') {
    return false;
  }
  const char* stamp = p + kStampColumn;
  out->stamp = std::string_view(stamp, kStampLength);
  out->time.month = static_cast<uint8_t>(month);
  out->time.day = static_cast<uint8_t>(TwoDigits(stamp));
  out->time.second_of_day =
      TwoDigits(stamp + 7) * 3600 + TwoDigits(stamp + 10) * 60 + TwoDigits(stamp + 13);
  out->process = process;
  out->text = line.substr(i + 2);
  return true;
}

int32_t SecondsBetween(const Stamp& start, const Stamp& done) {
  static constexpr int kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = Is29Feb(start) || Is29Feb(done);
  const int year = leap ? 366 : 365;
  auto day_of_year = [leap](const Stamp& s) {
    return kDaysBefore[s.month] + (leap && s.month > 2 ? 1 : 0) + s.day;
  };
  // Stamps have no year: the done line is taken to be on or after the start's date.
  const int days = ((day_of_year(done) - day_of_year(start)) % year + year) % year;
  return days * kSecondsPerDay + done.second_of_day - start.second_of_day;
}

TextKind KindOf(std::string_view text) {
  if (text.starts_with(kDone)) return TextKind::kDone;
  if (text.starts_with(kOutgoing) || text.starts_with(kIncoming)) return TextKind::kStart;
  return TextKind::kOther;
}

bool DoneNode(std::string_view text, Node* node) {
  text.remove_prefix(kDone.size());
  if (text.starts_with("to ")) {
    text.remove_prefix(3);
  } else if (text.starts_with("from ")) {
    text.remove_prefix(5);
  }
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  std::string_view address = text.substr(0, comma);
  address = address.substr(0, address.find('@'));
  if (address == "?" || address == "0/0" || address == "1:0/0" || address == "BBS") return false;
  address = address.substr(0, sizeof node->bytes);
  std::memcpy(node->bytes, address.data(), address.size());
  node->length = static_cast<uint8_t>(address.size());
  return true;
}

bool ProcessSet::Insert(uint64_t process) {
  if (process >= kDense) return sparse_.insert(process).second;
  const size_t word = static_cast<size_t>(process / 64);
  if (word >= words_.size()) words_.resize(std::max(word + 1, 2 * words_.size()));
  const uint64_t bit = uint64_t{1} << (process % 64);
  const bool added = (words_[word] & bit) == 0;
  words_[word] |= bit;
  return added;
}

bool ProcessSet::Contains(uint64_t process) const {
  if (process >= kDense) return sparse_.count(process) != 0;
  const size_t word = static_cast<size_t>(process / 64);
  return word < words_.size() && (words_[word] >> (process % 64) & 1) != 0;
}

void ProcessSet::InsertAll(const ProcessSet& other) {
  if (other.words_.size() > words_.size()) words_.resize(other.words_.size());
  for (size_t i = 0; i < other.words_.size(); ++i) words_[i] |= other.words_[i];
  sparse_.insert(other.sparse_.begin(), other.sparse_.end());
}

bool Pairing::Read(const Line& line, Session* session) {
  switch (KindOf(line.text)) {
    case TextKind::kStart:
      if (apart_) seen_.Insert(line.process);
      open_[line.process] = line.time;
      return false;
    case TextKind::kDone: {
      Node node;
      const bool counts = DoneNode(line.text, &node);
      return End(line.process, line.time, counts, node, session);
    }
    case TextKind::kOther:
      break;
  }
  return false;
}

bool Pairing::End(uint64_t process, const Stamp& done, bool counts, const Node& node,
                  Session* session) {
  auto it = open_.find(process);
  if (it == open_.end()) {
    // Read apart, a process's first line may end a session begun before: Append decides.
    if (apart_ && seen_.Insert(process)) {
      loose_dones_.push_back(LooseDone{process, done, counts, node});
    }
    return false;
  }
  const Stamp start = it->second;
  open_.erase(it);
  if (!counts) return false;
  session->node = node;
  session->seconds = SecondsBetween(start, done);
  return true;
}

void Pairing::Append(Pairing&& later, std::vector<Session>* sessions) {
  // The first done lines of `later` come before any start of their process in it, so
  // they meet this one's state as it was at the end of its lines.
  for (const LooseDone& done : later.loose_dones_) {
    Session session;
    if (End(done.process, done.done, done.counts, done.node, &session)) {
      sessions->push_back(session);
    }
  }
  // Every other open start of a process that `later` read was replaced there by a start.
  for (auto it = open_.begin(); it != open_.end();) {
    it = later.seen_.Contains(it->first) ? open_.erase(it) : std::next(it);
  }
  for (const auto& [process, start] : later.open_) open_[process] = start;
  if (apart_) seen_.InsertAll(later.seen_);
  later = Pairing(later.apart_ ? kApart : kKnown);
}

void ScanChunk(std::string_view chunk, Stretch* stretch, std::vector<Session>* sessions) {
  const char* p = chunk.data();
  const size_t n = chunk.size();
  std::string_view last;         // the last binkd line of the chunk
  size_t from = kBracketColumn;  // where the next line's "[" may stand
  while (from < n) {
    // Every binkd line has its "[" 18 bytes after its start; in a log of binkd lines the
    // next line's usually stands right there.
    size_t bracket = from;
    if (p[from] != '[') {
      const void* hit = std::memchr(p + from, '[', n - from);
      if (hit == nullptr) break;
      bracket = static_cast<size_t>(static_cast<const char*>(hit) - p);
    }
    const size_t start = bracket - kBracketColumn;
    if (start != 0 && !bytes::IsLineEnd(p[start - 1])) {
      from = bracket + 1;
      continue;
    }
    const size_t end = static_cast<size_t>(bytes::FindLineEnd(p + bracket, n - bracket) - p);
    Line line;
    if (ParseLine(chunk.substr(start, end - start), &line)) {
      if (!stretch->seen) {
        stretch->seen = true;
        std::memcpy(stretch->first_stamp, line.stamp.data(), kStampLength);
      }
      last = line.stamp;
      Session session;
      if (line.text.size() >= kDone.size() && stretch->pairing.Read(line, &session)) {
        sessions->push_back(session);
      }
    }
    size_t next = end + 1;
    if (end + 1 < n && p[end] == '\r' && p[end + 1] == '\n') ++next;
    from = next + kBracketColumn;
  }
  if (!last.empty()) std::memcpy(stretch->last_stamp, last.data(), kStampLength);
}

}  // namespace kavrint::binkd
