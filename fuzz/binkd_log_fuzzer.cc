// binkd's lines and the pairing of their sessions: every line is recognised as a plain
// reading of binkd's line form says, and a log cut anywhere between lines into stretches
// read apart, then taken in order, gives the sessions, the open starts and the stamps of
// a plain pairing that reads the lines one by one.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "intake/binkd_log.h"
#include "intake/line_reader.h"

namespace {

using namespace kavrint;

bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// binkd's line form, read field by field.
struct PlainLine {
  std::string stamp;
  int month = 0, day = 0, second_of_day = 0;
  std::string process;
  std::string text;
};

bool PlainParse(const std::string& line, PlainLine* out) {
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
  out->month = static_cast<int>(month - std::begin(kMonths)) + 1;
  out->day = std::stoi(stamp.substr(0, 2));
  out->second_of_day = std::stoi(stamp.substr(7, 2)) * 3600 + std::stoi(stamp.substr(10, 2)) * 60 +
                       std::stoi(stamp.substr(13, 2));
  out->process = std::to_string(std::stoull(line.substr(19, close - 19)));
  out->text = line.substr(close + 2);
  return true;
}

// Day of year 1 to 366 (or more for a day beyond its month), with or without 29 Feb.
int DayOfYear(int month, int day, bool leap) {
  const int lengths[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int total = day;
  for (int m = 1; m < month; ++m) total += lengths[m - 1];
  return total;
}

int64_t PlainSeconds(const PlainLine& a, const PlainLine& b) {
  const bool leap = (a.month == 2 && a.day == 29) || (b.month == 2 && b.day == 29);
  const int year = leap ? 366 : 365;
  int days = DayOfYear(b.month, b.day, leap) - DayOfYear(a.month, a.day, leap);
  while (days < 0) days += year;
  while (days >= year) days -= year;
  return int64_t{days} * 86400 + b.second_of_day - a.second_of_day;
}

// The session text of a done line's address, or "" when it counts nothing.
std::string PlainNode(std::string text, bool* counts) {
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

struct PlainRun {
  std::vector<std::string> sessions;  // "node,seconds"
  std::string first, last;
  size_t open = 0;
};

PlainRun PlainPairing(const std::vector<std::string>& lines) {
  PlainRun run;
  std::map<std::string, PlainLine> open;
  for (const std::string& line : lines) {
    PlainLine parsed;
    const bool binkd = PlainParse(line, &parsed);
    binkd::Line fast;
    FUZZ_CHECK(binkd::ParseLine(line, &fast) == binkd);
    if (!binkd) continue;
    FUZZ_CHECK(fast.stamp == parsed.stamp && fast.text == parsed.text);
    FUZZ_CHECK(std::to_string(fast.process) == parsed.process);
    if (run.first.empty()) run.first = parsed.stamp;
    run.last = parsed.stamp;
    const std::string& t = parsed.text;
    if (t.rfind("outgoing session with ", 0) == 0 || t.rfind("incoming session with ", 0) == 0) {
      open[parsed.process] = parsed;
    } else if (t.rfind("done (", 0) == 0) {
      auto it = open.find(parsed.process);
      if (it == open.end()) continue;
      bool counts = false;
      const std::string node = PlainNode(t, &counts);
      if (counts) {
        run.sessions.push_back(node + "," + std::to_string(PlainSeconds(it->second, parsed)));
      }
      open.erase(it);
    }
  }
  run.open = open.size();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const uint8_t cuts[3] = {in.Byte(), in.Byte(), in.Byte()};
  const std::string_view bytes = in.Rest();
  std::string log;  // the input's lines, each ended by LF
  const std::vector<std::string> lines = SplitLines(bytes);
  for (const std::string& line : lines) log += line + "\n";
  const PlainRun plain = PlainPairing(lines);

  // Cut between lines at up to three places picked by the input, then read the pieces
  // apart and take them in order; the middle pieces are first taken into each other.
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\n') starts.push_back(i + 1);
  }
  std::vector<size_t> at = {0, log.size()};
  for (uint8_t c : cuts) at.push_back(starts[c % starts.size()]);
  std::sort(at.begin(), at.end());
  std::vector<binkd::Stretch> stretches(at.size() - 1);
  std::vector<binkd::Session> sessions;
  for (size_t k = 0; k + 1 < at.size(); ++k) {
    binkd::ScanChunk(std::string_view(log).substr(at[k], at[k + 1] - at[k]), &stretches[k],
                     &sessions);
  }
  binkd::Pairing run;
  run.Append(std::move(stretches[0].pairing), &sessions);
  stretches[1].pairing.Append(std::move(stretches[2].pairing), &sessions);
  run.Append(std::move(stretches[1].pairing), &sessions);
  run.Append(std::move(stretches[3].pairing), &sessions);

  std::vector<std::string> got;
  for (const binkd::Session& s : sessions) {
    got.push_back(std::string(s.node.text()) + "," + std::to_string(s.seconds));
  }
  std::vector<std::string> want = plain.sessions;
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  FUZZ_CHECK(got == want);
  FUZZ_CHECK(run.open_count() == plain.open);

  std::string first, last;
  for (const binkd::Stretch& s : stretches) {
    if (!s.seen) continue;
    if (first.empty()) first.assign(s.first_stamp, binkd::kStampLength);
    last.assign(s.last_stamp, binkd::kStampLength);
  }
  FUZZ_CHECK(first == plain.first && last == plain.last);
  return 0;
}
