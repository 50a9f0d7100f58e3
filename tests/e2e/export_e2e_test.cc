// The built program's -CSV and -JSON roads: a hand-made statistics file against the
// expected texts, both texts read by real parsers, a file written by runs read back to the
// same figures, the missing file, a reader that stops early, and a terminal on standard
// output that receives the data and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "maintenance/packing.h"
#include "maintenance/stat_file_fixture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Marked records, a node that is a prefix of another, damaged figures, a node of all 15
// characters, code-page characters with a quote, a comma and a backslash, the mark padded
// with zero bytes (not a mark), an all-zero record, and a torn tail.
std::string HandMadeFile() {
  return Record("1:234/5", 0, 3, 4.5f, 1.5f) + Record(DeletionMark, 2, 1, 2, 2) +
         Record("1:234", 1.3f, 2, 2.6f, 1.3f) + Record("2:2/2", kNaN, 2, kInf, -kInf) +
         Record("21:12345/123456", 1e30f, 32767, 3e6f, 91.5f) +
         Record("Z\x81rich \xCE\"a\",b\\", -0.0f, -32768, 80.0f / 60.0f, 0.05f) +
         Record(DeletionMark, 0, 5, 10, 2) +
         Record(std::string("9:999/9\0\0\0\0\0\0\0\0", 15), 1, 1, 1, 1) +
         std::string(StatRecord::kEncodedLength, '\0') + "torn tail";
}

const char kHandMadeCsv[] =
    "node,current_minutes,periods,total_minutes,average_minutes,marked_for_deletion\r\n"
    "1:234/5,0,3,4.5,1.5,false\r\n"
    "9:999/9,2,1,2,2,true\r\n"
    "1:234,1.3,2,2.6,1.3,false\r\n"
    "2:2/2,NaN,2,Inf,-Inf,false\r\n"
    "21:12345/123456,1e+30,32767,3e+06,91.5,false\r\n"
    "\"Z\u00FCrich \u256C\"\"a\"\",b\\\",-0,-32768,1.3333334,0.05,false\r\n"
    "9:999/9,0,5,10,2,true\r\n"
    "9:999/9,1,1,1,1,false\r\n"
    ",0,0,0,0,false\r\n";

const char kHandMadeJson[] =
    "[\n"
    "  {\"node\": \"1:234/5\", \"current_minutes\": 0, \"periods\": 3, \"total_minutes\": 4.5, "
    "\"average_minutes\": 1.5, \"marked_for_deletion\": false},\n"
    "  {\"node\": \"9:999/9\", \"current_minutes\": 2, \"periods\": 1, \"total_minutes\": 2, "
    "\"average_minutes\": 2, \"marked_for_deletion\": true},\n"
    "  {\"node\": \"1:234\", \"current_minutes\": 1.3, \"periods\": 2, \"total_minutes\": 2.6, "
    "\"average_minutes\": 1.3, \"marked_for_deletion\": false},\n"
    "  {\"node\": \"2:2/2\", \"current_minutes\": null, \"periods\": 2, \"total_minutes\": null, "
    "\"average_minutes\": null, \"marked_for_deletion\": false},\n"
    "  {\"node\": \"21:12345/123456\", \"current_minutes\": 1e+30, \"periods\": 32767, "
    "\"total_minutes\": 3e+06, \"average_minutes\": 91.5, \"marked_for_deletion\": false},\n"
    "  {\"node\": \"Z\u00FCrich \u256C\\\"a\\\",b\\\\\", \"current_minutes\": -0, \"periods\": "
    "-32768, \"total_minutes\": 1.3333334, \"average_minutes\": 0.05, "
    "\"marked_for_deletion\": false},\n"
    "  {\"node\": \"9:999/9\", \"current_minutes\": 0, \"periods\": 5, \"total_minutes\": 10, "
    "\"average_minutes\": 2, \"marked_for_deletion\": true},\n"
    "  {\"node\": \"9:999/9\", \"current_minutes\": 1, \"periods\": 1, \"total_minutes\": 1, "
    "\"average_minutes\": 1, \"marked_for_deletion\": false},\n"
    "  {\"node\": \"\", \"current_minutes\": 0, \"periods\": 0, \"total_minutes\": 0, "
    "\"average_minutes\": 0, \"marked_for_deletion\": false}\n"
    "]\n";

const char kEmptyCsv[] =
    "node,current_minutes,periods,total_minutes,average_minutes,marked_for_deletion\r\n";

// Names, sizes, change times and bytes of everything in `dir`.
std::string Snapshot(const TempDir& dir) {
  std::string all;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    struct stat st;
    EXPECT_EQ(lstat(entry.path().c_str(), &st), 0);
    all += entry.path().filename().string() + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_nsec) + "\n";
    if (S_ISREG(st.st_mode)) all += ReadFileBytes(entry.path().string()) + "\n";
  }
  return all;
}

// Reads an export with Python's own csv or json module and prints each record as
// node|current|periods|total|average|marked, a figure as the little-endian bytes of the
// single it reads back to ("nan" for a NaN, "null" for JSON's null).
constexpr char kParse[] = R"PY(
import csv, json, struct, sys
path, kind = sys.argv[1], sys.argv[2]
names = ["node", "current_minutes", "periods", "total_minutes", "average_minutes",
         "marked_for_deletion"]
with open(path, encoding="utf-8", newline="") as f:
    if kind == "json":
        # Python reads an integer text as an int, which has no negative zero.
        rows = json.load(f, parse_int=lambda t: float(t) if t == "-0" else int(t))
    else:
        table = list(csv.reader(f, strict=True))
        assert table[0] == names, table[0]
        rows = [dict(zip(names, r)) for r in table[1:]]
def figure(v):
    if v is None: return "null"
    v = float(v)
    return "nan" if v != v else struct.pack("<f", v).hex()
out = []
for r in rows:
    assert list(r) == names, list(r)
    marked = r["marked_for_deletion"]
    if kind == "csv": marked = {"true": True, "false": False}[marked]
    assert isinstance(marked, bool)
    periods = int(r["periods"])
    assert kind == "csv" or isinstance(r["periods"], int)
    assert kind == "csv" or r["periods"] == periods
    out.append("|".join([r["node"], figure(r["current_minutes"]), str(periods),
                         figure(r["total_minutes"]), figure(r["average_minutes"]),
                         str(marked).lower()]))
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8") if out else b"")
)PY";

std::string FigureBits(float value, bool json) {
  if (!std::isfinite(value) && json) return "null";
  if (std::isnan(value)) return "nan";
  const auto bits = std::bit_cast<uint32_t>(value);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bits & 0xFF, (bits >> 8) & 0xFF,
                (bits >> 16) & 0xFF, bits >> 24);
  return hex;
}

// What kParse should print for the records of `file_bytes`; `nodes` are their UTF-8 texts.
std::string Expected(const std::string& file_bytes, const std::vector<std::string>& nodes,
                     bool json) {
  const StatsFile file = DecodeStatsFile(file_bytes);
  EXPECT_EQ(file.records.size(), nodes.size());
  std::string all;
  for (size_t i = 0; i < file.records.size() && i < nodes.size(); ++i) {
    const StatRecord& r = file.records[i];
    all += nodes[i] + "|" + FigureBits(r.CurrentMinutes, json) + "|" + std::to_string(r.Periods) +
           "|" + FigureBits(r.TotalMinutes, json) + "|" + FigureBits(r.AverageMinutes, json) + "|" +
           (r.NodeText() == DeletionMark ? "true" : "false") + "\n";
  }
  return all;
}

// Exports the statistics of `dir` in both forms and has Python parse them.
void ExpectParsersReadBack(const TempDir& dir, const std::vector<std::string>& nodes) {
  const std::string stats = dir.Read(kStatsFileName);
  for (const char* kind : {"csv", "json"}) {
    RunResult run = RunKavrint({kind == std::string("csv") ? "-CSV" : "-JSON"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    dir.Write(std::string("export.") + kind, run.out);
    RunResult parsed =
        RunProgram("python3", {"-c", kParse, dir.File(std::string("export.") + kind), kind}, "/");
    ASSERT_EQ(parsed.exit_code, 0) << kind << ": " << parsed.err;
    EXPECT_EQ(parsed.out, Expected(stats, nodes, kind == std::string("json"))) << kind;
    ASSERT_EQ(unlink(dir.File(std::string("export.") + kind).c_str()), 0);
  }
}

TEST(ExportE2eTest, HandMadeFileGivesTheExpectedTexts) {
  TempDir dir;
  dir.Write(kStatsFileName, HandMadeFile());
  const std::string before = Snapshot(dir);
  struct Case {
    std::vector<std::string> args;
    const char* out;
  };
  const Case cases[] = {
      {{"-CSV"}, kHandMadeCsv},
      {{"-json"}, kHandMadeJson},
      {{"LOG=NONE.LOG", "-Csv"}, kHandMadeCsv},  // no run: no log is needed or read
      {{"-JSON", "-XT"}, kHandMadeJson},
  };
  for (const Case& c : cases) {
    RunResult run = RunKavrint(c.args, dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(ExportE2eTest, RealParsersReadTheHandMadeFile) {
  TempDir dir;
  dir.Write(kStatsFileName, HandMadeFile());
  ExpectParsersReadBack(dir, {"1:234/5", "9:999/9", "1:234", "2:2/2", "21:12345/123456",
                              "Z\u00FCrich \u256C\"a\",b\\", "9:999/9", "9:999/9", ""});
}

// 240 nodes over two runs, so that totals and averages are sums and quotients of singles.
TEST(ExportE2eTest, FileWrittenByRunsReadsBackToTheSameFigures) {
  TempDir dir;
  std::string log = "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n";
  std::vector<std::string> nodes;
  for (int i = 0; i < 240; ++i) {
    nodes.push_back(std::to_string(i % 7 + 1) + ":" + std::to_string(100 + i) + "/" +
                    std::to_string(i * 37 % 1000));
    for (int s = 0; s <= i % 3; ++s) {
      log += "* 21 Dec 02:04:35 BINK Seconds: " + std::to_string((i * 7919 + s * 31) % 5000 + 1) +
             "  Tariff: 1  Fee: 0  RFee: 0  System: " + nodes.back() + "\r\n";
    }
  }
  log += "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n";
  dir.Write("BINK.LOG", log);
  ASSERT_EQ(RunKavrint({"LOG=BINK.LOG"}, dir.path()).exit_code, 0);
  dir.Write("BINK.LOG", log.substr(0, log.size() / 2));
  ASSERT_EQ(RunKavrint({"LOG=BINK.LOG"}, dir.path()).exit_code, 0);
  // The records stand in the order the runs appended them; every node has one.
  std::vector<std::string> in_file;
  for (const StatRecord& r : DecodeStatsFile(dir.Read(kStatsFileName)).records) {
    std::string node(r.NodeText());
    in_file.push_back(node.substr(0, node.find(' ')));
  }
  std::vector<std::string> sorted = in_file;
  std::sort(sorted.begin(), sorted.end());
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(sorted, nodes);
  ExpectParsersReadBack(dir, in_file);
}

TEST(ExportE2eTest, MissingStatisticsFileGivesTheEmptyTableAndExitOne) {
  TempDir dir;
  for (const auto& [arg, out] : {std::pair{"-CSV", kEmptyCsv}, std::pair{"-JSON", "[]\n"}}) {
    RunResult run = RunKavrint({arg}, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "kavrint: cannot open file KVRTSTAT.DAT: No such file or directory\n");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ExportE2eTest, UnreadableStatisticsFileEndsInTheTrapWithNothingOnStandardOutput) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File(kStatsFileName).c_str(), 0755), 0);
  RunResult run = RunKavrint({"-CSV"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kavrint: cannot read file KVRTSTAT.DAT: Is a directory\n");
}

TEST(ExportE2eTest, ReaderThatStopsEarlyEndsTheExportQuietly) {
  TempDir dir;
  std::string stats;
  for (int i = 0; i < 100000; ++i) stats += Record(std::to_string(i) + ":1/1", 1.5f, 2, 3, 1.5f);
  dir.Write(kStatsFileName, stats);
  for (const char* arg : {"-CSV", "-JSON"}) {
    RunResult run = RunProgram("/bin/sh",
                               {"-c", "{ " + ShellQuote(KavrintBinary()) + " " + arg +
                                          " 2>err.txt; echo $? >rc.txt; } | head -n 1"},
                               dir.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, arg == std::string("-CSV") ? kEmptyCsv : "[\n");
    EXPECT_EQ(dir.Read("rc.txt"), "0\n") << arg;
    EXPECT_EQ(dir.Read("err.txt"), "") << arg;
  }
}

// With a terminal on standard input and output the export is still the data alone: no
// clear screen, no escape code, no terminal mode changed.
TEST(ExportE2eTest, TerminalOnStandardOutputGetsTheDataAndNothingElse) {
  TempDir dir;
  dir.Write(kStatsFileName, HandMadeFile());
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios modes;
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  cfmakeraw(&modes);  // the bytes arrive as written
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, 0);
    dup2(slave, 1);
    close(master);
    close(slave);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    execl(KavrintBinary().c_str(), KavrintBinary().c_str(), "-CSV", nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, modes.c_lflag);
  EXPECT_EQ(after.c_iflag, modes.c_iflag);
  close(slave);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the output is drained
    out.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  EXPECT_EQ(out, kHandMadeCsv);
}

// What a person sees in an 80 x 25 terminal: the text before the command stays, the data
// follows it.
TEST(ExportE2eTest, TerminalKeepsWhatItShowedBefore) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  dir.Write(kStatsFileName, Record("1:234/5", 0, 3, 4.5f, 1.5f) + Record(DeletionMark, 2, 1, 2, 2));
  TmuxPane pane("echo before; " + ShellQuote(KavrintBinary()) + " -CSV", dir.path());
  ASSERT_EQ(pane.WaitExit(), 0);
  std::vector<std::string> rows = pane.Capture();
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
            (std::vector<std::string>{
                "before",
                "node,current_minutes,periods,total_minutes,average_minutes,marked_for_deletion",
                "1:234/5,0,3,4.5,1.5,false", "9:999/9,2,1,2,2,true", ""}));
}

}  // namespace
}  // namespace kavrint::testing
