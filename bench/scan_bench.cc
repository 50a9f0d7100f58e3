// Times the log scan and the session tally of a processing run on one log, beside
// `LC_ALL=C grep -F -c "Seconds:"` on the same file, and optionally a whole run of the
// program.
//
//   kavrint_scan_bench LOG [REPEATS] [KAVRINT_BINARY]
//
// The scan and tally run in a fresh temporary directory (the temp files go there) with the
// in-memory console. Every time is the best of REPEATS runs (default 5), from a warm page
// cache. grep writes into a pipe, never to /dev/null (where GNU grep stops at the first
// match).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "intake/log_scanner.h"
#include "shell/app_state.h"
#include "support/child.h"
#include "tally/session_tally.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Runs `argv` in `cwd` with LC_ALL=C, its standard output read from a pipe; returns the
// wall time and puts the output into `out`.
double TimeCommand(const std::vector<std::string>& argv, const std::string& cwd, std::string* out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::exit(1);
  kavrint::testing::ChildSetup setup;
  setup.cwd = cwd;
  setup.out = fds[1];
  setup.err = 2;
  setup.env = {{"LC_ALL", "C"}};
  const std::vector<std::string> args(argv.begin() + 1, argv.end());
  auto start = Clock::now();
  const pid_t pid = kavrint::testing::StartChild(argv[0], args, setup);
  close(fds[1]);
  out->clear();
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  kavrint::testing::WaitChild(pid);
  return Seconds(start, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LOG [REPEATS] [KAVRINT_BINARY]\n", argv[0]);
    return 2;
  }
  const std::string log = std::filesystem::absolute(argv[1]).string();
  const int repeats = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  char dir_template[] = "/tmp/kavrint-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr || chdir(dir_template) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  const std::string dir = dir_template;

  double best = 1e9, best_scan = 1e9, best_tally = 1e9;
  int64_t session_count = 0;
  for (int i = 0; i < repeats; ++i) {
    kavrint::LogList logs;
    logs.entries[0] = logs.paths[0] = log;
    kavrint::NoProgress progress;
    auto start = Clock::now();
    kavrint::ScanResult scan = kavrint::ScanLogs(logs, progress);
    auto scanned = Clock::now();
    if (scan.DataFound()) kavrint::TallySessions(scan.SessionCount, progress, scan.sessions);
    session_count = scan.SessionCount;
    auto end = Clock::now();
    best = std::min(best, Seconds(start, end));
    best_scan = std::min(best_scan, Seconds(start, scanned));
    best_tally = std::min(best_tally, Seconds(scanned, end));
  }

  double best_grep = 1e9;
  std::string grep_out;
  for (int i = 0; i < repeats; ++i) {
    best_grep =
        std::min(best_grep, TimeCommand({"grep", "-F", "-c", "Seconds:", log}, dir, &grep_out));
  }
  while (!grep_out.empty() && grep_out.back() == '\n') grep_out.pop_back();

  std::printf("log:                   %s (%lld bytes)\n", log.c_str(),
              static_cast<long long>(std::filesystem::file_size(log)));
  std::printf("scan + tally:          %.4f s (scan %.4f s, tally %.4f s), %lld sessions\n", best,
              best_scan, best_tally, static_cast<long long>(session_count));
  std::printf("grep -F -c \"Seconds:\": %.4f s (%s lines)\n", best_grep, grep_out.c_str());
  std::printf("ratio scan+tally/grep: %.2f\n", best / best_grep);

  if (argc > 3) {
    // The whole program in plain mode, statistics and report included; the statistics
    // file of the first run is removed so that every run creates it anew.
    double best_run = 1e9;
    std::string run_out;
    for (int i = 0; i < repeats; ++i) {
      std::filesystem::remove(dir + "/KVRTSTAT.DAT");
      best_run = std::min(best_run, TimeCommand({argv[3], "LOG=" + log}, dir, &run_out));
    }
    std::printf("whole run:             %.4f s\n", best_run);
    std::printf("ratio whole run/grep:  %.2f\n", best_run / best_grep);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
