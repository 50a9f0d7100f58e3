// The report's header: which logs, the version, the BBS's name, today's date in words
// and the period the mailer logs cover.
#ifndef KAVRINT_REPORT_REPORT_HEADER_H_
#define KAVRINT_REPORT_REPORT_HEADER_H_

#include <optional>
#include <string>
#include <string_view>

#include "history/node_summary.h"
#include "intake/run_options.h"
#include "report/report_writer.h"

namespace kavrint {

// "Sat, 21st of Dec, 2024" for the system date "12-21-2024" (mm-dd-yyyy): weekday, ",",
// the day after its sign blank, its ordinal suffix, " of ", the month, ", " and the last
// four characters of the date. A date that the day-number rule cannot place (after 2065)
// still gets its true weekday.
std::string DateLine(std::string_view system_date);

// start + " Hrs -- to -- " + end + " Hrs".
std::string LogPeriodLine(std::string_view start, std::string_view end);

// The BBS name inside the 44-character system-name field: the text from the third
// character up to the first "@". None when the field contains "Not Defined" anywhere or
// holds no "@".
std::optional<std::string> BbsName(std::string_view system_name);

// What the header of a run's report shows.
struct ReportFacts {
  LogList logs;            // as the scan left them (" (Not Found)" appended)
  std::string SystemName;  // the 44 bytes of the system-name field
  std::string SystemDate;  // mm-dd-yyyy
  bool ShowLogPeriod = true;
  std::string LogPeriodStart;  // 15-character time stamps, or empty
  std::string LogPeriodEnd;
  bool MailerLogPeriod = false;  // a binkd line gave a stamp: the title names no mailer
  // With "-HIST": the history's last 30 days, for the page.
  const history::RecentHistory* recent = nullptr;
};

// The centred title above the log period line: "Binkley Log Period", or "Mailer Log
// Period" when a binkd line gave a stamp of the period.
std::string LogPeriodTitle(const ReportFacts& facts);

// Writes the header lines for `facts` (logs, system name, date, log period unless -XT)
// and leaves `writer` at the start of an empty line.
void WriteReportHeader(const ReportFacts& facts, ReportWriter& writer);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_REPORT_HEADER_H_
