// The program as a sysop installs it: cmake --install into a staging directory, the
// installed binary on the example log, the manual page, and the system-name update of an
// executable whose directory the user cannot write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

const char kPrefix[] = "/opt/kavrint";
const char kManPage[] = KAVRINT_SOURCE_DIR "/docs/kavrint.1";

// The build tree that holds the binary under test.
fs::path BuildDir() { return fs::path(KavrintBinary()).parent_path(); }

// The cmake that configured that tree, so the install runs with the same version.
std::string CmakeCommand() {
  std::ifstream cache(BuildDir() / "CMakeCache.txt");
  const std::string key = "CMAKE_COMMAND:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "cmake";
}

bool HaveProgram(const std::string& name) {
  return RunProgram("sh", {"-c", "command -v " + name}, "/").exit_code == 0;
}

// Installs the build into `stage` with DESTDIR and --prefix; gives the staged prefix.
fs::path Install(const TempDir& dir) {
  const std::string stage = dir.File("stage");
  RunResult run = RunProgram("env", {"DESTDIR=" + stage, CmakeCommand(), "--install",
                                     BuildDir().string(), "--prefix", kPrefix},
                             dir.path());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  return fs::path(stage) / fs::path(kPrefix).relative_path();
}

std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

TEST(InstallE2eTest, InstallsProgramManualPageAndDocumentationOnly) {
  TempDir dir;
  fs::path prefix = Install(dir);
  EXPECT_EQ(FilesUnder(dir.File("stage")),
            (std::set<std::string>{
                "opt/kavrint/bin/kavrint",
                "opt/kavrint/share/man/man1/kavrint.1",
                "opt/kavrint/share/doc/kavrint/README.md",
                "opt/kavrint/share/doc/kavrint/examples/BINK.LOG",
                "opt/kavrint/share/doc/kavrint/examples/binkd.log",
            }));
  EXPECT_EQ(access((prefix / "bin/kavrint").c_str(), X_OK), 0);
  EXPECT_EQ(ReadFileBytes(prefix / "share/man/man1/kavrint.1"), ReadFileBytes(kManPage));
  EXPECT_EQ(ReadFileBytes(prefix / "share/doc/kavrint/examples/BINK.LOG"),
            ReadFileBytes(KAVRINT_SOURCE_DIR "/examples/BINK.LOG"));
  EXPECT_EQ(ReadFileBytes(prefix / "share/doc/kavrint/examples/binkd.log"),
            ReadFileBytes(KAVRINT_SOURCE_DIR "/examples/binkd.log"));
}

TEST(InstallE2eTest, InstalledProgramReportsOnTheExampleLog) {
  TempDir dir;
  fs::path prefix = Install(dir);
  ASSERT_EQ(mkdir(dir.File("bbs").c_str(), 0755), 0);
  dir.Write("bbs/BINK.LOG", ReadFileBytes(prefix / "share/doc/kavrint/examples/BINK.LOG"));

  RunResult run = RunProgram((prefix / "bin/kavrint").string(), {"LOG=BINK.LOG"},
                             dir.File("bbs"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("          Look for output - KVRTRPT.TXT\n"), std::string::npos)
      << run.out;
  ASSERT_TRUE(dir.Exists("bbs/KVRTRPT.TXT"));
  std::string report = dir.Read("bbs/KVRTRPT.TXT");
  std::string first_line = report.substr(0, report.find("\r\n"));
  EXPECT_NE(first_line.find("BINK.LOG"), std::string::npos) << first_line;
  EXPECT_NE(first_line.find("Kavrint Version .04"), std::string::npos) << first_line;
  EXPECT_NE(report.find("1:234/5"), std::string::npos) << report;
  std::string stats = dir.Read("bbs/KVRTSTAT.DAT");
  EXPECT_GT(stats.size(), 0u);
  EXPECT_EQ(stats.size() % 29, 0u);
  EXPECT_FALSE(dir.Exists("bbs/KVRT.$$$"));
  EXPECT_FALSE(dir.Exists("bbs/KVRT.$$O"));
}

TEST(InstallE2eTest, InstalledManualPageRendersWithoutWarnings) {
  ASSERT_TRUE(HaveProgram("man")) << "man (man-db) is not installed";
  TempDir dir;
  fs::path page = Install(dir) / "share/man/man1/kavrint.1";
  RunResult run = RunProgram(
      "env",
      {"LC_ALL=C", "MANWIDTH=80", "MAN_DISABLE_SECCOMP=1", "man", "--warnings", "-l",
       page.string()},
      dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  for (const char* heading : {"NAME", "SYNOPSIS", "OPTIONS", "FILES", "EXIT STATUS",
                              "EXAMPLES"}) {
    EXPECT_NE(run.out.find("\n" + std::string(heading) + "\n"), std::string::npos) << heading;
  }
}

TEST(ManualPageTest, GroffFindsNothingToWarnAbout) {
  ASSERT_TRUE(HaveProgram("groff")) << "groff is not installed";
  TempDir dir;
  RunResult run = RunProgram("groff", {"-ww", "-z", "-man", kManPage}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  if (HaveProgram("mandoc")) {
    RunResult lint = RunProgram("mandoc", {"-T", "lint", "-W", "warning", kManPage}, dir.path());
    EXPECT_EQ(lint.exit_code, 0) << lint.out << lint.err;
  }
}

TEST(ManualPageTest, DocumentsEverySwitchFileAndExitCode) {
  ASSERT_TRUE(HaveProgram("groff")) << "groff is not installed";
  TempDir dir;
  // Long lines and no hyphenation, so that no term is broken across lines.
  RunResult run = RunProgram(
      "groff", {"-man", "-Tascii", "-rLL=250n", "-rHY=0", "-P-cbou", kManPage}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string terms[] = {
      "LOG=", "-XT", "-NHA", "-KTF", "-D", "-SN", "in any letter case",
      "KVRTSTAT.DAT", "KVRTRPT.TXT", "KVRT.$$$", "KVRT.$$O", "KVRTSTAT.DA1",
      "exactly 29 bytes", "little-endian", "bytes 0-14", "bytes 15-18", "bytes 19-20",
      "bytes 21-24", "bytes 25-28", "binary32", "16-bit signed integer",
      "\n       0      ", "\n       1      ", "\n       2      ", "Program bombed.!",
      "Failed to update", "plain mode", "iconv -f CP437 -t UTF-8 KVRTRPT.TXT",
      "30 6 * * *", "postrotate", "/usr/bin", "copy of the executable in the BBS directory",
      "-CSV", "-JSON", "marked_for_deletion", "RFC 4180", "-HTM", "KVRTRPT.HTM",
      "-NEW", "KVRTSEEN.TXT", "0 * * * *", "COUNTING EACH SESSION ONCE",
  };
  for (const std::string& term : terms) {
    EXPECT_NE(run.out.find(term), std::string::npos) << "missing: " << term;
  }
}

// The page's header: an ISO date and the package's version in the footer.
TEST(ManualPageTest, DatedAndVersionedAsThePackage) {
  const std::string page = ReadFileBytes(kManPage);
  const std::string th = page.substr(0, page.find('\n'));
  const std::regex form(
      R"re(\.TH KAVRINT 1 \d{4}-\d{2}-\d{2} "Kavrint ([0-9.]+)" "User Commands")re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(th, match, form)) << th;
  EXPECT_EQ(match[1], KAVRINT_VERSION);
}

TEST(ManualPageTest, DocumentsSessionsTheRunLockEnvironmentAndLimits) {
  ASSERT_TRUE(HaveProgram("groff")) << "groff is not installed";
  TempDir dir;
  RunResult run = RunProgram(
      "groff", {"-man", "-Tascii", "-rLL=250n", "-rHY=0", "-P-cbou", kManPage}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string terms[] = {
      // which sessions count
      "\nSESSIONS COUNTED\n",
      "Seconds:",
      "1:234/5@fidonet counts as 1:234/5",
      "longer than 15 characters is cut to its first 15",
      "0/0, 1:0/0 or BBS are not counted",
      // the run lock
      "\nRUNS IN ONE DIRECTORY\n",
      "flock(2)",
      "KVRT.LCK",
      "\nSECURITY\n",
      "Waiting for another Kavrint run in this directory to finish...",
      // the environment
      "\nENVIRONMENT\n",
      "\n       TERM ",
      "dumb",
      "\n       NO_COLOR\n",
      "is not read",
      "always UTF-8",
      // limits
      "\nBUGS AND LIMITS\n",
      "--debug opens the deletion screen",
      "BINK-DAY.LOG",
      "At most 14 logs",
      "carry no year",
      // the system name of an installed program
      "dpkg -S",
      "not even by root",
      "cp /usr/bin/kavrint ./kavrint",
      "./kavrint -SN",
      "cd /srv/bbs && ./kavrint LOG=/srv/bink/bink.log",
  };
  for (const std::string& term : terms) {
    EXPECT_NE(run.out.find(term), std::string::npos) << "missing: " << term;
  }
}

// The executable lies in a directory the user cannot write, as /usr/bin is for a sysop;
// the file itself may or may not be writable. The update must fail through the error
// trap, name the file and the cause, and leave the executable as it was. root writes
// anywhere, so as root the program runs as nobody, the owner of the copy.
TEST(InstallE2eTest, SystemNameUpdateOfAnUnwritableInstallNamesTheFile) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::string as_user;
  const bool root = geteuid() == 0;
  if (root) {
    if (!HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is needed to run as nobody";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const std::string original = ReadFileBytes(KavrintBinary());
  struct Case {
    mode_t file_mode;
    const char* cause;
  };
  const Case cases[] = {
      {0755, "cannot create a temporary file beside file "},
      {0555, "cannot write file "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.File("bin").c_str(), 0755), 0);
    const std::string installed = dir.File("bin/kavrint");
    WriteFileBytes(installed, original);
    ASSERT_EQ(chmod(installed.c_str(), c.file_mode), 0);
    if (root) {
      ASSERT_EQ(chown(installed.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(dir.File("bin").c_str(), 0555), 0);

    TmuxPane pane(as_user + ShellQuote(installed) + " -SN 2>err.txt", dir.path());
    ASSERT_TRUE(pane.WaitForText("Your System Name:")) << pane.Row(13);
    pane.SendText("My BBS");
    pane.SendKeys({"Enter"});
    ASSERT_TRUE(pane.WaitForText("OK?"));
    pane.SendText("y");
    EXPECT_EQ(pane.WaitExit(), 2);
    EXPECT_TRUE(pane.WaitForText("Program bombed.!", 2000));

    const std::string err = dir.Read("err.txt");
    const std::string want = std::string(c.cause) + fs::canonical(installed).string() +
                             ": Permission denied\n";
    EXPECT_NE(err.find(want), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadFileBytes(installed), original);
    EXPECT_EQ(FilesUnder(dir.File("bin")), std::set<std::string>{"kavrint"});
  }
}

// A copy of the program that the system sees under /usr: a temporary directory mounted
// on /usr/local in namespaces of its own, where the copy and its directory are writable.
// -SN refuses at once, in a real terminal, before its screen is drawn, and shows the copy
// in the BBS directory to use instead; the copy stays as it was.
TEST(InstallE2eTest, SystemNameUpdateUnderUsrIsRefusedBeforeTheScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  ASSERT_EQ(mkdir(dir.File("local").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("local/bin").c_str(), 0755), 0);
  const std::string original = ReadFileBytes(KavrintBinary());
  WriteFileBytes(dir.File("local/bin/kavrint"), original);
  ASSERT_EQ(chmod(dir.File("local/bin/kavrint").c_str(), 0755), 0);
  const std::string mounted = "unshare --user --map-root-user --mount sh -c " +
                              ShellQuote("mount --bind " + ShellQuote(dir.File("local")) +
                                         " /usr/local && exec \"$0\" \"$@\"");
  if (RunProgram("sh", {"-c", mounted + " true"}, dir.path()).exit_code != 0) {
    GTEST_SKIP() << "no user and mount namespaces for a private /usr/local here";
  }

  TmuxPane pane(mounted + " /usr/local/bin/kavrint -SN 2>err.txt", dir.path());
  EXPECT_EQ(pane.WaitExit(), 2);
  EXPECT_EQ(dir.Read("err.txt"),
            "kavrint: -SN does not rewrite /usr/local/bin/kavrint: it is installed software "
            "under /usr\n"
            "kavrint: keep a configured copy of the program in the BBS directory instead (here\n"
            "kavrint: /srv/bbs), and run that copy there, from cron too:\n"
            "kavrint:   cd /srv/bbs && cp /usr/local/bin/kavrint ./kavrint && ./kavrint -SN\n"
            "kavrint:   cd /srv/bbs && ./kavrint LOG=/srv/bink/bink.log\n");
  for (const std::string& row : pane.Capture()) {
    EXPECT_EQ(row.find("System Name"), std::string::npos) << row;
  }
  EXPECT_TRUE(ReadFileBytes(dir.File("local/bin/kavrint")) == original);
  EXPECT_EQ(FilesUnder(dir.File("local")), std::set<std::string>{"bin/kavrint"});
}

}  // namespace
}  // namespace kavrint::testing
