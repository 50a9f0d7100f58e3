// Times the log scan and the session tally of a processing run on one log.
//
//   kavrint_scan_bench LOG [REPEATS]
//
// Runs in a fresh temporary directory (the temp files go there), with the in-memory
// console, and prints the best times of REPEATS runs in seconds (scan and tally, scan
// alone, tally alone) and the number of sessions found.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "intake/log_scanner.h"
#include "shell/app_state.h"
#include "tally/session_tally.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LOG [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string log = std::filesystem::absolute(argv[1]).string();
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  char dir_template[] = "/tmp/kavrint-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr || chdir(dir_template) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  double best = 1e9, best_scan = 1e9, best_tally = 1e9;
  kavrint::AppState state;
  for (int i = 0; i < repeats; ++i) {
    state = kavrint::AppState{};
    state.logs.entries[0] = state.logs.paths[0] = log;
    auto console = kavrint::console::Console::InMemory();
    auto start = std::chrono::steady_clock::now();
    kavrint::ScanLogs(state, *console);
    auto scanned = std::chrono::steady_clock::now();
    if (state.options.DataFound) kavrint::TallySessions(state, *console);
    auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(end - start).count());
    best_scan = std::min(best_scan, std::chrono::duration<double>(scanned - start).count());
    best_tally = std::min(best_tally, std::chrono::duration<double>(end - scanned).count());
  }
  // Best of the runs: total, scan, tally (seconds), then the sessions found.
  std::printf("%.4f %.4f %.4f %lld\n", best, best_scan, best_tally,
              static_cast<long long>(state.SessionCount));
  std::filesystem::remove_all(dir_template);
  return 0;
}
