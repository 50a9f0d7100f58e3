// The scan and tally of a large log (8 to 14 MiB, the fuzz input repeated), which the
// scan cuts into stretches read by several threads and the tally takes grouped from the
// scan: the session lines, the session count, the log period, the tally and the sorted
// session temp file equal what a plain line-by-line reading of the same file gives.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fuzz_support.h"
#include "intake/log_scanner.h"
#include "tally/session_tally.h"
#include "tally/stats_file.h"

namespace {

using kavrint::fuzz::ReadFile;
using kavrint::fuzz::WriteFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavrint::fuzz::UseFuzzZone();  // the sessions read as local time in a zone with summer time
  kavrint::fuzz::EnterScratchDirectory("kavrint-fuzz-stretch");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  fuzz::InputReader in(data, size);
  // The file's size: 8 MiB and up to 6 MiB more, so that 2 or 3 stretches are cut, with
  // the cut points anywhere in the repeated text.
  const size_t target = (size_t{8} << 20) + (in.Byte() % 4) * (size_t{2} << 20) + in.Byte() * 4099u;
  const std::string_view unit = in.Rest();
  if (unit.empty()) return 0;
  std::string log;
  log.reserve(target + unit.size());
  while (log.size() < target) log.append(unit);
  fuzz::WriteLog("fuzz.log", log);

  LogList logs;
  logs.entries[0] = "FUZZ.LOG";
  logs.paths[0] = "fuzz.log";
  logs.LastLogIndex = 0;
  NoProgress progress;
  const ScanResult scan = ScanLogs(logs, progress);
  const ScannedSessions& scanned = scan.sessions;

  const fuzz::ReferenceScan expected = fuzz::ScanByLines(log, AppendSessionLine);
  // The session lines as the scan hands them on: grouped, or written as text.
  std::string sessions;
  for (const SessionGroups& part : scanned.parts) part.AppendText(&sessions);
  if (scanned.parts.empty()) sessions = ReadFile(kSessionFileName);
  FUZZ_CHECK(fuzz::SameSessions(sessions, expected));
  FUZZ_CHECK(scan.SessionCount == expected.count);
  FUZZ_CHECK(scan.DataFound() == (expected.count > 0));
  FUZZ_CHECK(scan.BeginSeen == expected.begin_seen);
  FUZZ_CHECK(scan.LogPeriodStart == expected.start);
  FUZZ_CHECK(scan.LogPeriodEnd == expected.end);
  FUZZ_CHECK(scan.MailerLogPeriod == expected.mailer_period);
  if (!scan.DataFound()) return 0;

  TallySessions(scan.SessionCount, progress, scanned);
  std::vector<std::string> sorted = fuzz::CrlfLines(expected.sessions);
  std::sort(sorted.begin(), sorted.end());
  FUZZ_CHECK(ReadFile(kTallyFileName) == fuzz::ReferenceTally(sorted));
  FUZZ_CHECK(ReadFile(kSessionFileName) == fuzz::ReferenceSortedSessions(sorted));
  return 0;
}
