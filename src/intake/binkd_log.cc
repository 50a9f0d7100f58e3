#include "intake/binkd_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/byte_search.h"

namespace kavrint::binkd {
namespace {

constexpr std::string_view kOutgoing = "outgoing session with ";
constexpr std::string_view kIncoming = "incoming session with ";
constexpr std::string_view kDone = "done (";
constexpr std::string_view kOldStart = "session with ";  // binkd 0.9
constexpr size_t kMaxProcessDigits = 10;
constexpr int32_t kSecondsPerDay = 86400;

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline int Digit(char c) { return c - '0'; }
inline int TwoDigits(const char* p) { return Digit(p[0]) * 10 + Digit(p[1]); }

// 1 to 12 for an English month name, 0 otherwise.
int MonthNumber(const char* p) {
  auto is = [p](const char* name) { return p[1] == name[0] && p[2] == name[1]; };
  switch (p[0]) {
    case 'J':
      return is("an") ? 1 : is("un") ? 6 : is("ul") ? 7 : 0;
    case 'F':
      return is("eb") ? 2 : 0;
    case 'M':
      return is("ar") ? 3 : is("ay") ? 5 : 0;
    case 'A':
      return is("pr") ? 4 : is("ug") ? 8 : 0;
    case 'S':
      return is("ep") ? 9 : 0;
    case 'O':
      return is("ct") ? 10 : 0;
    case 'N':
      return is("ov") ? 11 : 0;
    case 'D':
      return is("ec") ? 12 : 0;
    default:
      return 0;
  }
}

bool IsStatus(char c) { return c == '!' || c == '?' || c == '+' || c == '-' || c == ' '; }

// "DD Mon HH:MM:SS" at `p`: the digits, the blanks and the colons in their places.
bool StampShape(const char* p) {
  return IsDigit(p[0]) && IsDigit(p[1]) && p[2] == ' ' && p[6] == ' ' && IsDigit(p[7]) &&
         IsDigit(p[8]) && p[9] == ':' && IsDigit(p[10]) && IsDigit(p[11]) && p[12] == ':' &&
         IsDigit(p[13]) && IsDigit(p[14]);
}

bool Is29Feb(const Stamp& s) { return s.month == 2 && s.day == 29; }

// The stamp at `stamp` ("DD Mon HH:MM:SS" of StampShape), of month `month`.
Stamp StampAt(const char* stamp, int month) {
  Stamp s;
  const int hours = TwoDigits(stamp + 7);
  const int minutes = TwoDigits(stamp + 10);
  const int seconds = TwoDigits(stamp + 13);
  s.month = static_cast<uint8_t>(month);
  s.day = static_cast<uint8_t>(TwoDigits(stamp));
  s.bad_time = hours > 23 || minutes > 59 || seconds > 59;
  s.second_of_day = hours * 3600 + minutes * 60 + seconds;
  return s;
}

bool IsStartText(std::string_view text) {
  return text.starts_with(kOutgoing) || text.starts_with(kIncoming) || text.starts_with(kOldStart);
}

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
  out->time = StampAt(stamp, month);
  out->process = process;
  out->text = line.substr(i + 2);
  return true;
}

std::string StampText(const Stamp& stamp) {
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int month = stamp.month >= 1 && stamp.month <= 12 ? stamp.month - 1 : 0;
  const int fields[4] = {stamp.day, stamp.second_of_day / 3600, stamp.second_of_day / 60 % 60,
                         stamp.second_of_day % 60};
  // Written by hand: a run writes one for every session still open, thousands of them.
  // Stamps read from a log have fields of two digits; any other is printed as it is.
  if (std::all_of(fields, fields + 4, [](int f) { return f >= 0 && f < 100; })) {
    char text[kStampLength] = {'0', '0', ' ', 'M', 'o', 'n', ' ', '0',
                               '0', ':', '0', '0', ':', '0', '0'};
    const size_t at[4] = {0, 7, 10, 13};
    for (size_t k = 0; k < 4; ++k) {
      text[at[k]] = static_cast<char>('0' + fields[k] / 10);
      text[at[k] + 1] = static_cast<char>('0' + fields[k] % 10);
    }
    std::memcpy(text + 3, kMonths + 3 * month, 3);
    return std::string(text, kStampLength);
  }
  char text[48];
  std::snprintf(text, sizeof text, "%02d %.3s %02d:%02d:%02d", fields[0], kMonths + 3 * month,
                fields[1], fields[2], fields[3]);
  return text;
}

bool ParseStampText(std::string_view text, Stamp* stamp) {
  if (text.size() < kStampLength || !IsDigit(text[0]) || !IsDigit(text[1]) || text[2] != ' ' ||
      text[6] != ' ') {
    return false;
  }
  const int month = MonthNumber(text.data() + 3);
  int32_t parts[3] = {0, 0, 0};
  size_t i = 7;
  for (int k = 0; k < 3; ++k) {
    const size_t first = i;
    while (i < text.size() && IsDigit(text[i]) && i - first < 6) {
      parts[k] = parts[k] * 10 + Digit(text[i++]);
    }
    if (i == first || (k < 2 && (i >= text.size() || text[i++] != ':'))) return false;
  }
  if (month == 0 || i != text.size()) return false;
  stamp->month = static_cast<uint8_t>(month);
  stamp->day = static_cast<uint8_t>(TwoDigits(text.data()));
  stamp->bad_time = parts[0] > 23 || parts[1] > 59 || parts[2] > 59;
  stamp->second_of_day = parts[0] * 3600 + parts[1] * 60 + parts[2];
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
  // (Days beyond their month's length are counted on as they stand.)
  int days = day_of_year(done) - day_of_year(start);
  while (days < 0) days += year;
  while (days >= year) days -= year;
  return days * kSecondsPerDay + done.second_of_day - start.second_of_day;
}

TextKind KindOf(std::string_view text) {
  if (text.starts_with(kDone)) return TextKind::kDone;
  if (IsStartText(text)) return TextKind::kStart;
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
  address = address.substr(0, sizeof node->bytes - 1);
  std::memset(node->bytes, 0, sizeof node->bytes);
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

void OpenStarts::Set(uint64_t process, const Stamp& start) {
  if (2 * (size_ + 1) > slots_.size()) Grow();
  const uint64_t key = process + 1;
  const size_t mask = slots_.size() - 1;
  size_t i = Home(key);
  while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask;
  if (slots_[i].key == 0) ++size_;
  slots_[i] = Slot{key, start};
}

bool OpenStarts::Take(uint64_t process, Stamp* start) {
  if (slots_.empty()) return false;
  const uint64_t key = process + 1;
  const size_t mask = slots_.size() - 1;
  size_t i = Home(key);
  while (slots_[i].key != 0 && slots_[i].key != key) i = (i + 1) & mask;
  if (slots_[i].key == 0) return false;
  *start = slots_[i].start;
  // Linear probing: the slots after it that probed past it move back into the gap.
  size_t gap = i;
  for (size_t j = (i + 1) & mask; slots_[j].key != 0; j = (j + 1) & mask) {
    const size_t home = Home(slots_[j].key);
    // Slot j may move to the gap unless its home lies cyclically in (gap, j].
    if (((j - home) & mask) >= ((j - gap) & mask)) {
      slots_[gap] = slots_[j];
      gap = j;
    }
  }
  slots_[gap].key = 0;
  --size_;
  return true;
}

void OpenStarts::Reserve(size_t count) {
  while (2 * count > slots_.size()) Grow();
}

void OpenStarts::Grow() {
  std::vector<Slot> old = std::move(slots_);
  const size_t count = std::max<size_t>(16, 2 * old.size());
  slots_.assign(count, Slot{});
  shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(count));
  size_ = 0;
  for (const Slot& slot : old) {
    if (slot.key != 0) Set(slot.key - 1, slot.start);
  }
}

bool Pairing::Read(const Line& line, Session* session) {
  last_month_ = line.time.month;
  switch (KindOf(line.text)) {
    case TextKind::kStart:
      Start(line.process, line.time);
      return false;
    case TextKind::kDone:
      return Done(line.process, line.time, line.text, session);
    case TextKind::kOther:
      break;
  }
  return false;
}

void Pairing::Start(uint64_t process, const Stamp& start) {
  months_.See(start.month);
  if (apart_) seen_.Insert(process);
  open_.Set(process, start);
}

bool Pairing::Done(uint64_t process, const Stamp& done, std::string_view text, Session* session,
                   uint64_t position) {
  months_.See(done.month);
  LooseDone line{process, done, false, {}, months_.wraps, position, {}};
  line.counts = DoneNode(text, &line.node);
  if (facts_) line.facts = ParseDoneFacts(text);
  return End(line, session);
}

bool Pairing::End(const LooseDone& line, Session* session) {
  Stamp start;
  if (!open_.Take(line.process, &start)) {
    // Read apart, a process's first line may end a session begun before: Append decides.
    if (apart_ && seen_.Insert(line.process)) loose_dones_.push_back(line);
    return false;
  }
  if (!line.counts) return false;
  if (!Clock::Local().QuickSeconds(start, line.done, &session->seconds)) {
    pending_.push_back(Pending{line.node, start, line.done, line.wraps, line.position, line.facts});
    return false;
  }
  session->node = line.node;
  if (facts_) {
    session->done = line.done;
    session->position = line.position;
    session->facts = line.facts;
  }
  return true;
}

void Pairing::FinishLog(time_t reference, std::vector<Session>* sessions) {
  if (pending_.empty() || last_month_ == 0) return;
  // The year of the log's last line, then of the last start or done line before it.
  const int last_year =
      YearBefore(months_.last, last_month_, LastStampYear(last_month_, reference));
  const Clock& clock = Clock::Local();
  for (const Pending& p : pending_) {
    const int year = last_year - static_cast<int>(months_.wraps - p.wraps);
    sessions->push_back(Session{p.node, clock.Seconds(p.start, p.done, year), p.done, p.position,
                                p.facts, static_cast<uint16_t>(std::clamp(year, 0, 9999))});
  }
  pending_.clear();
}

void Pairing::Append(Pairing&& later, std::vector<Session>* sessions) {
  // The first done lines of `later` come before any start of their process in it, so
  // they meet this one's state as it was at the end of its lines.
  const uint32_t wraps_before = months_.WrapsBefore(later.months_);
  for (LooseDone done : later.loose_dones_) {
    done.wraps += wraps_before;
    Session session;
    if (End(done, &session)) sessions->push_back(session);
  }
  for (Pending& p : later.pending_) {
    p.wraps += wraps_before;
    pending_.push_back(p);
  }
  months_.Join(later.months_);
  if (later.last_month_ != 0) last_month_ = later.last_month_;
  // Every other open start of a process that `later` read was replaced there by a start.
  std::vector<uint64_t> replaced;
  open_.ForEach([&](uint64_t process, const Stamp&) {
    if (later.seen_.Contains(process)) replaced.push_back(process);
  });
  Stamp start;
  for (uint64_t process : replaced) open_.Take(process, &start);
  // The room first: taken in the order of `later`'s slots, which is the order of their
  // homes, the starts would crowd the start of a table that has yet to grow, and each
  // would probe past all those before it.
  open_.Reserve(open_.size() + later.open_.size());
  later.open_.ForEach([this](uint64_t process, const Stamp& s) { open_.Set(process, s); });
  if (apart_) seen_.InsertAll(later.seen_);
  const bool facts = later.facts_;
  later = Pairing(later.apart_ ? kApart : kKnown);
  later.facts_ = facts;
}

namespace {

constexpr size_t kNone = std::string_view::npos;

// The line of `chunk` that begins at `start` as a binkd line.
bool LineFrom(std::string_view chunk, size_t start, Line* line) {
  const char* p = chunk.data();
  const size_t from = std::min(start + kBracketColumn, chunk.size());
  const size_t end = static_cast<size_t>(bytes::FindLineEnd(p + from, chunk.size() - from) - p);
  return ParseLine(chunk.substr(start, end - start), line);
}

// Whether a "[" at `bracket` stands where a binkd line's does: 18 bytes after a line start.
bool BracketOfALine(const char* p, size_t bracket) {
  if (bracket < kBracketColumn) return false;
  const size_t start = bracket - kBracketColumn;
  return start == 0 || bytes::IsLineEnd(p[start - 1]);
}

// The start of the first binkd line of `chunk`, or kNone. Lines are found by the "[" of
// their process number, so a chunk without binkd lines costs one search for "[".
size_t FirstLine(std::string_view chunk, Line* line) {
  const char* p = chunk.data();
  size_t from = 0;
  while (const void* hit = std::memchr(p + from, '[', chunk.size() - from)) {
    const size_t bracket = static_cast<size_t>(static_cast<const char*>(hit) - p);
    if (BracketOfALine(p, bracket) && LineFrom(chunk, bracket - kBracketColumn, line)) {
      return bracket - kBracketColumn;
    }
    from = bracket + 1;
  }
  return kNone;
}

// The last binkd line of `chunk`, searched from its end.
bool LastLine(std::string_view chunk, Line* line) {
  const char* p = chunk.data();
  size_t limit = chunk.size();
  while (const void* hit = memrchr(p, '[', limit)) {
    const size_t bracket = static_cast<size_t>(static_cast<const char*>(hit) - p);
    if (BracketOfALine(p, bracket) && LineFrom(chunk, bracket - kBracketColumn, line)) return true;
    limit = bracket;
  }
  return false;
}

// The start or done line whose process number closes at the candidate `close`, if that
// is one: digits back to its "[", which stands 18 bytes after the line's start, then the
// line's head and the start of its text checked where they stand. `*end`: where the next
// candidate may be, past the line's text as far as it was read.
enum class Found { kNeither, kStartLine, kDoneLine };
Found SessionLineAt(std::string_view chunk, size_t close, Line* line, size_t* end) {
  const char* p = chunk.data();
  const size_t n = chunk.size();
  *end = close + 1;
  size_t first_digit = close;
  while (first_digit > 0 && IsDigit(p[first_digit - 1]) &&
         close - first_digit < kMaxProcessDigits) {
    --first_digit;
  }
  if (first_digit == close || first_digit == 0 || p[first_digit - 1] != '[' ||
      !BracketOfALine(p, first_digit - 1) || p[close + 1] != ' ') {
    return Found::kNeither;
  }
  const char* s = p + first_digit - 1 - kBracketColumn;
  const char* stamp = s + kStampColumn;
  if (!IsStatus(s[0]) || s[1] != ' ' || !StampShape(stamp) || stamp[kStampLength] != ' ') {
    return Found::kNeither;
  }
  const int month = MonthNumber(stamp + 3);
  if (month == 0) return Found::kNeither;
  const std::string_view rest(p + close + 2, n - close - 2);
  Found found = Found::kNeither;
  if (rest.starts_with(kDone)) {
    found = Found::kDoneLine;
    *end = static_cast<size_t>(bytes::FindLineEnd(rest.data(), rest.size()) - p);
    line->text = rest.substr(0, *end - (close + 2));
  } else if (IsStartText(rest)) {
    found = Found::kStartLine;
    *end = close + 2 + kOldStart.size();
  } else {
    return Found::kNeither;
  }
  line->stamp = std::string_view(stamp, kStampLength);
  line->time = StampAt(stamp, month);
  uint64_t process = 0;
  for (size_t i = first_digit; i < close; ++i) {
    process = process * 10 + static_cast<uint64_t>(Digit(p[i]));
  }
  line->process = process;
  return found;
}

}  // namespace

void ScanChunk(std::string_view chunk, Stretch* stretch, SessionSink& sink) {
  Line line;
  const size_t first = FirstLine(chunk, &line);
  if (first == kNone) return;
  if (!stretch->seen) {
    stretch->seen = true;
    std::memcpy(stretch->first_stamp, line.stamp.data(), kStampLength);
  }
  // Only the start and done lines change the pairing: found by what follows their "]".
  std::vector<size_t>& candidates = stretch->candidates;
  candidates.clear();
  bytes::FindBinkdSessionCandidates(chunk.data(), chunk.size(), first, &candidates);
  size_t next = first;  // candidates inside a line already read are passed over
  Session session;
  for (size_t c : candidates) {
    if (c < next) continue;
    switch (SessionLineAt(chunk, c, &line, &next)) {
      case Found::kStartLine:
        stretch->pairing.Start(line.process, line.time);
        break;
      case Found::kDoneLine:
        if (stretch->pairing.Done(line.process, line.time, line.text, &session,
                                  stretch->base + c)) {
          sink.Add(session);
        }
        break;
      case Found::kNeither:
        break;
    }
  }
  if (LastLine(chunk, &line)) {
    std::memcpy(stretch->last_stamp, line.stamp.data(), kStampLength);
    stretch->pairing.SeeLastLine(line.time.month);
  }
}

void ScanChunk(std::string_view chunk, Stretch* stretch, std::vector<Session>* sessions) {
  struct ToVector : SessionSink {
    explicit ToVector(std::vector<Session>* v) : out(v) {}
    void Add(const Session& session) override { out->push_back(session); }
    std::vector<Session>* out;
  } sink(sessions);
  ScanChunk(chunk, stretch, sink);
}

}  // namespace kavrint::binkd
