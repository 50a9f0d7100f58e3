// Helpers shared by the fuzz targets: a check that stops the run with a message, and a
// plain second implementation of the log line rules to compare the fast reader with.
#ifndef KAVRINT_FUZZ_FUZZ_SUPPORT_H_
#define KAVRINT_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "binkd_reference.h"
#include "intake/session_line.h"
#include "intake/text_scan.h"
#include "tally/number_text.h"

namespace kavrint::fuzz {

// libFuzzer saves the input and reports a crash on abort().
[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition)                                                \
  do {                                                                       \
    if (!(condition)) ::kavrint::fuzz::Fail(__FILE__, __LINE__, #condition); \
  } while (false)

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view()
                   : std::string_view(reinterpret_cast<const char*>(data), size);
}

// Reads the fuzz input from the front, a byte or a piece at a time; past the end it
// gives zeros and empty texts.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : rest_(AsText(data, size)) {}
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  std::string_view Take(size_t n) {
    std::string_view piece = rest_.substr(0, n);
    rest_.remove_prefix(piece.size());
    return piece;
  }
  std::string_view Rest() {
    std::string_view all = rest_;
    rest_ = {};
    return all;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Calls `take(line)` for each line of a log file's bytes, one byte at a time: a byte 26
// ends the file, zero bytes are dropped, CR, LF and CR LF each end a line, the last line
// needs no line end.
template <typename Take>
void ForEachReferenceLogLine(std::string_view bytes, Take take) {
  std::string line;
  bool open = false;      // a line has begun and not ended
  bool after_cr = false;  // the previous kept byte was a CR
  for (char c : bytes) {
    if (c == 26) break;
    if (c == 0) continue;
    if (c == '\n' && after_cr) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    if (c == '\r' || c == '\n') {
      take(line);
      line.clear();
      open = false;
    } else {
      line.push_back(c);
      open = true;
    }
  }
  if (open) take(line);
}

inline std::vector<std::string> ReferenceLogLines(std::string_view bytes) {
  std::vector<std::string> lines;
  ForEachReferenceLogLine(bytes, [&](const std::string& line) { lines.push_back(line); });
  return lines;
}

// The lines of `text` split at CR LF (a final one without it included).
inline std::vector<std::string> CrlfLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
  }
  return lines;
}

// binkd's lines, read field by field, and the pairing of their sessions.
inline bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// binkd's line form, read field by field.
struct PlainLine {
  std::string stamp;
  PlainStamp time;
  std::string process;
  std::string text;
};

inline bool PlainParse(const std::string& line, PlainLine* out) {
  static const std::string kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (line.size() < 22 || std::string("!?+- ").find(line[0]) == std::string::npos) return false;
  if (line.substr(1, 1) != " " || line.substr(17, 2) != " [") return false;
  const std::string stamp = line.substr(2, 15);
  if (!Digits(stamp.substr(0, 2)) || stamp[2] != ' ' || stamp[6] != ' ' ||
      !Digits(stamp.substr(7, 2)) || stamp[9] != ':' || !Digits(stamp.substr(10, 2)) ||
      stamp[12] != ':' || !Digits(stamp.substr(13, 2))) {
    return false;
  }
  const auto month = std::find(std::begin(kMonths), std::end(kMonths), stamp.substr(3, 3));
  if (month == std::end(kMonths)) return false;
  const size_t close = line.find("] ", 19);
  if (close == std::string::npos || close - 19 > 10 || !Digits(line.substr(19, close - 19))) {
    return false;
  }
  out->stamp = stamp;
  out->time.month = static_cast<int>(month - std::begin(kMonths)) + 1;
  out->time.day = std::stoi(stamp.substr(0, 2));
  out->time.hour = std::stoi(stamp.substr(7, 2));
  out->time.minute = std::stoi(stamp.substr(10, 2));
  out->time.second = std::stoi(stamp.substr(13, 2));
  out->process = std::to_string(std::stoull(line.substr(19, close - 19)));
  out->text = line.substr(close + 2);
  return true;
}

// The session text of a done line's address, or "" when it counts nothing.
inline std::string PlainNode(std::string text, bool* counts) {
  text = text.substr(6);
  if (text.rfind("to ", 0) == 0) {
    text = text.substr(3);
  } else if (text.rfind("from ", 0) == 0) {
    text = text.substr(5);
  }
  *counts = false;
  if (text.find(',') == std::string::npos) return "";
  std::string node = text.substr(0, text.find(','));
  node = node.substr(0, node.find('@'));
  if (node == "?" || node == "0/0" || node == "1:0/0" || node == "BBS") return "";
  *counts = true;
  return node.substr(0, 15);
}

// The plain pairing: open starts by process number, a done line ends its process's. The
// seconds of the sessions wait for the years of the log's stamps, known at its end.
struct PlainBinkdPairing {
  struct Ended {
    std::string node;
    PlainStamp start, done;
    size_t done_index;  // in `months`
  };
  std::map<std::string, PlainLine> open;
  std::vector<int> months;  // of the start and done lines, in log order
  int last_month = 0;       // of the last binkd line
  std::vector<Ended> ended;  // the sessions that count

  void Read(const PlainLine& line) {
    last_month = line.time.month;
    const std::string& t = line.text;
    if (t.rfind("outgoing session with ", 0) == 0 || t.rfind("incoming session with ", 0) == 0 ||
        t.rfind("session with ", 0) == 0) {
      months.push_back(line.time.month);
      open[line.process] = line;
      return;
    }
    if (t.rfind("done (", 0) != 0) return;
    months.push_back(line.time.month);
    auto it = open.find(line.process);
    if (it == open.end()) return;
    bool counts = false;
    const std::string node = PlainNode(t, &counts);
    if (counts) ended.push_back(Ended{node, it->second.time, line.time, months.size() - 1});
    open.erase(it);
  }
  // The sessions that count, node and seconds, in the order of their done lines, of a log
  // last written at `written`.
  std::vector<std::pair<std::string, int64_t>> Finish(time_t written) const {
    const std::vector<int> years = PlainYears(months, last_month, written);
    std::vector<std::pair<std::string, int64_t>> out;
    for (const Ended& e : ended) {
      out.emplace_back(e.node, PlainSessionSeconds(e.start, e.done, years[e.done_index]));
    }
    return out;
  }
};

// What the scan of one log gives, by the rules applied line by line: the session lines
// (each ended by CR LF), their number, and the log period.
struct ReferenceScan {
  std::string sessions;
  int64_t count = 0;
  bool begin_seen = false;
  std::string start, end;
  bool mailer_period = false;  // a binkd line gave start or end
  // A binkd line was read: the scan's lines are the same, but the binkd sessions need not
  // stand in file order (the tally sorts them).
  bool binkd = false;
};

// A tag counts when it begins at column 19 or later.
inline bool HasTagFrom19(const std::string& line, std::string_view tag) {
  return line.size() > 18 && line.find(tag, 18) != std::string::npos;
}

// The scan of a log last written at `written`.
template <typename AppendSession>
ReferenceScan ScanByLines(std::string_view bytes, AppendSession append_session,
                          time_t written = kLogWritten) {
  ReferenceScan e;
  PlainBinkdPairing pairing;
  std::string binkd_first, binkd_last;
  bool end_seen = false;
  ForEachReferenceLogLine(bytes, [&](const std::string& line) {
    PlainLine binkd;
    if (PlainParse(line, &binkd)) {  // read as a binkd line only
      e.binkd = true;
      if (binkd_first.empty()) binkd_first = binkd.stamp;
      binkd_last = binkd.stamp;
      pairing.Read(binkd);
      return;
    }
    if (HasTagFrom19(line, "BINK begin,") && !e.begin_seen) {
      e.begin_seen = true;
      e.start = line.substr(2, 15);
    }
    if (HasTagFrom19(line, "BINK end,")) {
      end_seen = true;
      e.end = line.substr(2, 15);
    }
    if (HasTagFrom19(line, "Seconds:") && append_session(line, &e.sessions)) ++e.count;
  });
  for (const auto& [node, seconds] : pairing.Finish(written)) {
    e.sessions += node + ", " + std::to_string(seconds) + " \r\n";
    ++e.count;
  }
  if (!e.begin_seen && !binkd_first.empty()) {
    e.start = binkd_first;
    e.mailer_period = true;
  }
  if (!end_seen && !binkd_last.empty()) {
    e.end = binkd_last;
    e.mailer_period = true;
  }
  return e;
}

// The scan's session lines `got` are those of `expected`: in the same order, or, where
// binkd lines were read, in any order.
inline bool SameSessions(std::string_view got, const ReferenceScan& expected) {
  if (!expected.binkd) return got == expected.sessions;
  std::vector<std::string> a = CrlfLines(got), b = CrlfLines(expected.sessions);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

// The bytes of a file of the fuzz run's directory; a missing file fails the check.
inline std::string ReadFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  FUZZ_CHECK(file.good());
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

inline void WriteFile(const char* name, std::string_view bytes) {
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(file.good());
}

// A log for the scan: its bytes, last written at kLogWritten.
inline void WriteLog(const char* name, std::string_view bytes) {
  WriteFile(name, bytes);
  FUZZ_CHECK(SetLogWritten(name));
}

// The node text of a session line (before its first comma) and its seconds (after its
// last comma).
inline std::string NodeOf(const std::string& line) { return line.substr(0, line.find(',')); }

inline int32_t SecondsOf(const std::string& line) {
  size_t comma = line.rfind(',');
  return comma == std::string::npos
             ? 0
             : kavrint::TextToInteger(std::string_view(line).substr(comma + 1));
}

// What the tally must write for the session lines `sorted` (in sorted order): the
// session temp file (each line with CR LF, then the end marker), and the tally file (per
// node its seconds' sum and that sum / 60 in single precision).
inline std::string ReferenceSortedSessions(const std::vector<std::string>& sorted) {
  std::string text;
  for (const std::string& line : sorted) text += line + "\r\n";
  return text + std::string(kavrint::kEndMarkerLine);
}

inline std::string ReferenceTally(const std::vector<std::string>& sorted) {
  std::string tally;
  for (size_t i = 0; i < sorted.size();) {
    const std::string node = NodeOf(sorted[i]);
    int64_t sum = 0;
    for (; i < sorted.size() && NodeOf(sorted[i]) == node; ++i) sum += SecondsOf(sorted[i]);
    tally += node + "," + kavrint::NumberText(sum) + " ," +
             kavrint::NumberText(static_cast<float>(sum) / 60.0f) + " \r\n";
  }
  return tally;
}

// Makes a fresh directory under /tmp named from `prefix` and moves into it: the
// program's files (temp files, statistics, report) are written to the current directory.
inline void EnterScratchDirectory(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
  FUZZ_CHECK(chdir(dir.data()) == 0);
}

}  // namespace kavrint::fuzz

#endif  // KAVRINT_FUZZ_FUZZ_SUPPORT_H_
