// The system-name field, its marker search and the update of an executable file: on
// synthetic buffers and files, and on copies of the built program (never the one under
// test), with the screen driven by scripted keys.
#include "maintenance/system_name.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "console/console.h"
#include "console/keys.h"
#include "maintenance/system_name_field.h"
#include "report/report_header.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

using console::CharKey;
using console::Key;
using console::ScanKey;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

const std::string kDefaultField = "P^Not Defined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&";
// The note header that stands before the field in an executable (x86 byte order).
const std::string kNoteHeader("\x08\0\0\0\x2c\0\0\0\x01\0\0\0Kavrint\0", 20);
// The field as the executable holds it: the descriptor of its note.
const std::string kFieldNote = kNoteHeader + kDefaultField;
const Key kEnter = CharKey(13);
const Key kEsc = CharKey(27);

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A copy of the built program in `dir`, named kavrint, mode 0755.
std::string CopyOfKavrint(const TempDir& dir) {
  std::string path = dir.File("kavrint");
  WriteFileBytes(path, ReadFileBytes(testing::KavrintBinary()));
  chmod(path.c_str(), 0755);
  return path;
}

// The 44 bytes at the first marker of the file at `path`.
std::string FieldIn(const std::string& path) {
  std::string bytes = ReadFileBytes(path);
  std::optional<size_t> at = FindSystemNameMarker(bytes);
  if (!at) return "(no marker)";
  return bytes.substr(*at, kSystemNameFieldSize);
}

// --- The field and the marker search ---------------------------------------------------

TEST(SystemNameFieldTest, ImageHoldsTheFieldAsBuilt) {
  EXPECT_EQ(LoadSystemNameField(), kDefaultField);
  EXPECT_EQ(SystemNameMarker(), "P^");
}

TEST(SystemNameFieldTest, MarkerSearchGoesByOverlappingBlocks) {
  struct Case {
    size_t size;                  // bytes of filler
    std::vector<size_t> markers;  // 0-based offsets where "P^" is put
    std::optional<size_t> found;
  };
  const Case cases[] = {
      {0, {}, std::nullopt},     {1, {}, std::nullopt}, {10000, {}, std::nullopt}, {100, {0}, 0},
      {100, {98}, 98},       // the last two bytes of a file shorter than a block
      {5000, {4094}, 4094},  // the last two bytes of the first block
      {5000, {4095}, 4095},  // split: the "P" ends the first block
      {4097, {4095}, 4095},  // split, and the file ends right behind it
      {5000, {4096}, 4096},      {9000, {8188}, 8188},  // the last two bytes of the second block
      {9000, {8189}, 8189},       // split between the second and the third block
      {20000, {9999}, 9999},      // in the third block (8188 to 12283) at its 1812th byte
      {20000, {9999, 300}, 300},  // the first one counts
      {8192, {8190}, 8190},       // the last two bytes of a file of two whole blocks
  };
  for (const Case& c : cases) {
    std::string file(c.size, 'x');
    for (size_t at : c.markers) file.replace(at, 2, "P^");
    EXPECT_EQ(FindSystemNameMarker(file), c.found) << "size " << c.size;
  }
  // Halves of a marker that never meet are no marker.
  EXPECT_EQ(FindSystemNameMarker(std::string(4095, 'x') + "P" + "x^"), std::nullopt);
  EXPECT_EQ(FindSystemNameMarker("^P"), std::nullopt);
  EXPECT_EQ(FindSystemNameMarker("P"), std::nullopt);
}

TEST(SystemNameFieldTest, NameToStoreTrimsBlanksOnly) {
  EXPECT_EQ(NameToStore("  My BBS  " + std::string(30, ' ')), "My BBS@");
  EXPECT_EQ(NameToStore(std::string(40, ' ')), "@");
  EXPECT_EQ(NameToStore(std::string(40, 'Z')), std::string(40, 'Z') + "@");
  EXPECT_EQ(NameToStore(" \tA B\t "), "\tA B\t@");
  EXPECT_EQ(NameToStore("a@b"), "a@b@");
}

TEST(SystemNameFieldTest, PatchWritesOnlyTheNameBehindTheMarker) {
  EXPECT_EQ(PatchSystemName("xxP^Not Defined@^&", 2, "Hi@"), "xxP^Hi@ Defined@^&");
  EXPECT_EQ(PatchSystemName("P^ab", 0, "Long@"), "P^Long@");
}

TEST(SystemNameFieldTest, OwnExecutablePathNamesThisProcess) {
  EXPECT_EQ(OwnExecutablePath(), std::filesystem::canonical("/proc/self/exe").string());
}

// --- Storing into files ----------------------------------------------------------------

TEST(StoreSystemNameTest, MarkerSplitAcrossTheFirstTwoBlocks) {
  TempDir dir;
  std::string path = dir.File("exe");
  std::string before = std::string(4075, 'x') + kFieldNote + std::string(100, 'y');
  WriteFileBytes(path, before);
  ASSERT_TRUE(StoreSystemName(path, "New@"));
  std::string expected = before;
  expected.replace(4097, 4, "New@");
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(StoreSystemNameTest, FileWithoutMarkerIsLeftAlone) {
  TempDir dir;
  std::string path = dir.File("exe");
  std::string before = std::string(9000, 'x') + "Px" + std::string(10, '^');
  WriteFileBytes(path, before);
  chmod(path.c_str(), 0444);  // a read-only file is still searched
  EXPECT_FALSE(StoreSystemName(path, "New@"));
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"exe"});
}

// Only a marker that starts the note's descriptor is written; every other first marker
// leaves the file as it was, whatever comes after it.
TEST(StoreSystemNameTest, FirstMarkerOutsideTheFieldIsLeftAlone) {
  std::string other_owner = kNoteHeader;
  other_owner[16] = 'x';
  std::string other_size = kNoteHeader;
  other_size[4] = '\x2d';
  const std::string files[] = {
      "head" + kDefaultField + "tail",                     // no note before it
      kDefaultField,                                       // at the very start
      "head" + other_owner + kDefaultField,                // another owner's note
      "head" + other_size + kDefaultField,                 // another descriptor size
      "head" + kNoteHeader + kDefaultField.substr(0, 43),  // the field cut short
      "code P^ code" + kFieldNote,                         // a marker in code before the note
  };
  for (const std::string& before : files) {
    TempDir dir;
    const std::string path = dir.File("exe");
    WriteFileBytes(path, before);
    EXPECT_FALSE(StoreSystemName(path, "New@")) << before;
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"exe"});
  }
  EXPECT_TRUE(IsSystemNameField("head" + kFieldNote, 24));
  EXPECT_FALSE(IsSystemNameField("head" + kFieldNote, 25));
}

TEST(StoreSystemNameTest, ModeBitsAreKept) {
  for (mode_t mode : {0755u, 0750u, 0700u, 0711u, 04755u}) {
    TempDir dir;
    std::string path = dir.File("exe");
    WriteFileBytes(path, "head" + kFieldNote + "tail");
    chmod(path.c_str(), mode);
    ASSERT_TRUE(StoreSystemName(path, "Mode@"));
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
    EXPECT_EQ(FieldIn(path).substr(0, 7), "P^Mode@");
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"exe"});
  }
}

TEST(StoreSystemNameTest, MissingFileGoesToTheErrorTrap) {
  TempDir dir;
  for (const std::string& path : {dir.File("gone"), std::string()}) {
    try {
      StoreSystemName(path, "X@");
      ADD_FAILURE() << "no error for '" << path << "'";
    } catch (const FatalError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot open file " + path + ": No such file or directory");
    }
  }
}

// Drops root's right to write whatever the modes say, so that the modes count. Runs in the
// child process of a death test only.
void BecomeAnOrdinaryUser(const std::string& dir, const std::string& file) {
  if (geteuid() != 0) return;
  const uid_t nobody = 65534;
  if (chown(dir.c_str(), nobody, nobody) != 0 || chown(file.c_str(), nobody, nobody) != 0 ||
      setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
    _exit(99);
  }
}

// Tries the update as an ordinary user; the child ends with 3 and the error's text on
// standard error when it goes to the error trap.
void StoreAsOrdinaryUser(const std::string& dir, const std::string& path) {
  BecomeAnOrdinaryUser(dir, path);
  try {
    StoreSystemName(path, "New@");
  } catch (const FatalError& e) {
    std::fprintf(stderr, "trap: %s\n", e.what());
    _exit(3);
  }
  _exit(0);
}

TEST(StoreSystemNameDeathTest, ReadOnlyFileOrDirectoryGoesToTheErrorTrap) {
  struct Case {
    mode_t file_mode;
    mode_t dir_mode;
    std::string message;  // after the path
  };
  const Case cases[] = {
      {0555, 0755, ": Permission denied"},
      {0755, 0555, ": Permission denied"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.File("exe");
    std::string before = "head" + kFieldNote + "tail";
    WriteFileBytes(path, before);
    chmod(path.c_str(), c.file_mode);
    chmod(dir.path().c_str(), c.dir_mode);
    std::string action =
        c.file_mode == 0555 ? "cannot write file " : "cannot create a temporary file beside file ";
    EXPECT_EXIT(StoreAsOrdinaryUser(dir.path(), path), ::testing::ExitedWithCode(3),
                "trap: " + action + path + c.message);
    EXPECT_EQ(ReadFileBytes(path), before);
  }
}

// --- The screen ------------------------------------------------------------------------

// Keys from a list that also keep, at every wait for a key, what the screen showed.
class WatchedKeys : public console::KeySource {
 public:
  explicit WatchedKeys(std::vector<Key> keys) : keys_(std::move(keys)) {}
  void Watch(const console::Screen* screen) { screen_ = screen; }
  std::optional<Key> ReadKey(int timeout_ms) override {
    if (timeout_ms >= 0) return std::nullopt;
    if (next_ == keys_.size()) throw std::logic_error("the key script ended too early");
    if (screen_ != nullptr) seen_.push_back(*screen_);
    return keys_[next_++];
  }
  size_t pending() const { return keys_.size() - next_; }
  // The screen as it was when key `n` (from 0) was awaited.
  const console::Screen& SeenAt(size_t n) const { return seen_.at(n); }

 private:
  std::vector<Key> keys_;
  size_t next_ = 0;
  const console::Screen* screen_ = nullptr;
  std::vector<console::Screen> seen_;
};

// A key script: text typed character by character and single keys.
class Script {
 public:
  Script& Type(std::string_view text) {
    for (char c : text) keys_.push_back(CharKey(static_cast<uint8_t>(c)));
    return *this;
  }
  Script& Press(Key key) {
    keys_.push_back(key);
    return *this;
  }
  std::vector<Key> keys() const { return keys_; }

 private:
  std::vector<Key> keys_;
};

class SystemNameScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = CopyOfKavrint(dir_);
    original_ = ReadFileBytes(exe_);
  }

  // Runs the screen on the copy, as the dispatch does: on a cleared screen.
  int Run(const Script& script) {
    auto keys = std::make_unique<WatchedKeys>(script.keys());
    keys_ = keys.get();
    console_ = console::Console::InMemory(std::move(keys));
    keys_->Watch(&console_->screen());
    console_->screen().Clear();
    last_code_ = ConfigureSystemName(*console_, exe_);
    EXPECT_EQ(keys_->pending(), 0u) << "keys left over";
    return last_code_;
  }

  const console::Screen& screen() const { return console_->screen(); }
  std::string Row(int row) const { return screen().RowTextTrimmed(row); }

  // The report header line that a processing run of the copy writes for the BBS name
  // (the third line), or the date line when no name is configured.
  std::string ThirdReportLine() {
    dir_.Write("BINK.LOG", "");
    testing::RunResult run = testing::RunProgram(exe_, {"LOG=BINK.LOG"}, dir_.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::string report = dir_.Read("KVRTRPT.TXT");
    size_t begin = 0;
    for (int line = 0; line < 2; ++line) begin = report.find("\r\n", begin) + 2;
    return report.substr(begin, report.find("\r\n", begin) - begin);
  }

  TempDir dir_;
  std::string exe_;
  std::string original_;
  int last_code_ = -1;  // what the last Run returned
  WatchedKeys* keys_ = nullptr;
  std::unique_ptr<console::Console> console_;
};

TEST_F(SystemNameScreenTest, LayoutWhileAskingAndConfirming) {
  ASSERT_EQ(Run(Script().Type("Net").Press(kEnter).Type("Y")), 0);
  const console::Screen& asking = keys_->SeenAt(0);
  EXPECT_EQ(asking.RowTextTrimmed(8),
            "This option will allow you to configure Kavrint.Exe to automatically place");
  EXPECT_EQ(asking.RowTextTrimmed(9),
            "the name of your BBS system at the top of Kavrint output report.");
  EXPECT_EQ(asking.RowTextTrimmed(10), "");
  EXPECT_EQ(asking.RowTextTrimmed(11),
            "You may press Esc to abort this function, if desired, and return to DOS.");
  EXPECT_EQ(asking.RowText(13).substr(0, 17), "Your System Name:");
  for (int col = 1; col <= 80; ++col) {
    bool in_field = col >= 18 && col <= 57;
    EXPECT_EQ(asking.At(13, col).attr, in_field ? 112 : 7) << "column " << col;
  }
  EXPECT_EQ(asking.cursor_row(), 13);
  EXPECT_EQ(asking.cursor_col(), 18);
  EXPECT_EQ(asking.RowTextTrimmed(15), "");

  const console::Screen& confirming = keys_->SeenAt(4);
  EXPECT_EQ(confirming.RowTextTrimmed(13), "Your System Name:Net");
  EXPECT_EQ(confirming.RowText(15).substr(0, 6), "OK?  N");
  for (int col = 1; col <= 5; ++col) EXPECT_EQ(confirming.At(15, col).attr, 7);
  EXPECT_EQ(confirming.At(15, 6).attr, 112);
  EXPECT_EQ(confirming.cursor_row(), 15);
  EXPECT_EQ(confirming.cursor_col(), 6);

  EXPECT_EQ(Row(15), "OK?  Y");
  EXPECT_EQ(screen().At(15, 6).attr, 7);
  EXPECT_EQ(Row(17), "");
  EXPECT_EQ(Row(18), "Update completed " + exe_ + " modified.");
}

TEST_F(SystemNameScreenTest, AnswersOtherThanYReopenTheFieldWithItsText) {
  Script script;
  script.Type("My").Press(kEnter).Type("n");                                            // keys 0-3
  script.Press(ScanKey(console::scan::kEnd)).Type(" BBS").Press(kEnter).Press(kEnter);  // 4-10
  script.Press(kEnter).Type("q");                                                       // 11-12
  script.Press(kEnter).Press(ScanKey(console::scan::kF1));                              // 13-14
  script.Press(kEnter).Type("y");                                                       // 15-16
  ASSERT_EQ(Run(script), 0);
  // Awaiting the first key of each reopened field: the text last typed, the last answer.
  for (size_t key : {4u, 11u, 13u, 15u}) {
    std::string text = key == 4 ? "My" : "My BBS";
    const console::Screen& seen = keys_->SeenAt(key);
    EXPECT_EQ(seen.RowText(13).substr(0, 57),
              "Your System Name:" + text + std::string(40 - text.size(), ' '))
        << "key " << key;
    EXPECT_EQ(seen.RowTextTrimmed(15), "OK?  N") << "key " << key;
  }
  EXPECT_EQ(FieldIn(exe_), "P^My BBS@ined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&");
}

TEST_F(SystemNameScreenTest, EscAbortsAndLeavesTheExecutableAlone) {
  const Script scripts[] = {
      Script().Type("My BBS").Press(kEsc),
      Script().Type("My BBS").Press(kEnter).Press(kEsc),
      Script().Type("My BBS").Press(kEnter).Type("N").Press(kEnter).Press(kEsc),
  };
  for (const Script& script : scripts) {
    EXPECT_EQ(Run(script), 0);
    EXPECT_EQ(Row(17), "Aborted - System Name not changed.");
    EXPECT_EQ(Row(18), "");
    EXPECT_EQ(last_code_, 0);
    EXPECT_TRUE(ReadFileBytes(exe_) == original_);
    EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"kavrint"});
  }
}

TEST_F(SystemNameScreenTest, ConfirmedNamesAreStoredBehindTheMarker) {
  const std::string name40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ abc";
  struct Case {
    std::string earlier;  // stored before the screen runs ("" for none)
    Script keys;
    std::string field;                 // the whole field, or its start when shorter than 44
    std::optional<std::string> shown;  // the name that the report shows
  };
  const Case cases[] = {
      {"", Script().Type("  My BBS  ").Press(kEnter).Type("Y"),
       "P^My BBS@ined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&", "My BBS"},
      {"", Script().Press(kEnter).Type("Y"), "P^@ot Defined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&", ""},
      // The fortieth character ends the field; "@" lands at offset 42, offset 43 stays.
      {"", Script().Type(name40).Type("y"), "P^" + name40 + "@&", name40},
      {"Longer Name@", Script().Type("ABC").Press(kEnter).Type("Y"),
       "P^ABC@er Name@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&", "ABC"},
      {"", Script().Type("Net@Work").Press(kEnter).Type("Y"), "P^Net@Work@ed@", "Net"},
      {"", Script().Type("Not Defined BBS").Press(kEnter).Type("Y"), "P^Not Defined BBS@",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    WriteFileBytes(exe_, original_);
    if (!c.earlier.empty()) {
      ASSERT_TRUE(StoreSystemName(exe_, c.earlier));
    }
    std::string before = ReadFileBytes(exe_);
    size_t at = *FindSystemNameMarker(before);

    ASSERT_EQ(Run(c.keys), 0);
    EXPECT_EQ(Row(18), "Update completed " + exe_ + " modified.");
    // The field's start as given; every other byte of the file as it was.
    std::string expected = before;
    expected.replace(at, c.field.size(), c.field);
    std::string after = ReadFileBytes(exe_);
    EXPECT_EQ(after.substr(at, kSystemNameFieldSize), expected.substr(at, kSystemNameFieldSize));
    EXPECT_TRUE(after == expected);
    EXPECT_EQ(BbsName(FieldIn(exe_)), c.shown);
    // The copy reads its field anew at its next start.
    std::string line = ThirdReportLine();
    if (c.shown) {
      EXPECT_EQ(line, std::string(39 - c.shown->size() / 2, ' ') + *c.shown);
    } else {
      EXPECT_NE(line.find(" of "), std::string::npos) << line;  // the date line
    }
  }
}

TEST_F(SystemNameScreenTest, FileWithoutMarkerFailsWithExitCodeOne) {
  const std::string no_marker = std::string(10000, 'x') + "P" + "x^";
  WriteFileBytes(exe_, no_marker);
  EXPECT_EQ(Run(Script().Type("My BBS").Press(kEnter).Type("Y")), 1);
  EXPECT_EQ(last_code_, 1);
  EXPECT_EQ(Row(18), "Failed to update " + exe_);
  EXPECT_EQ(ReadFileBytes(exe_), no_marker);
}

}  // namespace
}  // namespace kavrint
