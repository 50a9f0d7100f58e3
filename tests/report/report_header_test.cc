/*
 * Checks the lines at the top of the report, first the helpers that make the date, log period and
 * BBS name texts, then the whole header. For the latter a case is turned into a ReportFacts,
 * WriteReportHeader composes it through a ReportWriter into a StringSink, and the bytes are
 * compared with the wanted lines, each closed by CR LF.
 */
#include "report/report_header.h"

#include <gtest/gtest.h>

#include "report/report_writer.h"

namespace kavrint {
namespace {

const char kUnconfigured[] = "P^Not Defined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&";

std::string Field(const std::string& name) {
  // The name stands between "P^" and the first @, and the rest is filler. Filler comes in pairs,
  // so a name of 20 characters reaches 45 and is cut back to 44. Names above 41 characters would
  // lose their @ to the cut.
  std::string field = "P^" + name + "@";
  while (field.size() < 44) field += "^&";
  return field.substr(0, 44);
}

TEST(ReportHeaderTest, DateLine) {
  // Dates come in as month-day-year. Days 11 to 13 take "th" although 1 to 3 and 21 to 23 do not.
  // The 2100 case needs the century rule: that year has no 29 February, which moves the weekdays
  // after it.
  const struct {
    const char* date;
    const char* line;
  } cases[] = {
      {"12-21-2024", "Sat, 21st of Dec, 2024"},
      {"01-05-2024", "Fri, 5th of Jan, 2024"},
      {"02-29-1996", "Thu, 29th of Feb, 1996"},
      {"03-01-2000", "Wed, 1st of Mar, 2000"},
      {"11-02-2026", "Mon, 2nd of Nov, 2026"},
      {"11-03-2026", "Tue, 3rd of Nov, 2026"},
      {"11-11-2026", "Wed, 11th of Nov, 2026"},
      {"11-12-2026", "Thu, 12th of Nov, 2026"},
      {"11-13-2026", "Fri, 13th of Nov, 2026"},
      {"11-22-2026", "Sun, 22nd of Nov, 2026"},
      {"11-23-2026", "Mon, 23rd of Nov, 2026"},
      {"12-31-2026", "Thu, 31st of Dec, 2026"},
      // After the range of the day numbers the real weekday is still shown.
      {"01-01-2066", "Fri, 1st of Jan, 2066"},
      {"07-04-2100", "Sun, 4th of Jul, 2100"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateLine(c.date), c.line) << c.date;
}

TEST(ReportHeaderTest, LogPeriodLine) {
  EXPECT_EQ(LogPeriodLine("21 Dec 01:58:12", "22 Dec 07:00:01"),
            "21 Dec 01:58:12 Hrs -- to -- 22 Dec 07:00:01 Hrs");
  EXPECT_EQ(LogPeriodLine("", ""), " Hrs -- to --  Hrs");
}

TEST(ReportHeaderTest, BbsName) {
  // nullopt and an empty string differ: without a name the header has no name line, while an empty
  // name still gets a centred line of blanks. "Not Defined" counts as unset even at the end of a
  // longer name, and so does a field without @.
  EXPECT_EQ(BbsName(kUnconfigured), std::nullopt);
  EXPECT_EQ(BbsName(Field("The Harbour Light BBS")), "The Harbour Light BBS");
  EXPECT_EQ(BbsName(Field("")), "");
  EXPECT_EQ(BbsName(Field("Mine is Not Defined")), std::nullopt);
  EXPECT_EQ(BbsName("P^No at sign here^&^&^&^&^&^&^&^&^&^&^&^&^&^&"), std::nullopt);
  EXPECT_EQ(BbsName("@^whatever"), "");
}

struct HeaderCase {
  const char* label;
  std::vector<std::string> logs;
  std::string system_name;
  bool show_period;
  std::vector<std::string> lines;
};

std::string Header(const HeaderCase& c) {
  ReportFacts state;
  for (size_t i = 0; i < c.logs.size(); ++i) state.logs.entries[i] = c.logs[i];
  // LastLogIndex is the index of the last used entry and not a count, so one log gives 0.
  state.logs.LastLogIndex = static_cast<int>(c.logs.size()) - 1;
  state.SystemName = c.system_name;
  state.ShowLogPeriod = c.show_period;
  state.SystemDate = "12-21-2024";
  state.LogPeriodStart = "21 Dec 01:58:12";
  state.LogPeriodEnd = "21 Dec 06:59:30";
  StringSink sink;
  ReportWriter writer(sink);
  WriteReportHeader(state, writer);
  // The header must end with a finished line, so that what follows starts in column 1.
  EXPECT_EQ(writer.column(), 1);
  return sink.text();
}

TEST(ReportHeaderTest, Headers) {
  // Centred lines get (79 - length) / 2 blanks, rounded down: 22 characters give 28, the title's
  // 18 give 30 and the period's 48 give 15.
  const std::string date = std::string(28, ' ') + "Sat, 21st of Dec, 2024";
  const std::string period_title = std::string(30, ' ') + "Binkley Log Period";
  const std::string period =
      std::string(15, ' ') + "21 Dec 01:58:12 Hrs -- to -- 21 Dec 06:59:30 Hrs";
  const std::string version = "Kavrint Version .04";
  // The version starts in column 56. Three blanks and 52 characters end exactly in column 55, so
  // it still fits on the line; with 53 the column is already taken and the version moves to the
  // next line.
  const std::string long_name(53, 'L');
  const HeaderCase cases[] = {
      {"one log",
       {"BINK.LOG"},
       kUnconfigured,
       true,
       {"   BINK.LOG" + std::string(44, ' ') + version, "", date, period_title, period}},
      {"several logs",
       {"A.LOG", "B.LOG (Not Found)"},
       kUnconfigured,
       true,
       {"   * Multiple Logs" + std::string(37, ' ') + version, "", date, period_title, period}},
      {"-XT",
       {"BINK.LOG"},
       kUnconfigured,
       false,
       {"   BINK.LOG" + std::string(44, ' ') + version, "", date}},
      {"name of 52 characters still leaves the version on the line",
       {std::string(52, 'L')},
       kUnconfigured,
       false,
       {"   " + std::string(52, 'L') + version, "", date}},
      {"long name pushes the version down",
       {long_name},
       kUnconfigured,
       false,
       {"   " + long_name, std::string(55, ' ') + version, "", date}},
      {"BBS name of 20",
       {"BINK.LOG"},
       Field(std::string(20, 'N')),
       false,
       {"   BINK.LOG" + std::string(44, ' ') + version, "",
        std::string(29, ' ') + std::string(20, 'N'), date}},
      {"BBS name of 21",
       {"BINK.LOG"},
       Field(std::string(21, 'N')),
       false,
       {"   BINK.LOG" + std::string(44, ' ') + version, "",
        std::string(29, ' ') + std::string(21, 'N'), date}},
      {"empty BBS name",
       {"BINK.LOG"},
       Field(""),
       false,
       {"   BINK.LOG" + std::string(44, ' ') + version, "", std::string(39, ' '), date}},
  };
  for (const HeaderCase& c : cases) {
    std::string want;
    for (const std::string& line : c.lines) want += line + "\r\n";
    EXPECT_EQ(Header(c), want) << c.label;
  }
}

}  // namespace
}  // namespace kavrint
