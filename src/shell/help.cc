/*
 * Holds two separate help texts: a screen drawn line by line at the cursor, and a longer usage
 * text returned as one string without touching a screen. They share no wording, so a change to
 * LOG=, -SN, -D, -KTF or -XT has to be made in both.
 */
#include "shell/help.h"

#include <string>

#include "base/version.h"

namespace kavrint {
namespace {

// Keeps the cursor's row and sets only the column, so the text lands on whatever line the previous
// write left off at.
void WriteCentred(console::Screen& screen, const std::string& text) {
  // Half the length, rounded down, goes left of column 40: a 41-character text starts at 40 - 20 =
  // 20. Text of 80 characters or more would give a column of 0 or less.
  int column = 40 - static_cast<int>(text.size()) / 2;
  screen.SetCursor(screen.cursor_row(), column);
  screen.WriteLine(text);
}

}  // namespace

// Clearing comes first because the lines below follow the cursor. The four blank lines count among
// the 22, so adding or dropping any line moves the row where the cursor ends.
void ShowHelp(console::Screen& screen) {
  const std::string title = "Kavrintsessionledger Program - " + std::string(kVersionText);
  const std::string rule(78, static_cast<char>(196));
  // The parentheses matter: with braces, 10 and ' ' would be taken as two characters instead of a
  // count and a fill.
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
  screen.WriteLine(b10 + "LOG=d:\\path\\Binkley.log,e:\\Binkley.old,...(upto 14 logfiles");
  screen.WriteLine(b14 + "may be called (separated by commas - no spaces).");
  screen.WriteLine();
  // Nine blanks here, not ten, because "-KTF " is one character longer than "-SN ": 9 + 5 and 10 +
  // 4 both put the description after 14 characters, in line with the b14 continuation lines.
  screen.WriteLine(b9 + "-KTF [optional] Keeps current temp tiles KVRT.$$$/KVRT.$$O on disk.");
  screen.WriteLine();
  screen.WriteLine(b9 + "-XT  [optional] If used will exclude the Binkley logfiles");
  screen.WriteLine(b14 + "start/end time from KVRTRPT.TXT");
}

// The compiler joins the adjacent literals into one string, so each piece needs its own \n or two
// lines run together. The second and third usage lines start with seven blanks, the width of
// "Usage: ".
std::string UsageText() {
  return "Usage: kavrint LOG=LOG[,LOG...] [-NEW] [-XT] [-NHA] [-KTF] [-HTM] [-HIST]\n"
         "       kavrint -D | -SN | -CSV | -JSON | --help | -h | --version\n"
         "       kavrint -NODES [-JSON] [-SINCE=YYYY-MM-DD] [-UNTIL=YYYY-MM-DD]\n"
         "Time on line per node, from the logs of a FidoNet mailer (BinkleyTerm, binkd).\n"
         "Switches are found anywhere in the command line, in any letter case.\n"
         "\n"
         "  LOG=LIST     the logs to read: up to 14 names separated by commas, no blanks\n"
         "  -NEW         count only what no earlier run in this directory has counted\n"
         "  -XT          leave the mailer's log period out of the report\n"
         "  -NHA         draw the report's frame in plain ASCII\n"
         "  -KTF         keep the temp files KVRT.$$$ and KVRT.$$O\n"
         "  -HTM         also write the report as a web page, KVRTRPT.HTM\n"
         "  -HIST        also add the run's sessions to the history, KVRTHIST.DB\n"
         "  -D           the record deletion screen (in a terminal)\n"
         "  -SN          the system-name screen, for the report's header (in a terminal)\n"
         "  -CSV         the records of KVRTSTAT.DAT as CSV on standard output\n"
         "  -JSON        the records of KVRTSTAT.DAT as JSON on standard output\n"
         "  -NODES       the history per node as CSV (-JSON: JSON) on standard output;\n"
         "               -SINCE=YYYY-MM-DD and -UNTIL=YYYY-MM-DD limit it to those days\n"
         "  --help, -h   alone: this text (kavrint alone shows the help screen)\n"
         "  --version    alone: the version line\n"
         "\n"
         "Files, in the current directory:\n"
         "  KVRTSTAT.DAT  the statistics, kept from run to run\n"
         "  KVRTRPT.TXT   the report (code page 437, CR LF line ends)\n"
         "  KVRTRPT.HTM   the report as a web page (-HTM)\n"
         "  KVRTSEEN.TXT  how far each log was read, for -NEW\n"
         "  KVRTHIST.DB   the history of sessions per day and node (-HIST), SQLite 3\n"
         "  KVRT.$$$, KVRT.$$O  the run's temp files (kept with -KTF)\n"
         "\n"
         "Exit status: 0 done, 1 not all that was asked was done, 2 failed.\n"
         "For everything else, see man kavrint\n";
}

}  // namespace kavrint
