// The program as a nightly job runs it: standard input from /dev/null, standard output
// into a file that nobody reads, so the exit code and standard error alone must tell
// whether the job did what it was asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/run_binary.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

// The names in `dir` that the run left, sorted; the set-up's own files left out.
std::vector<std::string> FilesLeft(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name != "bink.log" && name != "qico.log" && name != "binkd" && name != "out.txt" &&
        name != "err.txt" && name != "local") {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A copy of the program in `dir`/local/bin, and the command that runs it as
// /usr/local/bin/kavrint (that directory bound there in namespaces of its own); "" where
// such namespaces cannot be made.
std::string PackagedCopy(const TempDir& dir) {
  fs::create_directories(dir.File("local/bin"));
  WriteFileBytes(dir.File("local/bin/kavrint"), ReadFileBytes(KavrintBinary()));
  fs::permissions(dir.File("local"), fs::perms::all, fs::perm_options::add);
  fs::permissions(dir.File("local/bin"), fs::perms::all, fs::perm_options::add);
  fs::permissions(dir.File("local/bin/kavrint"),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  const std::string mounted = "unshare --user --map-root-user --mount sh -c " +
                              ShellQuote("mount --bind " + ShellQuote(dir.File("local")) +
                                         " /usr/local && exec \"$0\" \"$@\"");
  if (RunAsOrdinaryUser({"sh", "-c", mounted + " true"}, dir.path()).exit_code != 0) return "";
  return mounted + " /usr/local/bin/kavrint";
}

TEST(CronE2eTest, ExitCodeAndStandardErrorTellWhatWasNotDone) {
  struct Case {
    const char* name;
    std::string args;  // for sh, quoted as needed
    int exit_code;
    std::string error;  // all of standard error
    std::vector<std::string> left;
    std::string out_has;    // a line standard output holds (the screen as ever); "": none
    bool packaged = false;  // run a copy that the system sees as /usr/local/bin/kavrint
  };
  const std::vector<std::string> kRunFiles = {"KVRTRPT.TXT", "KVRTSEEN.TXT", "KVRTSTAT.DAT"};
  const Case cases[] = {
      {"missing first log",
       "LOG=missing.log",
       1,
       "kavrint: cannot read log missing.log: No such file or directory\n",
       {},
       "Logfile: MISSING.LOG not found!"},
      {"missing later log", "LOG=bink.log,missing.log", 1,
       "kavrint: cannot read log missing.log: No such file or directory\n", kRunFiles,
       "          That's it - I'm finished!"},
      {"first log in a directory the user cannot search",
       "LOG=binkd/binkd.log",
       1,
       "kavrint: cannot read log binkd/binkd.log: Permission denied\n",
       {},
       "Logfile: BINKD/BINKD.LOG not found!"},
      {"later log in a directory the user cannot search", "LOG=bink.log,binkd/binkd.log", 1,
       "kavrint: cannot read log binkd/binkd.log: Permission denied\n", kRunFiles,
       "          That's it - I'm finished!"},
      {"no LOG=",
       "-KTF",
       1,
       "kavrint: no LOG= in the command line\n",
       {},
       "No logfiles indicated on the command line."},
      {"a crontab's LOG =",
       "LOG =bink.log",
       1,
       "kavrint: no LOG= in the command line\n",
       {},
       "No logfiles indicated on the command line."},
      {"LOG= with no name",
       "LOG=",
       1,
       "kavrint: cannot read log : No such file or directory\n",
       {},
       "Logfile:  not found!"},
      {"a log of another mailer",
       "LOG=qico.log",
       0,
       "kavrint: log qico.log holds no session line Kavrint reads\n",
       {"KVRTRPT.TXT", "KVRTSEEN.TXT"},
       "          No data to report. See KVRTRPT.TXT"},
      {"a log of another mailer beside a binkd log", "LOG=qico.log,bink.log", 0,
       "kavrint: log qico.log holds no session line Kavrint reads\n", kRunFiles,
       "          That's it - I'm finished!"},
      {"--help", "--help", 0, "", {}, "For everything else, see man kavrint"},
      {"-h", "-h", 0, "", {}, "For everything else, see man kavrint"},
      {"--version", "--version", 0, "", {}, "Kavrint Version .04"},
      {"all logs there", "LOG=bink.log", 0, "", kRunFiles, "          That's it - I'm finished!"},
      {"-D without a terminal",
       "-D",
       2,
       "kavrint: the record deletion screen (-D) needs a terminal of at least 80 x 24: standard "
       "output is not a terminal\n",
       {},
       ""},
      {"-SN on a package's executable",
       "-SN",
       2,
       "kavrint: -SN does not rewrite /usr/local/bin/kavrint: it is installed software under /usr\n"
       "kavrint: keep a configured copy of the program in the BBS directory instead (here\n"
       "kavrint: /srv/bbs), and run that copy there, from cron too:\n"
       "kavrint:   cd /srv/bbs && cp /usr/local/bin/kavrint ./kavrint && ./kavrint -SN\n"
       "kavrint:   cd /srv/bbs && ./kavrint LOG=/srv/bink/bink.log\n",
       {},
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("bink.log", SampleLog());
    dir.Write("qico.log",
              "12/01 00:00:01 [4711] qico v0.57 started\n"
              "12/01 00:00:05 [4711] session with 2:5020/52 done\n");
    // binkd's own log directory: the group may read it, others may not even search it.
    ASSERT_EQ(mkdir(dir.File("binkd").c_str(), 0750), 0);
    dir.Write("binkd/binkd.log", SampleLog());
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string why = WhyNoOrdinaryUser(dir.path());
    if (!why.empty()) GTEST_SKIP() << why;
    const bool own_directory = !AmRoot();  // then the test's user owns binkd/ and may search it
    if (own_directory && c.error.find("Permission denied") != std::string::npos) {
      ASSERT_EQ(chmod(dir.File("binkd").c_str(), 0), 0);
    }
    std::string program = ShellQuote(KavrintBinary());
    if (c.packaged) {
      program = PackagedCopy(dir);
      if (program.empty()) {
        std::printf("%s: no user and mount namespaces for a private /usr/local here\n", c.name);
        continue;
      }
    }
    RunResult run = RunAsOrdinaryUser(
        {"sh", "-c", program + " " + c.args + " </dev/null >out.txt 2>err.txt"}, dir.path());
    chmod(dir.File("binkd").c_str(), 0750);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(dir.Read("err.txt"), c.error);
    EXPECT_EQ(FilesLeft(dir), c.left);
    const std::string out = dir.Read("out.txt");
    if (c.out_has.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(("\n" + out).find("\n" + c.out_has + "\n"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find_first_of("\a\x1b"), std::string::npos);  // no bell, no escape code
    if (std::string(c.name) == "--version") {
      EXPECT_EQ(out, "Kavrint Version .04\n");
    }
  }
}

// In a terminal, --help prints the usage text as plain lines at once: no screen, no bell,
// no pause, exit code 0.
TEST(CronE2eTest, HelpOptionInATerminalPrintsTheUsageTextAtOnce) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxPane pane(ShellQuote(KavrintBinary()) + " --help", dir.path());
  ASSERT_EQ(pane.WaitExit(1000), 0);  // well before the 2-second pause would end
  bool usage = false;
  for (const std::string& row : pane.Capture()) {
    usage = usage || row.find("see man kavrint") != std::string::npos;
    EXPECT_EQ(row.find("Delete records from KVRTSTATS.DAT"), std::string::npos) << row;
    EXPECT_EQ(row.find("No logfiles indicated"), std::string::npos);
  }
  EXPECT_TRUE(usage);
}

}  // namespace
}  // namespace kavrint::testing
