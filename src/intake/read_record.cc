/*
 * Turns the read record into text and back, and makes the stamps that tie its states to a
 * statistics file. On the way out the end line is added last, since it covers the bytes before it.
 * On the way in LoadReadRecord hands the text to DecodeReadRecord, which has CheckEndLine take the
 * end line off and then passes the lines one by one to DecodeLine; ChooseState picks one state
 * from the result. The parsers are strict: what the encoders write must pass them, or the next
 * load throws.
 */
#include "intake/read_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "base/durable_file.h"
#include "base/error.h"
#include "base/kept_file.h"

namespace kavrint {
namespace {

constexpr std::string_view kHeader = "KVRTSEEN 2";
constexpr std::string_view kOldHeader = "KVRTSEEN 1";  // written without an end line
constexpr std::string_view kEndKind = "end";
constexpr size_t kStampLength = 15;     // "DD Mon HH:MM:SS"
constexpr size_t kOpenLineLength = 16;  // "open ", a usual process number, a blank, LF

constexpr char kHexDigits[] = "0123456789abcdef";

// Filled from the last digit back, four bits at a time, and padded with zeros because ParseHex16
// takes exactly 16 digits: 255 gives "00000000000000ff".
std::string Hex16(uint64_t value) {
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kHexDigits[value & 15];
  return text;
}

// Names may hold any byte but a zero; those that would end or split the line, and the
// escape itself, are written as %XX.
std::string EscapeName(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Through unsigned char, or a byte above 0x7F could be negative and index kHexDigits below 0.
    // Such bytes are written as they are; "a b%" becomes "a%20b%25".
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '%') {
      out.push_back('%');
      out.push_back(kHexDigits[b >> 4]);
      out.push_back(kHexDigits[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes EscapeName, taking hex digits of either case. Fails on a broken escape and on an empty
// name; `*out` may then hold part of the name.
bool UnescapeName(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must be there: in "a%2" the sign is at 1, and 1 + 2 reaches the size of 3.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return !out->empty();
}

// Splits off the next blank-separated field of `line`.
std::string_view NextField(std::string_view* line) {
  size_t start = line->find_first_not_of(' ');
  if (start == std::string_view::npos) {
    *line = {};
    return {};
  }
  line->remove_prefix(start);
  size_t end = line->find(' ');
  std::string_view field = line->substr(0, end);
  line->remove_prefix(end == std::string_view::npos ? line->size() : end);
  return field;
}

// from_chars takes no blanks or signs here and reports a value past 64 bits; the test of `end`
// refuses trailing bytes, as in "12x".
bool ParseDecimal(std::string_view field, uint64_t* value) {
  if (field.empty()) return false;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value, 10);
  return ec == std::errc() && end == field.data() + field.size();
}

bool ParseHex16(std::string_view field, uint64_t* value) {
  if (field.size() != 16) return false;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), *value, 16);
  return ec == std::errc() && end == field.data() + field.size();
}

bool ParseStats(std::string_view rest, StatsStamp* stats) {
  std::string_view first = NextField(&rest);
  if (first == "none") {
    *stats = StatsStamp{};
    return NextField(&rest).empty();
  }
  // The && chain reads the fields left to right, each NextField moving `rest` on; the last call
  // must find nothing, so an extra field fails the line.
  stats->exists = true;
  return ParseDecimal(first, &stats->length) && ParseHex16(NextField(&rest), &stats->hash) &&
         NextField(&rest).empty();
}

bool ParseMark(std::string_view rest, LogMark* mark) {
  std::string_view flag;
  if (!ParseDecimal(NextField(&rest), &mark->file.device) ||
      !ParseDecimal(NextField(&rest), &mark->file.inode) ||
      !ParseDecimal(NextField(&rest), &mark->offset) ||
      !ParseHex16(NextField(&rest), &mark->fingerprint)) {
    return false;
  }
  flag = NextField(&rest);
  if (flag != "-" && flag != "partial") return false;
  mark->mid_line = flag == "partial";
  std::string_view name = NextField(&rest);
  return UnescapeName(name, &mark->log) && NextField(&rest).empty();
}

// REQUIRES: at + 1 < text.size(), which IsRealStamp ensures by testing the length first. The -1
// falls outside each range tested there.
int TwoDigitsAt(std::string_view text, size_t at) {
  if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// "DD Mon HH:MM:SS", a real date (29 Feb allowed: the year is not known) and time of day.
bool IsRealStamp(std::string_view stamp) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (stamp.size() != kStampLength || stamp[2] != ' ' || stamp[6] != ' ' || stamp[9] != ':' ||
      stamp[12] != ':') {
    return false;
  }
  const size_t month = kMonths.find(stamp.substr(3, 3));
  // A hit across two names does not count: "anF" is found at 1. "Mar" is found at 6, and 6 / 3 = 2
  // is its place in kDays.
  if (month == std::string_view::npos || month % 3 != 0) return false;
  const int day = TwoDigitsAt(stamp, 0);
  const int hour = TwoDigitsAt(stamp, 7);
  const int minute = TwoDigitsAt(stamp, 10);
  const int second = TwoDigitsAt(stamp, 13);
  return day >= 1 && day <= kDays[month / 3] && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59 && second >= 0 && second <= 59;
}

// The stamp holds blanks itself, so it is not read with NextField: all that follows the blanks
// after the number must be the stamp, and a trailing blank makes it too long.
bool ParseOpen(std::string_view rest, OpenSession* open) {
  if (!ParseDecimal(NextField(&rest), &open->process)) return false;
  const size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos || start == 0) return false;
  rest.remove_prefix(start);
  if (!IsRealStamp(rest)) return false;
  open->stamp.assign(rest);
  return true;
}

// One line of the file into `record`; false with `*why` when it is not a valid line.
// `rest_of_file`: the bytes after the line.
bool DecodeLine(std::string_view line, size_t rest_of_file, ReadRecord* record, std::string* why) {
  std::string_view rest = line;
  std::string_view kind = NextField(&rest);
  if (kind == "stats") {
    // The new item goes into the record before its fields are checked, here and for the kinds
    // below, so a failed line leaves a part-filled one behind; after false the record is not to be
    // used.
    record->states.emplace_back();
    if (ParseStats(rest, &record->states.back().stats)) return true;
    *why = "a stats line needs a length and a hash, or \"none\"";
    return false;
  }
  if (record->states.empty()) {
    *why = "a stats line must come first";
    return false;
  }
  ReadState& state = record->states.back();
  if (kind == "log") {
    state.marks.emplace_back();
    if (ParseMark(rest, &state.marks.back())) return true;
    *why = "a log line needs device, inode, offset, fingerprint, flag and name";
    return false;
  }
  if (kind == "open") {
    // Room at once for about as many open lines as the rest of the file can hold (each
    // takes some 24 bytes or more): a binkd night leaves thousands, and grown one by one
    // their texts were moved at each growth.
    if (state.open.capacity() == state.open.size()) {
      state.open.reserve(state.open.size() + std::max<size_t>(16, rest_of_file / 24));
    }
    state.open.emplace_back();
    if (ParseOpen(rest, &state.open.back())) return true;
    *why = "an open line needs a process number and a time stamp";
    return false;
  }
  *why = "unknown line";
  return false;
}

}  // namespace

// The xor comes before the multiply, and bytes go in unsigned, or those above 0x7F could change
// the upper bits too. Records on disk hold these hashes, so another result would make them fail
// CheckEndLine. Pieces hashed in turn give the hash of the whole.
uint64_t HashBytes(std::string_view bytes, uint64_t hash) {
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

StatsStamp StampOfStats(std::optional<std::string_view> bytes) {
  StatsStamp stamp;
  if (!bytes) return stamp;
  stamp.exists = true;
  stamp.length = bytes->size();
  stamp.hash = HashBytes(*bytes);
  return stamp;
}

StatsStamp StampOfStatsFile(int fd, std::string_view shown_name) {
  StatsStamp stamp;
  if (fd < 0) return stamp;
  stamp.exists = true;
  stamp.hash = HashBytes("");
  std::string piece(size_t{128} << 10, '\0');
  for (;;) {
    // The length read so far is also the next offset, so short reads do no harm, and pread neither
    // uses nor moves the file position of `fd`. The stamp equals what StampOfStats gives for the
    // same bytes.
    const ssize_t n = pread(fd, piece.data(), piece.size(), static_cast<off_t>(stamp.length));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("cannot read", shown_name);
    }
    if (n == 0) break;
    stamp.hash = HashBytes(std::string_view(piece.data(), static_cast<size_t>(n)), stamp.hash);
    stamp.length += static_cast<uint64_t>(n);
  }
  return stamp;
}

std::string EncodeReadRecordHead() {
  std::string text(kHeader);
  text +=
      "\n# What kavrint has counted of each log, for runs with -NEW; see kavrint(1).\n"
      "# stats LENGTH HASH (the KVRTSTAT.DAT the lines below belong with)\n"
      "# log DEVICE INODE OFFSET FINGERPRINT FLAG NAME\n"
      "# open PROCESS STAMP (a binkd session not yet done)\n"
      "# end LINES CHECKSUM (the lines before it, and a hash of them: delete the file to\n"
      "# start afresh, see kavrint(1))\n";
  return text;
}

// `text` must end with a line feed, or the end line would join its last line. Count and hash are
// taken before the append, so they cover `text` alone: the head's 7 lines and one "stats none"
// give "end 8 ...".
std::string SealReadRecord(std::string text) {
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  text += std::string(kEndKind) + " " + std::to_string(lines) + " " + Hex16(HashBytes(text)) +
          "\n";
  return text;
}

std::string EncodeReadState(const ReadState& state) {
  std::string text = state.stats.exists ? "stats " + std::to_string(state.stats.length) + " " +
                                              Hex16(state.stats.hash) + "\n"
                                        : "stats none\n";
  for (const LogMark& mark : state.marks) {
    text += "log " + std::to_string(mark.file.device) + " " + std::to_string(mark.file.inode) +
            " " + std::to_string(mark.offset) + " " + Hex16(mark.fingerprint) +
            (mark.mid_line ? " partial " : " - ") + EscapeName(mark.log) + "\n";
  }
  // Appended piece by piece: a binkd night leaves thousands of open lines.
  text.reserve(text.size() + state.open.size() * (kOpenLineLength + kStampLength));
  for (const OpenSession& open : state.open) {
    // A single stamp that ParseOpen refuses would make the whole record count as damaged at the
    // next load.
    if (!IsRealStamp(open.stamp)) continue;
    char number[24];
    const auto end = std::to_chars(number, number + sizeof number, open.process).ptr;
    text += "open ";
    text.append(number, end);
    text += ' ';
    text += open.stamp;
    text += '\n';
  }
  return text;
}

std::string EncodeReadRecord(const ReadRecord& record) {
  std::string text = EncodeReadRecordHead();
  for (const ReadState& state : record.states) text += EncodeReadState(state);
  return SealReadRecord(std::move(text));
}

namespace {

// Splits the end line off a record of the current form: false with `*error` when it is
// missing, malformed or does not match the lines before it.
bool CheckEndLine(std::string_view* text, std::string* error) {
  std::string_view body = *text;
  if (body.empty() || body.back() != '\n') {
    *error = "the last line must be an end line (the record is cut short)";
    return false;
  }
  // Searches from the byte before the last line feed, to find the one that ends the line above.
  // `body` holds at least the 11 bytes of the header line here, so size - 2 does not wrap.
  const size_t start = body.rfind('\n', body.size() - 2);
  const size_t line_start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view line = body.substr(line_start, body.size() - 1 - line_start);
  body = body.substr(0, line_start);
  uint64_t lines = 0;
  uint64_t checksum = 0;
  if (NextField(&line) != kEndKind || !ParseDecimal(NextField(&line), &lines) ||
      !ParseHex16(NextField(&line), &checksum) || !NextField(&line).empty()) {
    *error = "the last line must be an end line (the record is cut short)";
    return false;
  }
  // Both cover just the bytes before the end line, as SealReadRecord took them. On success `*text`
  // loses the end line, which DecodeLine would refuse as unknown.
  if (lines != static_cast<uint64_t>(std::count(body.begin(), body.end(), '\n')) ||
      checksum != HashBytes(body)) {
    *error = "the end line does not match the lines before it (the record was changed)";
    return false;
  }
  *text = body;
  return true;
}

}  // namespace

bool DecodeReadRecord(std::string_view text, ReadRecord* record, std::string* error) {
  *record = ReadRecord{};
  // The header with its line feed decides the form: it calls for an end line, and anything else
  // must open with the old header, so a current header ending in CR LF is refused.
  const bool sealed = text.starts_with(std::string(kHeader) + "\n");
  if (sealed && !CheckEndLine(&text, error)) return false;
  const std::string_view header = sealed ? kHeader : kOldHeader;
  size_t number = 0;
  bool header_seen = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::string why;
    if (!header_seen) {
      header_seen = line == header;
      if (header_seen) continue;
      why = "the first line must be \"" + std::string(kHeader) + "\"";
    } else if (DecodeLine(line, text.size(), record, &why)) {
      continue;
    }
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  if (!header_seen) {
    *error = "no \"" + std::string(kHeader) + "\" line";
    return false;
  }
  return true;
}

// Searched from the back, so that of two states with the same stamp the newer wins. `record` is
// the function's own, so a state can be moved out of it.
ReadState ChooseState(ReadRecord record, const StatsStamp& stats) {
  for (auto it = record.states.rbegin(); it != record.states.rend(); ++it) {
    if (it->stats == stats) return std::move(*it);
  }
  if (record.states.empty()) return ReadState{};
  return std::move(record.states.back());
}

ReadRecord LoadReadRecord() {
  struct stat st;
  // Only a file that does not exist gives an empty record; any other failure of stat goes on to
  // the read, since taking it for no record would have logs counted again.
  if (stat(kReadRecordFileName, &st) != 0 && errno == ENOENT) return ReadRecord{};
  ReadRecord record;
  std::string error;
  if (!DecodeReadRecord(ReadWholeKeptFile(kReadRecordFileName), &record, &error)) {
    throw FatalError("damaged file " + std::string(kReadRecordFileName) + ": " + error +
                     "; delete it to start afresh (see kavrint(1))");
  }
  return record;
}

}  // namespace kavrint
