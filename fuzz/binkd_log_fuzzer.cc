// binkd's lines and the pairing of their sessions: every line is recognised as a plain
// reading of binkd's line form says, and a log cut anywhere between lines into stretches
// read apart, then taken in order and the log finished, gives the sessions (their seconds
// by the years of the stamps and local time in a zone with summer time), the open starts
// and the stamps of a plain pairing that reads the lines one by one.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "intake/binkd_log.h"
#include "intake/line_reader.h"

namespace {

using namespace kavrint;

using fuzz::PlainLine;
using fuzz::PlainParse;

struct PlainRun {
  std::vector<std::string> sessions;  // "node,seconds"
  std::string first, last;
  size_t open = 0;
};

PlainRun PlainPairing(const std::vector<std::string>& lines) {
  PlainRun run;
  fuzz::PlainBinkdPairing pairing;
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
    pairing.Read(parsed);
  }
  for (const auto& [node, seconds] : pairing.Finish(fuzz::kLogWritten)) {
    run.sessions.push_back(node + "," + std::to_string(seconds));
  }
  run.open = pairing.open.size();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavrint::fuzz::UseFuzzZone();  // the sessions read as local time in a zone with summer time
  return 0;
}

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
  // As the scan ends a log: the sessions that wait for the years of their stamps.
  run.FinishLog(fuzz::kLogWritten, &sessions);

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
