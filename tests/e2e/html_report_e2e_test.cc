// The built program's -HTM page: written and renamed together with KVRTRPT.TXT or not at
// all, and checked in a real browser (headless Chromium): the DOM it builds from the page
// holds one table row and one bar per node with the figures of the text report, every log
// name of the header starts at the value column's left edge, markup in a node is shown as
// text, and screenshots at 800 px and at a phone's width.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "tally/stats_file.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

const char kOldReport[] = "old report\r\n";
const char kOldPage[] = "<p>old page</p>\n";

bool HaveProgram(const std::string& name) {
  return RunProgram("sh", {"-c", "command -v " + name}, "/").exit_code == 0;
}

void CopyExampleLog(const TempDir& dir) {
  fs::copy(fs::path(KAVRINT_SOURCE_DIR) / "examples" / "BINK.LOG", dir.File("BINK.LOG"));
}

std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct PageFault {
  const char* name;
  void (*setup)(const TempDir&);
  const char* cause;     // the standard error line after "kavrint: "
  bool at_once = false;  // refused when the run starts, before anything is shown
};

// Each case leaves an old text report and an old page; neither may change, and the run
// stops before the statistics are merged.
const PageFault kFaults[] = {
    {"read-only page",
     [](const TempDir& d) { ASSERT_EQ(chmod(d.File("KVRTRPT.HTM").c_str(), 0444), 0); },
     "cannot write file KVRTRPT.HTM: Permission denied"},
    {"read-only text report",
     [](const TempDir& d) { ASSERT_EQ(chmod(d.File("KVRTRPT.TXT").c_str(), 0444), 0); },
     "cannot write file KVRTRPT.TXT: Permission denied"},
    {"page is a directory",
     [](const TempDir& d) {
       ASSERT_EQ(rename(d.File("KVRTRPT.HTM").c_str(), d.File("old.htm").c_str()), 0);
       ASSERT_EQ(mkdir(d.File("KVRTRPT.HTM").c_str(), 0755), 0);
     },
     "cannot open file KVRTRPT.HTM: Is a directory", true},
    {"page is a link to a device",
     [](const TempDir& d) {
       ASSERT_EQ(rename(d.File("KVRTRPT.HTM").c_str(), d.File("old.htm").c_str()), 0);
       ASSERT_EQ(symlink("/dev/full", d.File("KVRTRPT.HTM").c_str()), 0);
     },
     "cannot open file KVRTRPT.HTM: not a regular file", true},
    {"text report is a link to a device",
     [](const TempDir& d) {
       ASSERT_EQ(rename(d.File("KVRTRPT.TXT").c_str(), d.File("old.txt").c_str()), 0);
       ASSERT_EQ(symlink("/dev/full", d.File("KVRTRPT.TXT").c_str()), 0);
     },
     "cannot open file KVRTRPT.TXT: not a regular file", true},
};

TEST(HtmlReportE2eTest, PageThatCannotBeWrittenLeavesBothReportsAsTheyWere) {
  for (const PageFault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    CopyExampleLog(dir);
    dir.Write("KVRTRPT.TXT", kOldReport);
    dir.Write("KVRTRPT.HTM", kOldPage);
    fault.setup(dir);
    const std::vector<std::string> before = Entries(dir);
    RunResult run = RunKavrint({"LOG=BINK.LOG", "-HTM"}, dir.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "kavrint: " + std::string(fault.cause) + "\n");
    if (fault.at_once) {
      EXPECT_EQ(run.out, "Program bombed.!\n");
    } else {
      EXPECT_NE(run.out.find("\nProgram bombed.!\n"), std::string::npos) << run.out;
    }
    for (const auto& [name, old] :
         {std::pair{"KVRTRPT.TXT", kOldReport}, std::pair{"old.txt", kOldReport},
          std::pair{"KVRTRPT.HTM", kOldPage}, std::pair{"old.htm", kOldPage}}) {
      const fs::path path = dir.File(name);
      if (fs::is_regular_file(fs::symlink_status(path))) {
        EXPECT_EQ(dir.Read(name), old) << name;
      }
    }
    // No temporary file is left beside either report, nor beside the device.
    std::vector<std::string> after = Entries(dir);
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& n) { return n.rfind("KVRT.$$", 0) == 0; }),
                after.end());
    EXPECT_EQ(after, before);
    // Both files are refused before the merge: no statistics are written either.
    EXPECT_FALSE(dir.Exists(kStatsFileName));
    for (const auto& entry : fs::directory_iterator("/dev")) {
      EXPECT_NE(entry.path().filename().string().rfind("full.", 0), 0u) << entry.path();
    }
  }
}

TEST(HtmlReportE2eTest, BothReportsAreReplacedAndKeepTheirModesAndLinks) {
  TempDir dir;
  CopyExampleLog(dir);
  ASSERT_EQ(mkdir(dir.File("www").c_str(), 0755), 0);
  dir.Write("www/report.htm", kOldPage);
  ASSERT_EQ(chmod(dir.File("www/report.htm").c_str(), 0640), 0);
  ASSERT_EQ(symlink("www/report.htm", dir.File("KVRTRPT.HTM").c_str()), 0);
  dir.Write("KVRTRPT.TXT", kOldReport);
  ASSERT_EQ(chmod(dir.File("KVRTRPT.TXT").c_str(), 0600), 0);
  RunResult run = RunKavrint({"LOG=BINK.LOG", "-htm"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_symlink(dir.File("KVRTRPT.HTM")));
  EXPECT_EQ(dir.Read("KVRTRPT.HTM").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(dir.Read("KVRTRPT.TXT"), kOldReport);
  struct stat st;
  ASSERT_EQ(stat(dir.File("www/report.htm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat(dir.File("KVRTRPT.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"BINK.LOG", "KVRTRPT.HTM", "KVRTRPT.TXT",
                                                    "KVRTSEEN.TXT", "KVRTSTAT.DAT", "www"}));
}

// The table rows of a text report: node and the four figures, as "node|c|p|t|a", and the
// totals row with the node "TOTALS". A row is a line with exactly the two side bars.
std::vector<std::string> ReportRows(const std::string& report) {
  std::vector<std::string> rows;
  for (const std::string& line : CrLfLines(report)) {
    if (std::count(line.begin(), line.end(), '\xB3') != 2 || line.rfind("   \xB3", 0) != 0 ||
        line.back() != '\xB3') {
      continue;
    }
    const std::string inner = line.substr(4, line.size() - 5);
    const bool totals = inner.rfind("   TOTALS", 0) == 0;
    std::string node = totals ? "TOTALS" : inner.substr(1, 15);
    node.erase(node.find_last_not_of(' ') + 1);
    std::string row = node;
    std::istringstream figures(inner.substr(16));
    int count = 0;
    for (std::string figure; figures >> figure; ++count) row += "|" + figure;
    if (count == 4) rows.push_back(row);
  }
  return rows;
}

// Reads Chromium's DOM dump with Python's HTML parser and prints each table row as
// "row|cells...", the totals as "total|cells...", each bar as "bar|node|value text|total
// width|current width", and the number of elements of each tag inside the table and the
// chart as "tags|b=0|i=0|...".
constexpr char kReadDom[] = R"PY(
import sys
from html.parser import HTMLParser
class Dom(HTMLParser):
    def __init__(self):
        super().__init__()
        self.part = None; self.row = None; self.cell = None; self.bar = None
        self.text = None; self.out = []; self.inside = {}
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if self.part or self.bar is not None:
            self.inside[tag] = self.inside.get(tag, 0) + 1
        if tag in ("tbody", "tfoot"): self.part = tag
        elif tag == "tr" and self.part: self.row = []
        elif tag in ("td", "th") and self.row is not None: self.cell = ""
        elif tag == "g" and a.get("class") == "bar": self.bar = {"texts": [], "rects": {}}
        elif tag == "text" and self.bar is not None: self.text = ""
        elif tag == "rect" and self.bar is not None: self.bar["rects"][a["class"]] = a["width"]
    def handle_endtag(self, tag):
        if tag in ("tbody", "tfoot"): self.part = None
        elif tag in ("td", "th") and self.cell is not None:
            self.row.append(self.cell); self.cell = None
        elif tag == "tr" and self.row is not None:
            self.out.append(("row|" if self.part == "tbody" else "total|") + "|".join(self.row))
            self.row = None
        elif tag == "text" and self.text is not None:
            self.bar["texts"].append(self.text); self.text = None
        elif tag == "g" and self.bar is not None:
            b = self.bar
            self.out.append("|".join(["bar"] + b["texts"] +
                                     [b["rects"].get("total", "-"), b["rects"].get("current", "-")]))
            self.bar = None
    def handle_data(self, data):
        if self.cell is not None: self.cell += data
        if self.text is not None: self.text += data
dom = Dom()
dom.feed(open(sys.argv[1], encoding="utf-8").read())
print("\n".join(dom.out))
print("tags|" + "|".join("%s=%d" % (k, v) for k, v in sorted(dom.inside.items())))
)PY";

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("chromium")) {
      GTEST_SKIP() << "Chromium is not installed (scripts/install-deps installs Debian's "
                      "chromium package; it could not be installed here)";
    }
  }

  // Runs headless Chromium on the page `page` with `args` added, in a new empty profile.
  RunResult Chromium(const std::string& page, std::vector<std::string> args) {
    const std::string profile = dir_.File("profile-" + std::to_string(++runs_));
    std::vector<std::string> all = {"120",
                                    "chromium",
                                    "--headless",
                                    "--disable-gpu",
                                    "--disable-quic",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--user-data-dir=" + profile};
    // Chromium's sandbox refuses to start as root.
    if (geteuid() == 0) all.push_back("--no-sandbox");
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("file://" + page);
    return RunProgram("timeout", all, dir_.path());
  }

  // The DOM Chromium builds from `page`, as kReadDom reads it, one line per item.
  std::vector<std::string> DomItems(const std::string& page) {
    RunResult dom = Chromium(page, {"--dump-dom"});
    EXPECT_EQ(dom.exit_code, 0) << dom.err;
    dir_.Write("dom.html", dom.out);
    RunResult read = RunProgram("python3", {"-c", kReadDom, dir_.File("dom.html")}, "/");
    EXPECT_EQ(read.exit_code, 0) << read.err;
    return SplitLines(read.out);
  }

  // A screenshot of `page` at `width` x `height`; checks that it is a PNG that wide.
  void Screenshot(const std::string& page, int width, int height, const fs::path& png) {
    RunResult shot =
        Chromium(page, {"--hide-scrollbars",
                        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                        "--screenshot=" + png.string()});
    ASSERT_EQ(shot.exit_code, 0) << shot.err;
    const std::string bytes = ReadFileBytes(png.string());
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    EXPECT_EQ((b(16) << 24) | (b(17) << 16) | (b(18) << 8) | b(19), width);
  }

  TempDir dir_;
  int runs_ = 0;
};

// What the DOM must hold for a text report's rows: a row and a bar per node, the totals.
std::vector<std::string> ExpectedItems(const std::vector<std::string>& rows) {
  std::vector<std::string> items;
  std::vector<std::string> bars;
  for (const std::string& row : rows) {
    std::vector<std::string> f;
    std::istringstream fields(row);
    for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
    if (f[0] == "TOTALS") {
      items.push_back("total|" + row);
      continue;
    }
    items.push_back("row|" + row);
    bars.push_back("bar|" + f[0] + "|" + f[3] + " total \u00B7 " + f[1] + " this run");
  }
  items.insert(items.end(), bars.begin(), bars.end());
  return items;
}

// Drops the two widths from the bar items (checked on their own).
std::vector<std::string> WithoutWidths(std::vector<std::string> items,
                                       std::vector<std::string>* widths) {
  for (std::string& item : items) {
    if (item.rfind("bar|", 0) != 0) continue;
    const size_t cut = item.rfind('|', item.rfind('|') - 1);
    widths->push_back(item.substr(cut + 1));
    item.resize(cut);
  }
  return items;
}

TEST_F(BrowserTest, ExamplePageHoldsARowAndABarPerNodeWithTheReportsFigures) {
  CopyExampleLog(dir_);
  RunResult run = RunKavrint({"LOG=BINK.LOG", "-HTM"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> rows = ReportRows(dir_.Read("KVRTRPT.TXT"));
  ASSERT_EQ(rows.size(), 5u);  // four nodes and the totals
  std::vector<std::string> items = DomItems(dir_.File("KVRTRPT.HTM"));
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back(), "tags|rect=8|td=24|text=8|th=1|title=4|tr=5");
  items.pop_back();
  std::vector<std::string> widths;
  EXPECT_EQ(WithoutWidths(items, &widths), ExpectedItems(rows));
  // 1.3, 1.5, 1.65 and 7.38 minutes, each node's total and current alike.
  EXPECT_EQ(widths, (std::vector<std::string>{"18.06%|18.06%", "20.32%|20.32%", "22.35%|22.35%",
                                              "100.00%|100.00%"}));

  const fs::path build = fs::path(KavrintBinary()).parent_path();
  Screenshot(dir_.File("KVRTRPT.HTM"), 800, 820, build / "report.png");
  Screenshot(dir_.File("KVRTRPT.HTM"), 390, 900, build / "report-phone.png");
  // KAVRINT_UPDATE_GOLDEN=1 also renews the README's picture.
  if (std::getenv("KAVRINT_UPDATE_GOLDEN") != nullptr) {
    fs::copy_file(build / "report.png", fs::path(KAVRINT_SOURCE_DIR) / "docs" / "report.png",
                  fs::copy_options::overwrite_existing);
  }
}

TEST_F(BrowserTest, MarkupInANodeIsShownAsText) {
  dir_.Write("BINK.LOG",
             "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n"
             "* 21 Dec 02:04:35 BINK Seconds: 35  Tariff: 1  Fee: 0  RFee: 0  System: "
             "1:2/3<b>&\"x\"\r\n"
             "* 21 Dec 02:05:35 BINK Seconds: 70  Tariff: 1  Fee: 0  RFee: 0  System: "
             "<i>'&amp;\r\n"
             "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n");
  RunResult run = RunKavrint({"LOG=BINK.LOG", "-HTM"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> rows = ReportRows(dir_.Read("KVRTRPT.TXT"));
  ASSERT_EQ(rows, (std::vector<std::string>{"1:2/3<b>&\"x\"|0.6|1|0.6|0.6",
                                            "<i>'&amp;|1.2|1|1.2|1.2", "TOTALS|1.8|2|1.8|0.9"}));
  std::vector<std::string> items = DomItems(dir_.File("KVRTRPT.HTM"));
  ASSERT_FALSE(items.empty());
  // No b or i element: the node's markup is text.
  EXPECT_EQ(items.back(), "tags|rect=4|td=14|text=4|th=1|title=2|tr=3");
  items.pop_back();
  std::vector<std::string> widths;
  EXPECT_EQ(WithoutWidths(items, &widths), ExpectedItems(rows));
}

// Put at the end of a copy of the page: prints where the header's value column starts (the
// date's cell), the right edge of the "Logs read" label, and each log name's left edge, top
// and text, one item a line, into a pre that the DOM dump carries.
constexpr char kHeaderProbe[] = R"JS(<script>
const at = v => Math.round(v * 100) / 100;
const dts = [...document.querySelectorAll("header dt")];
const lines = ["value|" + at(document.querySelector("header dd").getBoundingClientRect().left),
               "label|" + at(dts[dts.length - 1].getBoundingClientRect().right)];
for (const log of document.querySelectorAll("header .log")) {
  const box = log.getBoundingClientRect();
  lines.push("log|" + at(box.left) + "|" + at(box.top) + "|" + log.textContent);
}
const pre = document.createElement("pre");
pre.id = "probe";
pre.textContent = "\n" + lines.join("\n") + "\n";
document.body.append(pre);
</script>
)JS";

struct HeaderCase {
  int logs;
  int missing;  // the 1-based place of the log that does not exist, 0 for none
};

// The names of a header case: short ones and a few long enough to wrap at a phone's width.
std::vector<std::string> HeaderLogNames(const HeaderCase& c) {
  std::vector<std::string> names;
  for (int i = 1; i <= c.logs; ++i) {
    std::string name = "L" + std::to_string(i) + ".LOG";
    if (i % 5 == 4) name = "LOGS/A-LONG-NAME-FOR-THE-MAILER-S-OWN-LOG-BINKD-" + name;
    names.push_back(name);
  }
  return names;
}

TEST_F(BrowserTest, EveryLogNameOfTheHeaderStartsAtTheValueColumnsLeftEdge) {
  const HeaderCase cases[] = {{1, 0}, {2, 2}, {3, 2}, {14, 7}};
  ASSERT_EQ(mkdir(dir_.File("LOGS").c_str(), 0755), 0);
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.logs) + " logs");
    const std::vector<std::string> names = HeaderLogNames(c);
    std::string list;
    std::vector<std::string> shown;
    for (size_t i = 0; i < names.size(); ++i) {
      const bool missing = static_cast<int>(i) + 1 == c.missing;
      fs::remove(dir_.File(names[i]));
      if (!missing)
        fs::copy(fs::path(KAVRINT_SOURCE_DIR) / "examples" / "BINK.LOG", dir_.File(names[i]));
      list += (i == 0 ? "LOG=" : ",") + names[i];
      shown.push_back(names[i] + (missing ? " (Not Found)" : ""));
    }
    fs::remove(dir_.File("KVRTRPT.HTM"));
    RunResult run = RunKavrint({list, "-HTM"}, dir_.path());
    EXPECT_EQ(run.exit_code, c.missing == 0 ? 0 : 1) << run.err;
    std::string page = dir_.Read("KVRTRPT.HTM");
    const size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    page.insert(end, kHeaderProbe);
    dir_.Write("probe.htm", page);
    for (const int width : {800, 360}) {
      SCOPED_TRACE("width " + std::to_string(width));
      RunResult dom = Chromium(dir_.File("probe.htm"),
                               {"--window-size=" + std::to_string(width) + ",900", "--dump-dom"});
      ASSERT_EQ(dom.exit_code, 0) << dom.err;
      const size_t from = dom.out.find("<pre id=\"probe\">");
      ASSERT_NE(from, std::string::npos) << dom.out;
      std::vector<std::string> items =
          SplitLines(dom.out.substr(from, dom.out.find("</pre>", from) - from));
      ASSERT_EQ(items.size(), names.size() + 3);  // the pre's tag line, value, label, the logs
      const std::string value = items[1].substr(items[1].find('|') + 1);
      const double label_right = std::stod(items[2].substr(items[2].find('|') + 1));
      double last_top = -1;
      for (size_t i = 0; i < names.size(); ++i) {
        std::vector<std::string> f;
        std::istringstream fields(items[i + 3]);
        for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
        ASSERT_EQ(f.size(), 4u) << items[i + 3];
        EXPECT_EQ(f[3], shown[i]);
        EXPECT_EQ(f[1], value) << f[3];
        EXPECT_GT(std::stod(f[1]), label_right) << f[3];
        EXPECT_GT(std::stod(f[2]), last_top) << f[3];  // one under the other
        last_top = std::stod(f[2]);
      }
    }
  }
}

}  // namespace
}  // namespace kavrint::testing
