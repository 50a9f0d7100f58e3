// The report as one self-contained HTML page (-HTM): the header's facts, the table with
// its totals in the report's order, and an inline SVG bar chart of each node's minutes.
// No script, no file or address outside the page; UTF-8.
#ifndef KAVRINT_REPORT_HTML_REPORT_H_
#define KAVRINT_REPORT_HTML_REPORT_H_

#include <string>
#include <string_view>

#include "report/report_header.h"
#include "report/report_table.h"

namespace kavrint {

inline constexpr char kHtmlReportFileName[] = "KVRTRPT.HTM";

// A text from data (code page 437: node, log names, the BBS name) as page text: each byte
// as the UTF-8 form of its glyph, and & < > " ' as character references.
std::string HtmlText(std::string_view cp437);

// The page's bytes for `facts` and `data` (null: the logs held no session, and the page
// says so instead of a table and a chart). Depends on nothing but its arguments.
// REQUIRES: every entry of data->order is a record number of data->records.
std::string ComposeHtmlReport(const ReportFacts& facts, const ReportData* data);

}  // namespace kavrint

#endif  // KAVRINT_REPORT_HTML_REPORT_H_
