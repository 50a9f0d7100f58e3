// The whole log scan on an arbitrary log file: the session temp file, the session count
// and the log period equal what a plain line-by-line reading of the same file gives.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fuzz_support.h"
#include "intake/log_scanner.h"

namespace {

using kavrint::fuzz::ReadFile;
using kavrint::fuzz::WriteFile;

constexpr size_t kBlockSizes[] = {1, 2, 3, 16, 17, 40, 64, 4096, size_t{1} << 20};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavrint::fuzz::UseFuzzZone();  // the sessions read as local time in a zone with summer time
  // The scan writes its temp file into the current directory.
  kavrint::fuzz::EnterScratchDirectory("kavrint-fuzz-scan");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  fuzz::InputReader in(data, size);
  const size_t block = kBlockSizes[in.Byte() % std::size(kBlockSizes)];
  const std::string_view bytes = in.Rest();
  fuzz::WriteLog("fuzz.log", bytes);

  LogList logs;
  logs.entries[0] = "FUZZ.LOG";
  logs.paths[0] = "fuzz.log";
  logs.LastLogIndex = 0;
  NoProgress progress;
  const ScanResult scan =
      ScanLogs(logs, progress, {.block_size = block, .hand_groups_to_tally = false});

  const fuzz::ReferenceScan expected = fuzz::ScanByLines(bytes, AppendSessionLine);
  FUZZ_CHECK(fuzz::SameSessions(ReadFile(kSessionFileName), expected));
  FUZZ_CHECK(scan.SessionCount == expected.count);
  FUZZ_CHECK(scan.DataFound() == (expected.count > 0));
  FUZZ_CHECK(scan.BeginSeen == expected.begin_seen);
  FUZZ_CHECK(scan.LogPeriodStart == expected.start);
  FUZZ_CHECK(scan.LogPeriodEnd == expected.end);
  FUZZ_CHECK(scan.MailerLogPeriod == expected.mailer_period);
  FUZZ_CHECK(logs.entries[0] == "FUZZ.LOG");
  return 0;
}
