/*
 * Turns the run's facts into the header's texts and writes them through a ReportWriter. The
 * composing functions only return strings, which lets other forms of the report use the same
 * wording; WriteReportHeader alone decides on lines and columns.
 */
#include "report/report_header.h"

#include <algorithm>

#include "base/version.h"
#include "report/calendar.h"
#include "tally/number_text.h"

namespace kavrint {
namespace {

// The leading integer of a date part: blanks skipped, digits read, anything else ends it.
int DatePart(std::string_view text) {
  // " 7" gives 7, "1a" gives 1 and an empty part 0. Callers pass at most four characters, so the
  // value cannot overflow.
  int value = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string DateLine(std::string_view system_date) {
  const int month = DatePart(system_date.substr(0, 2));
  // The start is limited to the text's length because substr throws when it begins past the end; a
  // short date then gives day 0.
  const int day = DatePart(system_date.substr(std::min<size_t>(3, system_date.size()), 2));
  const std::string_view year =
      system_date.size() >= 4 ? system_date.substr(system_date.size() - 4) : system_date;

  int weekday = WeekdayOfDate(system_date);
  if (DateToDayNumber(system_date) == kNoDayNumber && month >= 1 && month <= 12 && day >= 1 &&
      day <= 31) {
    // Beyond the range of the day numbers: the real calendar still knows the weekday.
    weekday = TrueWeekday(DatePart(year), month, day);
  }
  std::string line = WeekdayAbbrev(weekday);
  line += ',';
  // NumberText puts a sign blank before the day, which is the space after the comma in "Sat,
  // 21st".
  line += NumberText(static_cast<int64_t>(day));
  line += OrdinalSuffix(day);
  line += " of ";
  line += MonthAbbrev(month);
  line += ", ";
  line += year;
  return line;
}

std::string LogPeriodLine(std::string_view start, std::string_view end) {
  std::string line(start);
  line += " Hrs -- to -- ";
  line += end;
  line += " Hrs";
  return line;
}

std::optional<std::string> BbsName(std::string_view system_name) {
  if (system_name.find("Not Defined") != std::string_view::npos) return std::nullopt;
  const size_t at = system_name.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  // The name sits between the field's two-character marker and the "@".
  if (at < 2) return std::string();
  // "xxMy Board@1:2/3" has its "@" at index 10, so the 8 characters from index 2 are taken: "My
  // Board".
  return std::string(system_name.substr(2, at - 2));
}

std::string LogPeriodTitle(const ReportFacts& facts) {
  return facts.MailerLogPeriod ? "Mailer Log Period" : "Binkley Log Period";
}

void WriteReportHeader(const ReportFacts& facts, ReportWriter& writer) {
  writer.Blanks(3);
  writer.Text(facts.logs.LastLogIndex > 0 ? "* Multiple Logs" : facts.logs.entries[0]);
  // Places the version so that it ends in column 74: one of 10 characters starts in column 65.
  writer.AdvanceTo(75 - static_cast<int>(kVersionText.size()));
  writer.Text(kVersionText);
  writer.EndLine();
  // The second line end leaves an empty line below the logs and version.
  writer.EndLine();
  // Without a name no line is written at all, and the date moves up.
  if (std::optional<std::string> name = BbsName(facts.SystemName)) writer.CentredLine(*name);
  writer.CentredLine(DateLine(facts.SystemDate));
  if (facts.ShowLogPeriod) {
    writer.CentredLine(LogPeriodTitle(facts));
    writer.CentredLine(LogPeriodLine(facts.LogPeriodStart, facts.LogPeriodEnd));
  }
}

}  // namespace kavrint
