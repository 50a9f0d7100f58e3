// The rotations that logrotate makes, under hourly -NEW runs of the built program: every
// set-up ends with each node's total minutes that one plain run over one log holding every
// line the mailer ever wrote gives.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/gzip.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

enum class Rotation { kCreateDelaycompress, kCopyTruncate, kNoCreate };

struct RotationSetUp {
  Rotation rotation;
  bool postrotate_run;  // a run right after each rotation, besides the hourly ones
  bool reused_inode;    // the file the rotation makes takes the inode of one it freed
  bool cut_line;        // an hourly run finds the last line cut mid-way
  bool gzipped;         // the older files are compressed and listed
};

std::string Describe(const RotationSetUp& s) {
  const char* rotations[] = {"create+delaycompress", "copytruncate", "nocreate"};
  return std::string(rotations[static_cast<int>(s.rotation)]) +
         (s.postrotate_run ? ", postrotate run" : ", hourly runs only") +
         (s.reused_inode ? ", new file on a freed inode" : ", new file on a fresh inode") +
         (s.cut_line ? ", last line cut" : ", last line whole") +
         (s.gzipped ? ", older ones gzipped and listed" : ", plain rotated files");
}

// Session i: 1 to 4 whole minutes for one of five nodes.
std::string Session(int i) {
  char line[128];
  std::snprintf(line, sizeof line,
                "* 21 Dec 02:%02d:%02d BINK Seconds: %d  Tariff: 0  Fee: 0  RFee: 0  System: "
                "1:100/%d\n",
                i / 60 % 60, i % 60, 60 * (1 + i % 4), i % 5);
  return line;
}

// The directory of one set-up: the mailer's log, the files logrotate makes, the runs.
class Scene {
 public:
  explicit Scene(const RotationSetUp& s) : s_(s) {
    if (s_.gzipped) {
      dir_.Write("bink.log.1", "");
      dir_.Write("bink.log.2.gz", Gzip(""));
    }
  }

  // The mailer writes `n` sessions; the last one only in part when `cut`.
  void Write(int n, bool cut = false) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += Session(next_++);
    if (cut) {
      rest_ = bytes.substr(bytes.size() - 20);
      bytes.resize(bytes.size() - 20);
    }
    AppendLog(bytes);
  }
  void Complete() {
    AppendLog(rest_);
    rest_.clear();
  }

  void Rotate() {
    Shift();
    const std::string log = dir_.File("bink.log");
    if (s_.rotation == Rotation::kCopyTruncate) {
      NewFile("bink.log.1", dir_.Read("bink.log"));
      fs::resize_file(log, 0);
      return;
    }
    ASSERT_EQ(rename(log.c_str(), dir_.File("bink.log.1").c_str()), 0);
    if (s_.rotation == Rotation::kCreateDelaycompress) NewFile("bink.log", "");
  }

  // A -NEW run: it must end with 0 and write nothing to standard error.
  void Run(const char* when) {
    const std::vector<std::string> args = {
        s_.gzipped ? "LOG=bink.log.2.gz,bink.log.1,bink.log" : "LOG=bink.log", "-NEW"};
    RunResult run = RunKavrint(args, dir_.path());
    EXPECT_EQ(run.exit_code, 0) << when << ": " << run.err;
    EXPECT_EQ(run.err, "") << when;
  }

  const std::string& written() const { return all_; }
  std::string stats() const { return dir_.Read(kStatsFileName); }

 private:
  void AppendLog(const std::string& bytes) {
    all_ += bytes;
    if (!dir_.Exists("bink.log")) {
      NewFile("bink.log", bytes);  // nocreate: the mailer makes it at its first line
      return;
    }
    FILE* f = fopen(dir_.File("bink.log").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
  }

  // The older files move one place on; the oldest is freed (removed, or compressed away).
  void Shift() {
    const char* freed = s_.gzipped ? "bink.log.1" : "bink.log.2";
    if (s_.gzipped) {
      if (dir_.Exists("bink.log.2.gz")) Move("bink.log.2.gz", "bink.log.3.gz");
      dir_.Write("bink.log.2.gz.tmp", Gzip(dir_.Read("bink.log.1")));
      Move("bink.log.2.gz.tmp", "bink.log.2.gz");
    } else if (dir_.Exists("bink.log.1")) {
      if (dir_.Exists("bink.log.2")) Move("bink.log.2", "freed");
      Move("bink.log.1", "bink.log.2");
      freed = "freed";
    }
    if (!dir_.Exists(freed)) return;
    // A recorded inode given to the next new file, as ext4 hands out the one just freed.
    if (s_.reused_inode) {
      if (std::string(freed) != "freed") Move(freed, "freed");
    } else {
      fs::remove(dir_.File(freed));
    }
  }

  // A file the rotation or the mailer makes: on the freed inode, or a fresh one.
  void NewFile(const std::string& name, const std::string& bytes) {
    if (s_.reused_inode && dir_.Exists("freed")) {
      Move("freed", name);
      fs::resize_file(dir_.File(name), 0);
      FILE* f = fopen(dir_.File(name).c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      fclose(f);
      return;
    }
    dir_.Write(name, bytes);
  }

  void Move(const std::string& from, const std::string& to) {
    ASSERT_EQ(rename(dir_.File(from).c_str(), dir_.File(to).c_str()), 0) << from;
  }

  RotationSetUp s_;
  TempDir dir_;
  int next_ = 0;
  std::string rest_;
  std::string all_;
};

std::map<std::string, float> TotalMinutes(const std::string& stats) {
  std::map<std::string, float> totals;
  for (const StatRecord& r : DecodeStatsFile(stats).records) {
    totals[std::string(r.NodeText())] += r.TotalMinutes;
  }
  return totals;
}

std::vector<RotationSetUp> AllSetUps() {
  std::vector<RotationSetUp> all;
  for (Rotation r :
       {Rotation::kCreateDelaycompress, Rotation::kCopyTruncate, Rotation::kNoCreate}) {
    for (int bits = 0; bits < 16; ++bits) {
      all.push_back({r, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0});
    }
  }
  return all;
}

TEST(RotationE2eTest, EveryNodeEndsWithTheMinutesOfOneLogOfEveryLine) {
  int equal = 0;
  for (const RotationSetUp& s : AllSetUps()) {
    SCOPED_TRACE(Describe(s));
    Scene scene(s);
    for (int week = 0; week < 4; ++week) {
      scene.Write(3);
      scene.Run("hourly");
      if (s.cut_line) {
        scene.Write(2, /*cut=*/true);
        scene.Run("hourly, last line cut");
        scene.Complete();
      }
      scene.Write(2);
      scene.Rotate();
      if (s.postrotate_run) scene.Run("postrotate");
    }
    scene.Write(1);
    scene.Run("hourly, last");

    TempDir reference;
    reference.Write("one.log", scene.written());
    RunResult plain = RunKavrint({"LOG=one.log"}, reference.path());
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const auto want = TotalMinutes(reference.Read(kStatsFileName));
    const auto got = TotalMinutes(scene.stats());
    EXPECT_EQ(got, want);
    equal += got == want;
  }
  std::printf("%d of %zu set-ups end with the minutes of one log of every line\n", equal,
              AllSetUps().size());
}

}  // namespace
}  // namespace kavrint::testing
