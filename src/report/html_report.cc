/*
 * Builds the whole page in one string. ComposeHtmlReport works out the BBS name once, then runs
 * the Append functions in page order, and each adds its markup at the end of that string. The
 * table and the chart both walk data.order and take their figure texts from RowFigures, so they
 * agree row for row. Two escapers share one entity table: HtmlText for code page 437 bytes and
 * Utf8Html for history texts that are UTF-8 already.
 */
#include "report/html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "base/version.h"
#include "console/cp437.h"

namespace kavrint {
namespace {

// The chart's rows in CSS pixels: the node and its figures on one line, then the bar of
// the total minutes and under it the thinner bar of the current minutes. Bar widths are
// percentages of the chart's width, so the text keeps its size on any screen.
constexpr int kRowHeight = 46;
// Offsets count from the row's top: the total bar covers 20 to 30 and the current bar 32 to 38,
// which leaves 8 pixels before the next row at 46. A taller bar needs the offsets below it and the
// row height moved too.
constexpr int kTextBaseline = 14;
constexpr int kTotalBarTop = 20;
constexpr int kTotalBarHeight = 10;
constexpr int kCurrentBarTop = 32;
constexpr int kCurrentBarHeight = 6;

// The class names used here must match the class attributes that the functions below write. The
// caption's colour keys use background and the bars use fill, both through the same variables, so
// the dark scheme only has to redefine the variables.
constexpr std::string_view kStyle =
    ":root{color-scheme:light dark;--ink:#1d2430;--muted:#5b6473;--line:#d5dae1;"
    "--band:#f3f5f8;--total:#2f6db5;--current:#d9822b}\n"
    "@media (prefers-color-scheme:dark){:root{--ink:#e4e8ee;--muted:#9ba5b3;--line:#3b4351;"
    "--band:#1e2430;--total:#6ea6f7;--current:#f0a55a}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0 auto;max-width:56rem;padding:1rem 1.25rem;color:var(--ink);"
    "font:16px/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif}\n"
    "header{border-bottom:2px solid var(--line);padding-bottom:.5rem}\n"
    "h1{font-size:1.6rem;margin:.25rem 0}\n"
    "h2{font-size:1.15rem;margin:1.5rem 0 .5rem}\n"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:.15rem 1rem;margin:.5rem 0}\n"
    "dt{color:var(--muted)}\n"
    "dd{margin:0;overflow-wrap:anywhere}\n"
    ".table{overflow-x:auto}\n"
    "table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}\n"
    "th,td{padding:.35rem .6rem;border-bottom:1px solid var(--line);text-align:right}\n"
    "thead th{vertical-align:bottom;font-size:.85rem;color:var(--muted)}\n"
    "th:first-child,td:first-child{text-align:left}\n"
    "td:first-child{font-family:ui-monospace,Menlo,Consolas,monospace;white-space:pre}\n"
    "tbody tr:nth-child(even){background:var(--band)}\n"
    "tfoot th,tfoot td{font-weight:700;border-top:2px solid var(--ink)}\n"
    "figure{margin:0}\n"
    "figcaption{color:var(--muted);font-size:.9rem;margin-bottom:.5rem}\n"
    ".key{display:inline-block;width:.8em;height:.8em;margin:0 .3em 0 .6em;"
    "vertical-align:-.05em}\n"
    ".key.total{background:var(--total)}\n"
    ".key.current{background:var(--current)}\n"
    "svg{display:block;width:100%;overflow:visible}\n"
    "svg text{fill:var(--ink);font-size:13px}\n"
    "svg .node{font-family:ui-monospace,Menlo,Consolas,monospace;white-space:pre}\n"
    "svg .value{fill:var(--muted);text-anchor:end}\n"
    "svg rect.total{fill:var(--total)}\n"
    "svg rect.current{fill:var(--current)}\n"
    ".no-data{font-size:1.1rem;padding:1rem 0}\n"
    "footer{margin-top:2rem;color:var(--muted);font-size:.85rem}\n"
    "@media (max-width:36rem){body{padding:.75rem;font-size:15px}h1{font-size:1.35rem}"
    "th,td{padding:.3rem .25rem;font-size:.85rem}thead th{font-size:.7rem}}\n";

// The rules of the history's part, on a page that has it.
constexpr std::string_view kHistoryStyle =
    "svg rect.day{fill:var(--total)}\n"
    "svg .axis{fill:var(--muted);font-size:11px}\n";

// `value` as a share of `scale` in percent with two decimals; 0 for what no bar can show
// (negative, NaN, infinite: a damaged file).
std::string BarWidth(float value, float scale) {
  double share = 0;
  if (std::isfinite(value) && value > 0 && scale > 0) {
    // Computed in double because 100 times a large single can exceed the range of float. A value
    // of 30 on a scale of 120 gives 25, written as "25.00%".
    share = std::min(100.0, 100.0 * static_cast<double>(value) / static_cast<double>(scale));
  }
  char text[16];
  // to_chars ignores the locale, so the decimal sign stays a point as SVG needs, and it writes no
  // terminating zero, so end.ptr marks the length. The cap at 100 keeps the number to six
  // characters, within the buffer.
  const auto end = std::to_chars(text, text + sizeof text, share, std::chars_format::fixed, 2);
  return std::string(text, end.ptr) + "%";
}

// The node as the page shows it: the stored bytes without the blanks that pad them (a
// zero byte shows as a blank).
std::string NodeHtml(const StatRecord& record) {
  std::string_view node = record.NodeText();
  while (!node.empty() && (node.back() == ' ' || node.back() == '\0')) node.remove_suffix(1);
  // The result is escaped already, so callers insert it as it is; a second pass would show the
  // entities as literal text.
  return HtmlText(node);
}

// The longest bar: the largest finite minutes figure, total or current, of any row.
float ChartScale(const ReportData& data) {
  // Starting at 0 keeps negative figures out. If no figure is above 0 the scale stays 0, and
  // BarWidth then gives each bar "0.00%".
  float scale = 0;
  for (int64_t number : data.order) {
    // Entries of order are record numbers counted from 1, so number 1 is records[0].
    const StatRecord& r = data.records[static_cast<size_t>(number - 1)];
    for (float v : {r.TotalMinutes, r.CurrentMinutes}) {
      // A single infinite figure would make the scale infinite and shrink the finite bars to 0.
      if (std::isfinite(v)) scale = std::max(scale, v);
    }
  }
  return scale;
}

void AppendHead(const ReportFacts& facts, const std::optional<std::string>& bbs,
                std::string* page) {
  page->append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>");
  // The dash stays outside HtmlText because it is UTF-8 already; HtmlText would turn each of its
  // bytes into a glyph of its own.
  if (bbs) page->append(HtmlText(*bbs) + " \u2013 ");
  page->append("Time on line per node, " + HtmlText(DateLine(facts.SystemDate)) +
               "</title>\n<style>\n");
  page->append(kStyle);
  // ComposeHtmlReport uses the same test to decide on the history section, so these rules and the
  // elements they style appear together.
  if (facts.recent != nullptr) page->append(kHistoryStyle);
  page->append("</style>\n</head>\n<body>\n");
}

void AppendFacts(const ReportFacts& facts, const std::optional<std::string>& bbs,
                 std::string* page) {
  page->append("<header>\n<h1>");
  // Only a missing name brings the fallback heading; a name that is present but empty is used as
  // it is.
  page->append(bbs ? HtmlText(*bbs) : std::string("Time on line per node"));
  page->append("</h1>\n<dl>\n<dt>Date</dt><dd>" + HtmlText(DateLine(facts.SystemDate)) + "</dd>\n");
  if (facts.ShowLogPeriod) {
    page->append("<dt>" + HtmlText(LogPeriodTitle(facts)) + "</dt><dd>" +
                 HtmlText(LogPeriodLine(facts.LogPeriodStart, facts.LogPeriodEnd)) + "</dd>\n");
  }
  // One value cell holds every log, each a block of its own: a cell per log would put every
  // second one in the grid's label column.
  page->append(facts.logs.LastLogIndex > 0 ? "<dt>Logs read</dt>" : "<dt>Log read</dt>");
  page->append("<dd class=\"logs\">");
  // LastLogIndex is the index of the last entry, not a count, so the bound is inclusive: 0 writes
  // one log, 2 writes three.
  for (int i = 0; i <= facts.logs.LastLogIndex; ++i) {
    page->append("<div class=\"log\">" + HtmlText(facts.logs.entries[static_cast<size_t>(i)]) +
                 "</div>");
  }
  page->append("</dd>\n</dl>\n</header>\n");
}

// `first` must be escaped by the caller; the figures are escaped here. `tag` applies to the first
// cell only, and the figures follow in the column order of AppendTable's head.
void AppendCells(const char* tag, const std::string& first, const ShownFigures& f,
                 std::string* page) {
  const std::string open = std::string("<") + tag + ">";
  const std::string close = std::string("</") + tag + ">";
  page->append("<tr>" + open + first + close);
  for (const std::string* figure : {&f.current, &f.periods, &f.total, &f.average}) {
    page->append("<td>" + HtmlText(*figure) + "</td>");
  }
  page->append("</tr>\n");
}

// Opens the main element and leaves it open for AppendChart to close, so the two must be called as
// a pair, table first.
void AppendTable(const ReportData& data, std::string* page) {
  page->append(
      "<main>\n<section>\n<h2>Minutes per node</h2>\n<div class=\"table\">\n<table>\n"
      "<thead><tr><th scope=\"col\">Zone:Net/Node</th><th scope=\"col\">Current log time "
      "minutes</th><th scope=\"col\">Total periods logged</th><th scope=\"col\">Total "
      "minutes logged</th><th scope=\"col\">Average minutes logged</th></tr></thead>\n"
      "<tbody>\n");
  ReportTotals totals;
  for (int64_t number : data.order) {
    const StatRecord& record = data.records[static_cast<size_t>(number - 1)];
    AppendCells("td", NodeHtml(record), RowFigures(record), page);
    totals.Add(record);
  }
  // Must come after the last Add and before TotalsFigures reads the totals.
  totals.Finish();
  page->append("</tbody>\n<tfoot>\n");
  AppendCells("th", "TOTALS", TotalsFigures(totals), page);
  page->append("</tfoot>\n</table>\n</div>\n</section>\n");
}

// Each record gets a group kRowHeight tall, placed by `top`. Three rows make a chart 138 pixels
// high, and the second row starts at 46, with its text at 60 and its bars at 66 and 78.
void AppendChart(const ReportData& data, std::string* page) {
  const float scale = ChartScale(data);
  const size_t rows = data.order.size();
  page->append(
      "<section>\n<h2>Total minutes per node</h2>\n<figure>\n<figcaption>"
      "<span class=\"key total\"></span>total minutes logged"
      "<span class=\"key current\"></span>minutes in this run</figcaption>\n"
      "<svg class=\"chart\" height=\"" +
      std::to_string(rows * kRowHeight) +
      "\" role=\"img\" aria-label=\"Total and current minutes per node\">\n");
  int top = 0;
  for (int64_t number : data.order) {
    const StatRecord& record = data.records[static_cast<size_t>(number - 1)];
    const std::string node = NodeHtml(record);
    const ShownFigures f = RowFigures(record);
    const std::string total = HtmlText(f.total);
    const std::string current = HtmlText(f.current);
    const std::string baseline = std::to_string(top + kTextBaseline);
    page->append("<g class=\"bar\"><title>" + node + ": " + total + " minutes, " + current +
                 " in this run</title><text class=\"node\" y=\"" + baseline + "\">" + node +
                 "</text><text class=\"value\" x=\"100%\" y=\"" + baseline + "\">" + total +
                 " total \u00B7 " + current + " this run</text>");
    // Widths come from the stored figures and the labels from the formatted texts, so a NaN or
    // negative figure keeps its label while its bar has no width.
    page->append("<rect class=\"total\" y=\"" + std::to_string(top + kTotalBarTop) +
                 "\" height=\"" + std::to_string(kTotalBarHeight) + "\" width=\"" +
                 BarWidth(record.TotalMinutes, scale) + "\"/>");
    page->append("<rect class=\"current\" y=\"" + std::to_string(top + kCurrentBarTop) +
                 "\" height=\"" + std::to_string(kCurrentBarHeight) + "\" width=\"" +
                 BarWidth(record.CurrentMinutes, scale) + "\"/></g>\n");
    top += kRowHeight;
  }
  page->append("</svg>\n</figure>\n</section>\n</main>\n");
}

// The history's last days: a bar per day of the minutes on line, then the nodes of those
// days. Node texts are UTF-8 already.
constexpr int kDayChartHeight = 120;
// Room above the bars for the two date labels, whose baseline is at 11; with the bars it makes the
// SVG 136 pixels high.
constexpr int kDayBarsTop = 16;

// The entity of a byte that HTML gives a meaning to; nullptr for any other byte.
const char* HtmlEntity(char c) {
  // These characters have the same ASCII codes in code page 437 and in UTF-8, and the bytes of a
  // multi-byte UTF-8 character are all 0x80 or above, so a test byte by byte cannot hit the middle
  // of a character.
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

// For text that is UTF-8 already. HtmlText would read each byte of a multi-byte character as a
// separate code page 437 glyph.
std::string Utf8Html(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    if (const char* entity = HtmlEntity(c)) {
      out.append(entity);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Has no cap of its own, unlike BarWidth: the buffer relies on callers passing shares from 0 to
// 100, as AppendDayChart does.
std::string Percent(double share) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, share, std::chars_format::fixed, 2);
  return std::string(text, end.ptr) + "%";
}

void AppendDayChart(const history::RecentHistory& recent, std::string* page) {
  int64_t most = 0;
  for (const history::DaySeconds& d : recent.days) most = std::max(most, d.seconds);
  // Each day gets an equal slot of the width, 25 percent for four days. The lower bound of 1
  // avoids dividing by zero when there are no days.
  const double slot = 100.0 / static_cast<double>(std::max<size_t>(1, recent.days.size()));
  page->append(
      "<figure>\n<figcaption>Minutes on line per day</figcaption>\n"
      "<svg class=\"days\" height=\"" +
      std::to_string(kDayChartHeight + kDayBarsTop) +
      "\" role=\"img\" aria-label=\"Minutes on line per day\">\n");
  for (size_t i = 0; i < recent.days.size(); ++i) {
    const history::DaySeconds& d = recent.days[i];
    // Multiplies before dividing, since integer division first would give 0 for each day below the
    // busiest. With a busiest day of 3600 seconds, 1800 seconds give 60 pixels; a day under 1/120
    // of the busiest gets 0.
    const int height = most > 0 ? static_cast<int>(d.seconds * kDayChartHeight / most) : 0;
    const std::string minutes = std::to_string(d.seconds / 60);
    // The bar fills the middle 80 percent of its slot: with four days the third starts at 52.50%
    // and is 20.00% wide. SVG measures y downwards, so the height is subtracted to stand all bars
    // on 136; a bar of 60 starts at 76.
    page->append("<g class=\"day\"><title>" + d.day + ": " + minutes +
                 " minutes</title><rect class=\"day\" x=\"" +
                 Percent(slot * static_cast<double>(i) + slot * 0.1) + "\" y=\"" +
                 std::to_string(kDayBarsTop + kDayChartHeight - height) + "\" width=\"" +
                 Percent(slot * 0.8) + "\" height=\"" + std::to_string(height) + "\"/></g>\n");
  }
  // Guards front() and back(), which are undefined on an empty list. Only the first and last days
  // are labelled; the others show their date in the title.
  if (!recent.days.empty()) {
    page->append("<text class=\"axis\" y=\"11\">" + recent.days.front().day +
                 "</text><text class=\"axis value\" x=\"100%\" y=\"11\">" + recent.days.back().day +
                 "</text>\n");
  }
  page->append("</svg>\n</figure>\n");
}

void AppendRecentNodes(const history::RecentHistory& recent, std::string* page) {
  page->append(
      "<div class=\"table\">\n<table class=\"recent\">\n<thead><tr><th scope=\"col\">Node</th>"
      "<th scope=\"col\">Sessions</th><th scope=\"col\">Failed</th><th scope=\"col\">Bytes"
      "</th><th scope=\"col\">Last seen</th></tr></thead>\n<tbody>\n");
  for (const history::NodeSummary& n : recent.nodes) {
    page->append("<tr><td>" + Utf8Html(n.node) + "</td><td>" + std::to_string(n.sessions) +
                 "</td><td>" + std::to_string(n.failed_sessions) + "</td><td>" +
                 std::to_string(n.bytes_sent + n.bytes_received) + "</td><td>" +
                 Utf8Html(n.last_seen) + "</td></tr>\n");
  }
  page->append("</tbody>\n</table>\n</div>\n");
}

void AppendRecent(const history::RecentHistory& recent, std::string* page) {
  // The number is the length of the list received, so the heading follows whatever range the
  // caller loaded.
  page->append("<section class=\"history\">\n<h2>The last " + std::to_string(recent.days.size()) +
               " days</h2>\n");
  AppendDayChart(recent, page);
  AppendRecentNodes(recent, page);
  page->append("</section>\n");
}

}  // namespace

std::string HtmlText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    if (const char* entity = HtmlEntity(c)) {
      out.append(entity);
    } else {
      // The cast keeps bytes from 0x80 up as 128 to 255 where char is signed.
      console::AppendCp437AsUtf8(static_cast<uint8_t>(c), &out);
    }
  }
  return out;
}

std::string ComposeHtmlReport(const ReportFacts& facts, const ReportData* data) {
  const std::optional<std::string> bbs = BbsName(facts.SystemName);
  std::string page;
  AppendHead(facts, bbs, &page);
  AppendFacts(facts, bbs, &page);
  // Null data replaces both table and chart, and this branch closes its own main element. Data
  // with an empty order still gets a table with its totals row and a chart of height 0.
  if (data == nullptr) {
    page.append(
        "<main>\n<p class=\"no-data\">No data in the Logfile(s) to process for this "
        "report.</p>\n</main>\n");
  } else {
    AppendTable(*data, &page);
    AppendChart(*data, &page);
  }
  // Independent of `data`: the history is shown even when the logs held no session.
  if (facts.recent != nullptr) AppendRecent(*facts.recent, &page);
  page.append("<footer>");
  page.append(kVersionText);
  page.append("</footer>\n</body>\n</html>\n");
  return page;
}

}  // namespace kavrint
