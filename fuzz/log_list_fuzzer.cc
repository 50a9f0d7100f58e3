// The command line of a processing run from arbitrary argument bytes: the command tail,
// the road it takes, the "LOG=" list and the run switches.
#include "fuzz_support.h"
#include "intake/run_options.h"
#include "shell/app.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  // Arguments are separated by zero bytes, as in the kernel's argument block.
  std::vector<std::string> args;
  std::string_view rest = fuzz::AsText(data, size);
  while (!rest.empty()) {
    size_t zero = rest.find('\0');
    args.emplace_back(rest.substr(0, zero));
    rest.remove_prefix(zero == std::string_view::npos ? rest.size() : zero + 1);
  }

  const CommandTail tail = MakeCommandTail(args);
  FUZZ_CHECK(tail.text.size() == tail.typed.size());
  FUZZ_CHECK(tail.text.empty() || tail.text[0] != ' ');
  FUZZ_CHECK(tail.text.find('\r') == std::string::npos);
  for (size_t i = 0; i < tail.text.size(); ++i) FUZZ_CHECK(tail.text[i] == Upper(tail.typed[i]));

  const Road road = ChooseRoad(tail.text);
  FUZZ_CHECK((road == Road::kHelp) == tail.text.empty());
  if (Contains(tail.text, "-SN")) FUZZ_CHECK(road == Road::kSystemName);

  RunOptions options;
  ReadRunSwitches(tail, options);
  FUZZ_CHECK(options.ShowLogPeriod == !Contains(tail.text, "-XT"));
  FUZZ_CHECK(options.PlainBoxChars == Contains(tail.text, "-NHA"));
  FUZZ_CHECK(options.KeepWorkFiles == Contains(tail.text, "-KTF"));

  if (!Contains(tail.text, "LOG=")) return 0;
  LogList logs;
  logs.entries[14] = "stale";
  ParseLogList(tail, logs);
  // The list runs from after the first "LOG=" to the first blank; its first 14 items
  // are the entries, in upper case for the screen and as typed for opening.
  const size_t start = tail.text.find("LOG=") + 4;
  const size_t end = std::min(tail.text.find(' ', start), tail.text.size());
  const std::string list = tail.text.substr(start, end - start);
  std::string joined;
  for (int i = 0; i < kMaxLogs; ++i) {
    const std::string& entry = logs.entries[static_cast<size_t>(i)];
    const std::string& path = logs.paths[static_cast<size_t>(i)];
    FUZZ_CHECK(entry.size() == path.size());
    for (size_t k = 0; k < entry.size(); ++k) FUZZ_CHECK(entry[k] == Upper(path[k]));
    FUZZ_CHECK(entry.find(',') == std::string::npos && entry.find(' ') == std::string::npos);
    if (i > 0) joined += ',';
    joined += entry;
  }
  FUZZ_CHECK(logs.entries[14].empty() && logs.paths[14].empty());
  FUZZ_CHECK(list.compare(0, std::min(list.size(), joined.size()), joined, 0,
                          std::min(list.size(), joined.size())) == 0);
  FUZZ_CHECK(logs.LastLogIndex >= 0 && logs.LastLogIndex < kMaxLogs);
  for (int i = logs.LastLogIndex + 1; i < kMaxLogs; ++i)
    FUZZ_CHECK(logs.entries[static_cast<size_t>(i)].empty());
  if (logs.LastLogIndex > 0)
    FUZZ_CHECK(!logs.entries[static_cast<size_t>(logs.LastLogIndex)].empty());
  return 0;
}
