// The whole log scan on an arbitrary log file: the session temp file, the session count
// and the log period equal what a plain line-by-line reading of the same file gives.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "console/console.h"
#include "fuzz_support.h"
#include "intake/log_scanner.h"
#include "shell/app_state.h"

namespace {

using kavrint::fuzz::ReadFile;
using kavrint::fuzz::WriteFile;

constexpr size_t kBlockSizes[] = {1, 2, 3, 16, 17, 40, 64, 4096, size_t{1} << 20};


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The scan writes its temp file into the current directory.
  kavrint::fuzz::EnterScratchDirectory("kavrint-fuzz-scan");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  fuzz::InputReader in(data, size);
  const size_t block = kBlockSizes[in.Byte() % std::size(kBlockSizes)];
  const std::string_view bytes = in.Rest();
  WriteFile("fuzz.log", bytes);

  AppState state;
  state.logs.entries[0] = "FUZZ.LOG";
  state.logs.paths[0] = "fuzz.log";
  state.logs.LastLogIndex = 0;
  auto console = console::Console::InMemory();
  ScanLogs(state, *console, block);

  const fuzz::ReferenceScan expected = fuzz::ScanByLines(bytes, AppendSessionLine);
  FUZZ_CHECK(ReadFile(kSessionFileName) == expected.sessions);
  FUZZ_CHECK(state.SessionCount == expected.count);
  FUZZ_CHECK(state.options.DataFound == (expected.count > 0));
  FUZZ_CHECK(state.options.BeginSeen == expected.begin_seen);
  FUZZ_CHECK(state.LogPeriodStart == expected.start);
  FUZZ_CHECK(state.LogPeriodEnd == expected.end);
  FUZZ_CHECK(state.logs.entries[0] == "FUZZ.LOG");
  return 0;
}
