// The system-name configuration on copies of the built program: "-SN" in a real 80 x 25
// terminal, copies whose field was removed or damaged, the next processing run of the
// copy, stripped copies, other build types, and
// the check that the build runs after every link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/system_name.h"
#include "maintenance/system_name_field.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDefaultField = "P^Not Defined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&";

std::string CopyOfKavrint(const TempDir& dir, const std::string& name = "kavrint") {
  std::string path = dir.File(name);
  WriteFileBytes(path, ReadFileBytes(KavrintBinary()));
  chmod(path.c_str(), 0755);
  return path;
}

std::string FieldCheckTool() {
  return fs::path(KavrintBinary()).parent_path().string() + "/kavrint_field_check";
}

// The report lines (without CR LF) of a processing run of `exe` over the example log.
std::vector<std::string> ReportOfRun(const std::string& exe, const TempDir& dir) {
  WriteFileBytes(dir.File("BINK.LOG"),
                 ReadFileBytes(std::string(KAVRINT_SOURCE_DIR) + "/examples/BINK.LOG"));
  RunResult run = RunProgram(exe, {"LOG=BINK.LOG"}, dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> lines;
  for (std::string line : SplitLines(dir.Read("KVRTRPT.TXT"))) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What must hold for any build of the program: the first marker of the file starts the
// field as built, and the field stands in the file once.
void ExpectFieldFirstAndAlone(const std::string& path) {
  std::string bytes = ReadFileBytes(path);
  std::optional<size_t> at = FindSystemNameMarker(bytes);
  ASSERT_TRUE(at.has_value()) << path;
  EXPECT_EQ(bytes.substr(*at, kSystemNameFieldSize), kDefaultField) << path << " at " << *at;
  EXPECT_EQ(bytes.find(kDefaultField, *at + 1), std::string::npos) << path;
}

class SystemNameTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    exe_ = CopyOfKavrint(dir_);
    shown_path_ = fs::canonical(exe_).string();
    original_ = ReadFileBytes(exe_);
  }

  // Waits until the cursor stands at (row, col).
  bool CursorAt(TmuxPane& pane, int row, int col) {
    return pane.WaitUntil([&] { return pane.Cursor() == std::make_pair(row, col); });
  }

  TempDir dir_;
  std::string exe_;
  std::string shown_path_;
  std::string original_;
};

TEST_F(SystemNameTerminalTest, NameTypedAndConfirmedShowsInTheNextReport) {
  TmuxPane pane("./kavrint -SN", dir_.path());
  ASSERT_TRUE(pane.WaitForText("Your System Name:"));
  ASSERT_TRUE(CursorAt(pane, 13, 18));
  std::vector<std::string> rows = pane.Capture();
  EXPECT_EQ(rows[7], "This option will allow you to configure Kavrint.Exe to automatically place");
  EXPECT_EQ(rows[8], "the name of your BBS system at the top of Kavrint output report.");
  EXPECT_EQ(rows[9], "");
  EXPECT_EQ(rows[10], "You may press Esc to abort this function, if desired, and return to DOS.");

  pane.SendText("  My BBS");
  pane.SendKeys({"Enter"});
  ASSERT_TRUE(pane.WaitForText("OK?  N"));
  ASSERT_TRUE(CursorAt(pane, 15, 6));
  pane.SendText("N");
  // The field opens again with the text typed, the answer still on show.
  ASSERT_TRUE(CursorAt(pane, 13, 18));
  EXPECT_EQ(pane.Row(13), "Your System Name:  My BBS");
  EXPECT_EQ(pane.Row(15), "OK?  N");
  pane.SendKeys({"Enter"});
  ASSERT_TRUE(CursorAt(pane, 15, 6));
  pane.SendText("Y");
  ASSERT_EQ(pane.WaitExit(), 0);
  EXPECT_EQ(pane.Row(15), "OK?  Y");
  EXPECT_EQ(pane.Row(17), "");
  EXPECT_EQ(pane.Row(18), "Update completed " + shown_path_ + " modified.");

  // Only the name and its "@" changed, and the mode bits stayed.
  std::string after = ReadFileBytes(exe_);
  size_t at = *FindSystemNameMarker(original_);
  std::string expected = original_;
  expected.replace(at + 2, 7, "My BBS@");
  EXPECT_TRUE(after == expected);
  struct stat st {};
  ASSERT_EQ(stat(exe_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // The copy reads the field anew: its report centres the name on the third line.
  std::vector<std::string> report = ReportOfRun(exe_, dir_);
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ(report[2], std::string(36, ' ') + "My BBS");
}

TEST_F(SystemNameTerminalTest, EscLeavesTheCopyByteForByte) {
  const std::vector<std::vector<std::string>> endings = {{"Escape"}, {"Enter", "Escape"}};
  for (const std::vector<std::string>& ending : endings) {
    TmuxPane pane("./kavrint -SN", dir_.path());
    ASSERT_TRUE(pane.WaitForText("Your System Name:"));
    pane.SendText("Other BBS");
    for (const std::string& key : ending) {
      pane.SendKeys({key});
      if (key == "Enter") {
        ASSERT_TRUE(CursorAt(pane, 15, 6));
      }
    }
    ASSERT_EQ(pane.WaitExit(), 0);
    EXPECT_EQ(pane.Row(17), "Aborted - System Name not changed.");
    EXPECT_EQ(pane.Row(18), "");
    EXPECT_TRUE(ReadFileBytes(exe_) == original_);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kavrint"});
  }
}

// A copy that an update killed before its rename left beside the executable goes with the
// next -SN; files of other names stay.
TEST_F(SystemNameTerminalTest, TheNextUpdateRemovesAKilledOnesCopy) {
  const std::string leftover = dir_.File("kavrint.a1B2c3");
  WriteFileBytes(leftover, "half a copy");
  WriteFileBytes(dir_.File("kavrint.bak"), "the sysop's");
  TmuxPane pane("./kavrint -SN", dir_.path());
  ASSERT_TRUE(pane.WaitForText("Your System Name:"));
  pane.SendKeys({"Escape"});
  ASSERT_EQ(pane.WaitExit(), 0);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(ReadFileBytes(dir_.File("kavrint.bak")), "the sysop's");
  EXPECT_TRUE(ReadFileBytes(exe_) == original_);
}

// A copy whose note was removed, or whose marker was damaged, finds its first "P^" in code
// or other data: the update fails as for a missing marker and writes nothing.
TEST_F(SystemNameTerminalTest, CopyWithoutItsFieldFailsAndStaysByteForByte) {
  const size_t at = *FindSystemNameMarker(original_);
  std::string damaged = original_;
  damaged[at + 1] = '_';
  const std::string removed = dir_.File("removed");
  RunResult objcopy =
      RunProgram("objcopy", {"--remove-section", ".note.kavrint", exe_, removed}, dir_.path());
  ASSERT_EQ(objcopy.exit_code, 0) << objcopy.err;
  const std::vector<std::pair<std::string, std::string>> copies = {
      {"note removed", ReadFileBytes(removed)}, {"marker damaged", damaged}};
  fs::remove(removed);
  for (const auto& [name, bytes] : copies) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FindSystemNameMarker(bytes).has_value());  // a "P^" further on
    ASSERT_NE(*FindSystemNameMarker(bytes), at);
    WriteFileBytes(exe_, bytes);
    TmuxPane pane("./kavrint -SN", dir_.path());
    ASSERT_TRUE(pane.WaitForText("Your System Name:"));
    pane.SendText("My BBS");
    pane.SendKeys({"Enter"});
    ASSERT_TRUE(CursorAt(pane, 15, 6));
    pane.SendText("Y");
    EXPECT_EQ(pane.WaitExit(), 1);
    EXPECT_EQ(pane.Row(18), "Failed to update " + shown_path_);
    EXPECT_TRUE(ReadFileBytes(exe_) == bytes);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kavrint"});
  }
}

TEST(SystemNameBuildTest, BuiltProgramPassesTheFieldCheck) {
  ExpectFieldFirstAndAlone(KavrintBinary());
  EXPECT_EQ(RunProgram(FieldCheckTool(), {KavrintBinary()}, "/").exit_code, 0);
}

TEST(SystemNameBuildTest, StrippedCopyKeepsTheFieldFirstAndTakesAName) {
  TempDir dir;
  std::string stripped = dir.File("kavrint");
  RunResult strip = RunProgram("strip", {"-o", stripped, KavrintBinary()}, dir.path());
  ASSERT_EQ(strip.exit_code, 0) << strip.err;
  ASSERT_LT(fs::file_size(stripped), fs::file_size(KavrintBinary()));
  ExpectFieldFirstAndAlone(stripped);
  EXPECT_EQ(RunProgram(FieldCheckTool(), {stripped}, "/").exit_code, 0);

  ASSERT_TRUE(StoreSystemName(stripped, "Stripped BBS@"));
  std::vector<std::string> report = ReportOfRun(stripped, dir);
  ASSERT_GE(report.size(), 4u);
  EXPECT_EQ(report[2], std::string(33, ' ') + "Stripped BBS");
}

TEST(SystemNameBuildTest, FieldCheckRefusesAnEarlierMarkerAMissingFieldOrTwoFields) {
  TempDir dir;
  const std::string good = ReadFileBytes(KavrintBinary());
  const size_t at = *FindSystemNameMarker(good);
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  };
  std::string earlier = good;
  earlier.replace(10, 2, "P^");  // in the ELF header's padding
  std::string broken = good;
  broken[at + 5] = '!';
  std::vector<Case> cases = {
      {"earlier", earlier,
       "the first \"P^\" is at offset 10, which is not the system-name field (the field "
       "stands at offset " +
           std::to_string(at) + ")"},
      {"broken", broken, "which is not the system-name field (the field itself is missing)"},
      {"twice", good + good.substr(at, kSystemNameFieldSize),
       "the system-name field stands twice, at offsets " + std::to_string(at) + " and " +
           std::to_string(good.size())},
      {"none", "no marker here", "it holds no system-name marker"},
  };
  for (const Case& c : cases) {
    std::string path = dir.File(c.name);
    WriteFileBytes(path, c.bytes);
    RunResult run = RunProgram(FieldCheckTool(), {"--reject", path}, dir.path());
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("this build is refused"), std::string::npos) << run.err;
    EXPECT_FALSE(dir.Exists(c.name)) << c.name;
    EXPECT_TRUE(dir.Exists(c.name + ".rejected")) << c.name;
  }
}

// Every build type links and passes the check that runs after the link; the results and
// their stripped forms keep the field first. A build whose build-id holds "P^" either
// keeps the field ahead of it or is refused by that check and leaves no program behind.
TEST(SystemNameBuildTest, EveryBuildTypeKeepsTheFieldFirst) {
  TempDir dir;
  struct Build {
    std::string name;
    std::string options;
  };
  const std::vector<Build> builds = {
      {"Debug", "-DCMAKE_BUILD_TYPE=Debug"},
      {"Release", "-DCMAKE_BUILD_TYPE=Release"},
      {"MinSizeRel", "-DCMAKE_BUILD_TYPE=MinSizeRel"},
      {"Planted", "-DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-Wl,--build-id=0x11505e22"},
  };
  std::string script;
  for (const Build& b : builds) {
    std::string build = ShellQuote(dir.File(b.name));
    script += "(cmake -S " + ShellQuote(KAVRINT_SOURCE_DIR) + " -B " + build + " " + b.options +
              " -DKAVRINT_BUILD_TESTS=OFF -DKAVRINT_BUILD_BENCH=OFF >/dev/null"
              " && cmake --build " +
              build + " --target kavrint --parallel 2 >" + build + ".log 2>&1 || echo failed >" +
              build + ".failed) &\n";
  }
  script += "wait\n";
  RunResult run = RunProgram("/bin/sh", {"-c", script}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const Build& b : builds) {
    SCOPED_TRACE(b.name);
    std::string exe = dir.File(b.name + "/kavrint");
    if (b.name == "Planted" && dir.Exists(b.name + ".failed")) {
      EXPECT_NE(dir.Read(b.name + ".log").find("this build is refused"), std::string::npos)
          << dir.Read(b.name + ".log");
      EXPECT_FALSE(fs::exists(exe));
      std::string rejected = ReadFileBytes(exe + ".rejected");
      EXPECT_NE(rejected.substr(*FindSystemNameMarker(rejected), kSystemNameFieldSize),
                kDefaultField);
      continue;
    }
    ASSERT_FALSE(dir.Exists(b.name + ".failed")) << dir.Read(b.name + ".log");
    ExpectFieldFirstAndAlone(exe);
    std::string stripped = dir.File(b.name + "-stripped");
    ASSERT_EQ(RunProgram("strip", {"-o", stripped, exe}, dir.path()).exit_code, 0);
    ExpectFieldFirstAndAlone(stripped);
  }
}

}  // namespace
}  // namespace kavrint::testing
