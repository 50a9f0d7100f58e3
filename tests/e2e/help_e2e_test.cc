// The help screen and the two refusals, on the built binary: in plain mode through a
// pipe, and in a real 80 x 25 terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace kavrint::testing {
namespace {

// Entries 3 and 7 hold 78 * 3 bytes because U+2500, the rule's character, takes three bytes in
// UTF-8. HelpLines() overwrites both, so tests compare against that function and not this table.
const std::vector<std::string> kHelpLines = {
    "              Kavrintsessionledger Program - Kavrint Version .04",
    "               Time on line per node, from the mailer's own logs",
    "                   Written for the sysops of FidoNet systems",
    std::string(78 * 3, '\0'),  // the rule, replaced below
    "Purpose:  To tally and summarize the time spent on line by Nodes receiving",
    "          from or sending to a Node running this program.  Uses Binkley",
    "          logfiles to gather the input data for the output report.",
    std::string(78 * 3, '\0'),
    "Switches:",
    "          -SN [optional] Will modify Kavrint.Exe to include the name",
    "              of your BBS at the top of each KVRTRPT.TXT output report.",
    "              Note:  You only have to to do this once.",
    "",
    "          -D  Delete records from KVRTSTATS.DAT",
    "",
    "          LOG=d:\\path\\Binkley.log,e:\\Binkley.old,...(upto 14 logfiles",
    "              may be called (separated by commas - no spaces).",
    "",
    "         -KTF [optional] Keeps current temp tiles KVRT.$$$/KVRT.$$O on disk.",
    "",
    "         -XT  [optional] If used will exclude the Binkley logfiles",
    "              start/end time from KVRTRPT.TXT",
};

// The rules are found by index: a line added to or removed from the table above either of them
// means changing the 3 and the 7 here.
std::vector<std::string> HelpLines() {
  std::vector<std::string> lines = kHelpLines;
  std::string rule;
  for (int i = 0; i < 78; ++i) rule += "\u2500";
  lines[3] = rule;
  lines[7] = rule;
  return lines;
}

// Help that was asked for is a success: exit code 0 and nothing on standard error. The second case
// passes one argument of three blanks, which has to count as no argument at all.
TEST(HelpE2eTest, PlainModeShowsTheTwentyTwoLines) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"   "}}) {
    RunResult run = RunKavrint(args, dir.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(SplitLines(run.out), HelpLines());
    // Terminal control sequences begin with the escape byte, so its absence shows that the output
    // is plain text.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

// Standard output carries the message for people and then the whole help; standard error carries
// one line with the program's name in front, for scripts.
TEST(HelpE2eTest, RefusalWithoutALogListShowsItsMessageThenHelp) {
  TempDir dir;
  RunResult run = RunKavrint({"-KTF"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);  // not done what was asked
  EXPECT_EQ(run.err, "kavrint: no LOG= in the command line\n");
  std::vector<std::string> want = {"Kavrint Version .04", "",
                                   "No logfiles indicated on the command line."};
  for (const std::string& line : HelpLines()) want.push_back(line);
  EXPECT_EQ(SplitLines(run.out), want);
  // Through a pipe there must be neither screen control nor the bell.
  EXPECT_EQ(run.out.find_first_of("\x1b\a"), std::string::npos);
  // -KTF keeps temporary files, so one created before the refusal would still be lying here.
  EXPECT_FALSE(dir.Exists("KVRT.$$$"));
}

// The screen line shows the name in upper case and the error line shows it as typed:
// log=missing.log gives MISSING.LOG on one and missing.log on the other.
TEST(HelpE2eTest, RefusalForAMissingFirstLog) {
  TempDir dir;
  // This readable log proves that a good second name does not make up for an empty first one, and
  // that a.log does not match A.LOG.
  dir.Write("A.LOG", "");
  ASSERT_EQ(mkdir(dir.File("LOGDIR").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string second_line;
    std::string error;  // the standard error line
  };
  const Case cases[] = {
      {{"LOG=MISSING.LOG"},
       "Logfile: MISSING.LOG not found!",
       "kavrint: cannot read log MISSING.LOG: No such file or directory\n"},
      {{"log=missing.log"},
       "Logfile: MISSING.LOG not found!",
       "kavrint: cannot read log missing.log: No such file or directory\n"},
      {{"LOG=,A.LOG"},
       "Logfile:  not found!",
       "kavrint: cannot read log : No such file or directory\n"},
      {{"LOG=", "A.LOG"},
       "Logfile:  not found!",
       "kavrint: cannot read log : No such file or directory\n"},
      {{"LOG=LOGDIR"},
       "Logfile: LOGDIR not found!",
       "kavrint: cannot read log LOGDIR: Is a directory\n"},
      // Names are case-sensitive here.
      {{"LOG=a.log"},
       "Logfile: A.LOG not found!",
       "kavrint: cannot read log a.log: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunResult run = RunKavrint(c.args, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.error);
    // Comparing the whole vector also proves that no help follows, unlike the refusal without
    // LOG=. The extra parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(SplitLines(run.out), (std::vector<std::string>{"Kavrint Version .04", c.second_line}))
        << c.args[0];
    EXPECT_FALSE(dir.Exists("KVRT.$$$"));
    EXPECT_FALSE(dir.Exists("KVRTRPT.TXT"));
  }
}

TEST(HelpE2eTest, InATerminalTheTitleStartsAtColumnFifteen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxPane pane(ShellQuote(KavrintBinary()), dir.path());
  ASSERT_EQ(pane.WaitExit(), 0);
  std::vector<std::string> rows = pane.Capture();
  std::vector<std::string> want = HelpLines();
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i], want[i]) << "row " << i + 1;
  // find() counts from 0, so offset 14 is column 15.
  EXPECT_EQ(rows[0].find("Kavrintsessionledger"), 14u);
  // After 22 lines of help the cursor rests at the start of row 23.
  EXPECT_EQ(pane.Cursor(), std::make_pair(23, 1));
}

TEST(HelpE2eTest, InATerminalTheRefusalRingsAndWaitsThenShowsHelp) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  TmuxPane pane(ShellQuote(KavrintBinary()) + " hello", dir.path());
  ASSERT_TRUE(pane.WaitForText("No logfiles indicated on the command line.", 5000));
  EXPECT_EQ(pane.Row(1), "Kavrint Version .04");
  pane.SendKeys({"Space"});  // a key ends the pause early
  ASSERT_EQ(pane.WaitExit(1500), 1);
  // Row 1 held the version line during the pause; now it holds the help's title, so the help has
  // taken over the top of the screen.
  EXPECT_EQ(pane.Row(1), HelpLines()[0]);
}

}  // namespace
}  // namespace kavrint::testing

namespace kavrint::testing {
namespace {

// Exit code 2 sets a missing terminal apart from the 1 of a refused command line.
TEST(MaintenanceRefusalE2eTest, ScreensRefuseWithoutATerminal) {
  TempDir dir;
  for (const char* sw : {"-D", "-SN", "-sn"}) {
    RunResult run = RunKavrint({sw}, dir.path());
    EXPECT_EQ(run.exit_code, 2) << sw;
    EXPECT_EQ(run.out, "") << sw;
    EXPECT_NE(run.err.find("needs a terminal of at least 80 x 24"), std::string::npos) << run.err;
  }
}

TEST(MaintenanceRefusalE2eTest, ScreensRefuseATerminalSmallerThan80By24) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  // stty changes the width that the terminal reports, inside the pane, before the program starts.
  // Standard error goes to a file so that the message can be read whole, not wrapped at 60
  // columns.
  TmuxPane pane("stty cols 60; " + ShellQuote(KavrintBinary()) + " -D 2>err.txt", dir.path());
  ASSERT_EQ(pane.WaitExit(), 2);
  EXPECT_NE(dir.Read("err.txt").find("smaller than 80 x 24"), std::string::npos);
}

}  // namespace
}  // namespace kavrint::testing
