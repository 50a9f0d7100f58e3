/*
 * Checks the way from command-line arguments to the part of the program that serves them:
 * MakeCommandTail joins the arguments, and ChooseRoad picks a road from the tail's upper-cased
 * text. Two more tests cover the default system name field and a whole run that ends in the error
 * trap.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "maintenance/system_name_field.h"
#include "shell/app.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace kavrint {
namespace {

TEST(CommandTailTest, JoinsUpperCasesAndKeepsTheTypedCase) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
    std::string typed;
  };
  // Leading blanks go, one space joins the arguments, and a carriage return ends the tail:
  // "LOG=A\rB" gives "LOG=A", while a tab stays.
  const Case cases[] = {
      {{}, "", ""},
      {{"   "}, "", ""},
      {{"  log=a.log", "-xt"}, "LOG=A.LOG -XT", "log=a.log -xt"},
      {{"LOG=Bink.Log\tx"}, "LOG=BINK.LOG\tX", "LOG=Bink.Log\tx"},
      {{"LOG=A\rB"}, "LOG=A", "LOG=A"},
      {{"LOG=\xe4"}, "LOG=\xe4", "LOG=\xe4"},  // only a to z change
  };
  for (const Case& c : cases) {
    CommandTail tail = MakeCommandTail(c.args);
    EXPECT_EQ(tail.text, c.text);
    EXPECT_EQ(tail.typed, c.typed);
  }
}

TEST(DispatchTest, TakesTheFirstRoadThatApplies) {
  struct Case {
    std::vector<std::string> args;
    Road road;
  };
  // Order of the switches does not matter: -SN wins over -D, -D over -CSV, and -CSV over -JSON. A
  // switch counts wherever its letters stand, so BINK-DAY.LOG holds "-D" and leads to deletion,
  // and "-CSVX" counts as -CSV. Blanks alone mean help, but a tab is already something to process.
  const Case cases[] = {
      {{}, Road::kHelp},
      {{"  "}, Road::kHelp},
      {{"-sn"}, Road::kSystemName},
      {{"-d"}, Road::kDeletion},
      {{"LOG=A.LOG", "-SN"}, Road::kSystemName},
      {{"-D", "-SN"}, Road::kSystemName},
      {{"LOG=C:\\LOGS\\BINK-DAY.LOG"}, Road::kDeletion},
      {{"HELLO"}, Road::kProcessing},
      {{"\t"}, Road::kProcessing},
      {{"log=a.log,b.log", "-ktf"}, Road::kProcessing},
      {{"-csv"}, Road::kCsvExport},
      {{"-Json"}, Road::kJsonExport},
      {{"-JSON", "-CSV"}, Road::kCsvExport},
      {{"LOG=A.LOG", "-CSV"}, Road::kCsvExport},
      {{"-CSV", "-D"}, Road::kDeletion},
      {{"-JSON", "-SN"}, Road::kSystemName},
      {{"LOG=A.LOG", "-CS", "-JSO", "-CSVX"}, Road::kCsvExport},
      {{"LOG=A.LOG", "-CS", "-JSO", "CSV", "JSON"}, Road::kProcessing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseRoad(MakeCommandTail(c.args).text), c.road) << ::testing::PrintToString(c.args);
  }
}

TEST(StartupTest, SystemNameFieldHasItsDefaultContent) {
  EXPECT_EQ(LoadSystemNameField(), "P^Not Defined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&");
}

TEST(ErrorTrapTest, BombsAtTheCursorWithExitCodeTwoAndTheCauseOnStandardError) {
  kavrint::testing::TempDir dir;
  dir.Write("A.LOG", " \r\n");
  // The session temp file cannot be created: a directory of that name stands there.
  ASSERT_EQ(mkdir(dir.File("KVRT.$$$").c_str(), 0755), 0);
  kavrint::testing::RunResult run = kavrint::testing::RunKavrint({"LOG=A.LOG"}, dir.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.out.find("Program bombed.!"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("KVRT.$$$"), std::string::npos) << run.err;
  // Exactly one line end: the cause takes a single line.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace kavrint
