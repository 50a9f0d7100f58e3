/*
 * Clears the screen and writes a fixed page of help from top to bottom, each line going where the
 * one before left the cursor. The heading lines are centred first by moving the cursor along its
 * current row.
 */
#include "shell/help.h"

#include <string>

#include "base/version.h"

namespace kavrint {
namespace {

void WriteCentred(console::Screen& screen, const std::string& text) {
  // Half the length, rounded down, is taken from column 40: a text of 41 characters starts at 40 -
  // 20 = 20. Beyond 79 characters the column would fall below 1.
  int column = 40 - static_cast<int>(text.size()) / 2;
  screen.SetCursor(screen.cursor_row(), column);
  screen.WriteLine(text);
}

}  // namespace

void ShowHelp(console::Screen& screen) {
  const std::string title = "Kavrintsessionledger Program - " + std::string(kVersionText);
  const std::string rule(78, static_cast<char>(196));
  // Ten blanks match the width of "Purpose:" and its two spaces, so continued lines stand under
  // the first line's text.
  const std::string b10(10, ' ');
  const std::string b14(14, ' ');
  const std::string b9(9, ' ');
  screen.Clear();
  WriteCentred(screen, title);
  WriteCentred(screen, "Time on line per node, from the mailer's own logs");
  WriteCentred(screen, "Written for the sysops of FidoNet systems");
  screen.WriteLine(rule);
  screen.WriteLine("Purpose:  To tally and summarize the time spent on line by Nodes receiving");
  screen.WriteLine(b10 + "from or sending to a Node running this program.  Uses Binkley");
  screen.WriteLine(b10 + "logfiles to gather the input data for the output report.");
  screen.WriteLine(rule);
  screen.WriteLine("Switches:");
  screen.WriteLine(b10 + "-SN [optional] Will modify Kavrint.Exe to include the name");
  screen.WriteLine(b14 + "of your BBS at the top of each KVRTRPT.TXT output report.");
  screen.WriteLine(b14 + "Note:  You only have to to do this once.");
  screen.WriteLine();
  screen.WriteLine(b10 + "-D  Delete records from KVRTSTATS.DAT");
  screen.WriteLine();
  // Each doubled backslash shows as one.
  screen.WriteLine(b10 + "LOG=d:\\path\\Binkley.log,e:\\Binkley.old,...(upto 14 logfiles");
  screen.WriteLine(b14 + "may be called (separated by commas - no spaces).");
  screen.WriteLine();
  screen.WriteLine(b9 + "-KTF [optional] Keeps current temp tiles KVRT.$$$/KVRT.$$O on disk.");
  screen.WriteLine();
  screen.WriteLine(b9 + "-XT  [optional] If used will exclude the Binkley logfiles");
  screen.WriteLine(b14 + "start/end time from KVRTRPT.TXT");
}

}  // namespace kavrint
