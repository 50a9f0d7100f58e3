// Helpers shared by the fuzz targets: a check that stops the run with a message, and a
// plain second implementation of the log line rules to compare the fast reader with.
#ifndef KAVRINT_FUZZ_FUZZ_SUPPORT_H_
#define KAVRINT_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// What the scan of one log gives, by the rules applied line by line: the session lines
// (each ended by CR LF), their number, and the log period.
struct ReferenceScan {
  std::string sessions;
  int64_t count = 0;
  bool begin_seen = false;
  std::string start, end;
};

// A tag counts when it begins at column 19 or later.
inline bool HasTagFrom19(const std::string& line, std::string_view tag) {
  return line.size() > 18 && line.find(tag, 18) != std::string::npos;
}

template <typename AppendSession>
ReferenceScan ScanByLines(std::string_view bytes, AppendSession append_session) {
  ReferenceScan e;
  ForEachReferenceLogLine(bytes, [&](const std::string& line) {
    if (HasTagFrom19(line, "BINK begin,") && !e.begin_seen) {
      e.begin_seen = true;
      e.start = line.substr(2, 15);
    }
    if (HasTagFrom19(line, "BINK end,")) e.end = line.substr(2, 15);
    if (HasTagFrom19(line, "Seconds:") && append_session(line, &e.sessions)) ++e.count;
  });
  return e;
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
