// The HTML page of the report: escaping, the header's facts, rows and bars in the report's
// order, damaged figures, the no-data page, and that the page needs nothing outside it.
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "maintenance/stat_file_fixture.h"
#include "tally/report_order.h"

namespace kavrint {
namespace {

// Checks the page that ComposeHtmlReport builds by searching the finished string for exact pieces
// of markup. Facts() supplies the header facts and Rec() the statistics records; BuildReportOrder
// puts the records in order, and both go into a ReportData passed by pointer, where a null pointer
// asks for the page without data. The pieces are matched literally, so a change to tag order,
// attribute order or rounding in the page must be made here too.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The search resumes one character after each hit, not after its end, so overlapping matches
// count: "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

ReportFacts Facts() {
  ReportFacts facts;
  facts.logs.entries[0] = "BINK.LOG";
  // Stored in its raw form: the headings expected below show only the text between "P^" and "@",
  // and that text holds markup characters so that every place printing the name has to escape it.
  facts.SystemName = "P^My <BBS> & \"Friends\"@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&";
  facts.SystemDate = "12-21-2024";
  facts.LogPeriodStart = "21 Dec 01:58:12";
  facts.LogPeriodEnd = "21 Dec 06:00:00";
  return facts;
}

StatRecord Rec(std::string_view node, float current, int16_t periods, float total, float average) {
  return MakeStatRecord(node, current, periods, total, average);
}

TEST(HtmlTextTest, EscapesMarkupAndGivesGlyphsAsUtf8) {
  struct Case {
    std::string cp437;
    std::string html;
  };
  // Text that already looks escaped is escaped again, so "&amp;" shows on the page as typed. The
  // case with a NUL gives its length, 6, because a plain literal would end at the NUL; the NUL
  // comes out as a space.
  const Case cases[] = {
      {"1:234/5", "1:234/5"},
      {"<b>&\"x\"'", "&lt;b&gt;&amp;&quot;x&quot;&#39;"},
      {"&amp;", "&amp;amp;"},
      {"Z\x81rich \xCE\xB0", "Z\u00FCrich \u256C\u2591"},
      {std::string("a\0b\x01\x1B\x7F", 6), "a b\u263A\u2190\u2302"},  // never a control byte
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlText(c.cp437), c.html) << c.html;
}

TEST(HtmlReportTest, HeaderHoldsTheFactsOfTheTextReport) {
  ReportFacts facts = Facts();
  facts.logs.entries[1] = "OLD.LOG (NOT FOUND)";
  // The index of the last entry, not a count: 1 means entries 0 and 1 are both listed.
  facts.logs.LastLogIndex = 1;
  const std::string page = ComposeHtmlReport(facts, nullptr);
  EXPECT_NE(page.find("<h1>My &lt;BBS&gt; &amp; &quot;Friends&quot;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<dt>Date</dt><dd>Sat, 21st of Dec, 2024</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dt>Binkley Log Period</dt><dd>21 Dec 01:58:12 Hrs -- to -- 21 Dec "
                      "06:00:00 Hrs</dd>"),
            std::string::npos);
  EXPECT_NE(page.find("<dt>Logs read</dt><dd class=\"logs\"><div class=\"log\">BINK.LOG</div><div "
                      "class=\"log\">OLD.LOG (NOT FOUND)</div></dd>"),
            std::string::npos);
  EXPECT_NE(page.find("<title>My &lt;BBS&gt; &amp; &quot;Friends&quot; \u2013 Time on line per "
                      "node, Sat, 21st of Dec, 2024</title>"),
            std::string::npos);

  facts.ShowLogPeriod = false;  // -XT
  // With this name the heading falls back to the report's title instead of printing "Not Defined".
  facts.SystemName = "P^Not Defined@^&^&^&^&^&^&^&^&^&^&^&^&^&^&^&";
  const std::string bare = ComposeHtmlReport(facts, nullptr);
  EXPECT_EQ(bare.find("Log Period"), std::string::npos);
  EXPECT_NE(bare.find("<h1>Time on line per node</h1>"), std::string::npos);
}

TEST(HtmlReportTest, NoDataPageSaysSoAndHasNoTableOrChart) {
  const std::string page = ComposeHtmlReport(Facts(), nullptr);
  EXPECT_NE(page.find("<p class=\"no-data\">No data in the Logfile(s) to process for this "
                      "report.</p>"),
            std::string::npos);
  EXPECT_EQ(page.find("<table"), std::string::npos);
  EXPECT_EQ(page.find("<svg"), std::string::npos);
}

TEST(HtmlReportTest, OneRowAndOneBarPerNodeInTheReportOrder) {
  // Given out of node order, so the rows come out right only if the page follows the ReportOrder
  // and not the vector.
  const std::vector<StatRecord> records = {
      Rec("3:3/3", 0, 2, 30, 15), Rec("1:1/1<i>", 5, 1, 60, 60), Rec("2:2/2", 1.25f, 4, 15, 3.75f)};
  const ReportOrder order = BuildReportOrder(records);
  const ReportData data{records, order};
  const std::string page = ComposeHtmlReport(Facts(), &data);
  // The totals row starts with "<tr><th>", so this counts node rows alone.
  EXPECT_EQ(Count(page, "<tr><td>"), 3u);
  EXPECT_EQ(Count(page, "<g class=\"bar\">"), 3u);
  const size_t first = page.find(
      "<tr><td>1:1/1&lt;i&gt;</td><td>5.0</td><td>1</td><td>60.0</td>"
      "<td>60.0</td></tr>");
  // Halves round away from zero: 1.25 shows as 1.3 and 3.75 as 3.8.
  const size_t second = page.find(
      "<tr><td>2:2/2</td><td>1.3</td><td>4</td><td>15.0</td>"
      "<td>3.8</td></tr>");
  const size_t third = page.find(
      "<tr><td>3:3/3</td><td>0.0</td><td>2</td><td>30.0</td>"
      "<td>15.0</td></tr>");
  // These must stop the test: npos is the largest size_t, so a missing third row would pass the
  // order checks below.
  ASSERT_NE(first, std::string::npos) << page;
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The average is total over periods, 105 / 7 = 15.0, not the mean of the averages above it. The
  // current minutes add up to 6.25, shown as 6.3.
  EXPECT_NE(page.find("<tr><th>TOTALS</th><td>6.3</td><td>7</td><td>105.0</td><td>15.0</td></tr>"),
            std::string::npos);
  // The longest bar is the largest figure; the others in proportion.
  EXPECT_NE(page.find("<text class=\"node\" y=\"14\">1:1/1&lt;i&gt;</text><text class=\"value\" "
                      "x=\"100%\" y=\"14\">60.0 total \u00B7 5.0 this run</text><rect "
                      "class=\"total\" y=\"20\" height=\"10\" width=\"100.00%\"/><rect "
                      "class=\"current\" y=\"32\" height=\"6\" width=\"8.33%\"/>"),
            std::string::npos);
  // Node 2:2/2 against the largest total, 60: 15 / 60 = 25.00% and 1.25 / 60 = 2.08%.
  EXPECT_NE(page.find("width=\"25.00%\"/><rect class=\"current\" y=\"78\" height=\"6\" "
                      "width=\"2.08%\"/>"),
            std::string::npos);
  // Each node takes 46 units, as the current bars at y 32 and 78 show, so three nodes need 138.
  EXPECT_NE(page.find("<svg class=\"chart\" height=\"138\""), std::string::npos);
}

TEST(HtmlReportTest, DamagedFiguresGiveNoBarAndTheirWords) {
  const std::vector<StatRecord> records = {Rec("1:1/1", kNaN, 1, kInf, -kInf),
                                           Rec("2:2/2", -4, -1, -8, 8), Rec("3:3/3", 1, 1, 2, 2)};
  const ReportOrder order = BuildReportOrder(records);
  const ReportData data{records, order};
  const std::string page = ComposeHtmlReport(Facts(), &data);
  EXPECT_NE(page.find("<tr><td>1:1/1</td><td>NaN</td><td>1</td><td>Inf</td><td>-Inf</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>2:2/2</td><td>-4.0</td><td>-1</td><td>-8.0</td><td>8.0</td></tr>"),
            std::string::npos);
  // NaN and Inf of 1:1/1 and the negative -4 and -8 of 2:2/2 get no width. The opening quote in
  // the pattern keeps "100.00%" from matching.
  EXPECT_EQ(Count(page, "width=\"0.00%\""), 4u);
  EXPECT_EQ(Count(page, "width=\"100.00%\""), 1u);  // 3:3/3's total, the largest finite
  // Current minutes of 3:3/3 against the largest finite total: 1 / 2. An infinite total taken as
  // the scale would have flattened this bar.
  EXPECT_EQ(Count(page, "width=\"50.00%\""), 1u);
}

TEST(HtmlReportTest, PageNeedsNothingOutsideIt) {
  const std::vector<StatRecord> records = {Rec("1:1/1", 1, 1, 1, 1)};
  const ReportOrder order = BuildReportOrder(records);
  const ReportData data{records, order};
  for (const std::string& page :
       {ComposeHtmlReport(Facts(), &data), ComposeHtmlReport(Facts(), nullptr)}) {
    // The bare "//" also catches addresses without a scheme, so neither styles nor page comments
    // may contain it.
    for (const char* outside : {"<script", "<link", "<img", "<iframe", "src=", "href=", "url(",
                                "@import", "http:", "https:", "//"}) {
      EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    // rfind with position 0 looks only at the start, which makes this a test of the page's first
    // bytes.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                         "<meta name=\"viewport\" content=\"width=device-width, "
                         "initial-scale=1\">\n",
                         0),
              0u);
    // 16 is the length of the expected ending, both newlines included.
    EXPECT_EQ(page.substr(page.size() - 16), "</body>\n</html>\n");
  }
}

}  // namespace
}  // namespace kavrint
