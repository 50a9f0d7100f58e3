// A whole processing run in a directory of its own, from an arbitrary log and an
// arbitrary earlier statistics file (any length, any figures): it ends normally, writes
// a report of whole CR LF lines, removes its temp files, keeps every earlier record in
// its place, adds each new node once, and leaves the statistics untouched when the log
// held no session.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "console/console.h"
#include "fuzz_support.h"
#include "intake/log_scanner.h"
#include "maintenance/system_name_field.h"
#include "report/run_end.h"
#include "shell/app.h"
#include "shell/app_state.h"
#include "shell/processing_run.h"
#include "tally/session_tally.h"
#include "tally/stats_file.h"

namespace {

using kavrint::fuzz::ReadFile;
using kavrint::fuzz::WriteFile;

bool Exists(const char* name) {
  struct stat st;
  return stat(name, &st) == 0;
}

std::string Trimmed(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavrint::fuzz::UseFuzzZone();  // the sessions read as local time in a zone with summer time
  kavrint::fuzz::EnterScratchDirectory("kavrint-fuzz-run");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  // Flags: bit 0 an earlier statistics file, bits 1 and 2 -NHA and -XT, bits 3 to 5 its
  // number of records, bit 6 a torn tail after them, bit 7 -KTF.
  fuzz::InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const bool had_stats = (flags & 1) != 0;
  const size_t records = (flags >> 3) & 7;
  std::string old_stats(in.Take(records * StatRecord::kEncodedLength));
  if ((flags & 0x40) != 0) old_stats += in.Take(5);
  const std::string_view log = in.Rest();

  const bool keep = (flags & 0x80) != 0;
  unlink(kStatsFileName);
  unlink(kSessionFileName);
  unlink(kTallyFileName);
  if (had_stats) WriteFile(kStatsFileName, old_stats);
  fuzz::WriteLog("fuzz.log", log);

  std::vector<std::string> args = {"LOG=fuzz.log"};
  if ((flags & 2) != 0) args.push_back("-NHA");
  if ((flags & 4) != 0) args.push_back("-XT");
  if (keep) args.push_back("-KTF");
  AppState state;
  state.tail = MakeCommandTail(args);
  state.SystemName = LoadSystemNameField();
  state.SystemDate = "12-22-2026";
  auto console = console::Console::InMemory();
  std::vector<std::string> problems;  // the one log is always there
  FUZZ_CHECK(RunProcessing(state, *console, problems) == 0);

  const fuzz::ReferenceScan scan = fuzz::ScanByLines(log, AppendSessionLine);
  // The only line for standard error: a log with no session line of any form read.
  for (const std::string& problem : problems) {
    FUZZ_CHECK(scan.count == 0 && problem == "log fuzz.log holds no session line Kavrint reads");
  }
  bool no_data = false;
  for (int row = 1; row <= console::kRows; ++row) {
    no_data = no_data ||
              console->screen().RowTextTrimmed(row).find("No data to report") != std::string::npos;
  }
  FUZZ_CHECK(no_data == (scan.count == 0));
  if (!keep) {
    FUZZ_CHECK(!Exists(kSessionFileName) && !Exists(kTallyFileName));
  } else if (scan.count == 0) {
    FUZZ_CHECK(ReadFile(kSessionFileName).empty() && !Exists(kTallyFileName));
  } else {
    // The kept temp files: the session lines sorted with the end marker, one tally line
    // per node with its seconds and minutes.
    std::vector<std::string> sorted = fuzz::CrlfLines(scan.sessions);
    std::sort(sorted.begin(), sorted.end());
    FUZZ_CHECK(ReadFile(kSessionFileName) == fuzz::ReferenceSortedSessions(sorted));
    FUZZ_CHECK(ReadFile(kTallyFileName) == fuzz::ReferenceTally(sorted));
  }
  const std::string report = ReadFile(kReportFileName);
  FUZZ_CHECK(report.size() >= 2 && report.compare(report.size() - 2, 2, "\r\n") == 0);

  if (no_data) {
    FUZZ_CHECK(Exists(kStatsFileName) == had_stats);
    if (had_stats) FUZZ_CHECK(ReadFile(kStatsFileName) == old_stats);
    return 0;
  }
  const StatsFile before = DecodeStatsFile(had_stats ? old_stats : std::string());
  const StatsFile after = DecodeStatsFile(ReadFile(kStatsFileName));
  FUZZ_CHECK(after.records.size() >= before.records.size());
  std::set<std::string> nodes;
  for (size_t i = 0; i < before.records.size(); ++i) {
    FUZZ_CHECK(Trimmed(after.records[i].NodeText()) == Trimmed(before.records[i].NodeText()));
    FUZZ_CHECK(after.records[i].Periods >= before.records[i].Periods);
    nodes.insert(Trimmed(before.records[i].NodeText()));
  }
  for (size_t i = before.records.size(); i < after.records.size(); ++i) {
    FUZZ_CHECK(nodes.insert(Trimmed(after.records[i].NodeText())).second);
    FUZZ_CHECK(after.records[i].Periods == 1);
  }
  // Every session's node is in the statistics now.
  for (const std::string& line : fuzz::CrlfLines(scan.sessions)) {
    const auto padded = PadNode(std::string_view(line).substr(0, line.find(',')));
    FUZZ_CHECK(nodes.count(Trimmed(std::string_view(padded.data(), padded.size()))) == 1);
  }
  FUZZ_CHECK(after.tail.empty() || after.records.size() == before.records.size());
  return 0;
}
