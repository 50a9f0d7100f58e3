// The usage text of --help and -h, and its agreement with the manual page: the same
// switches in both, each documented on a line of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace kavrint::testing {
namespace {

const std::set<std::string> kSwitches = {"LOG=",  "-NEW",   "-XT",    "-NHA", "-KTF",
                                         "-HTM",  "-HIST",  "-D",     "-SN",  "-CSV",
                                         "-JSON", "-NODES", "--help", "-h",   "--version"};

// The names at the start of a switch's line ("  -CSV    text", "-CSV, -JSON", "LOG=list"):
// the text before two blanks, split at ", ", a LOG= list cut after its "=".
std::set<std::string> NamesOfLine(const std::string& line) {
  const std::string head = line.substr(0, line.find("  "));
  std::set<std::string> names;
  size_t start = 0;
  while (start <= head.size()) {
    size_t comma = head.find(", ", start);
    std::string name = head.substr(start, comma == std::string::npos ? comma : comma - start);
    if (name.rfind("LOG=", 0) == 0) name = "LOG=";
    names.insert(name);
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return names;
}

bool StartsASwitch(const std::string& text) {
  return text.rfind("-", 0) == 0 || text.rfind("LOG=", 0) == 0;
}

// The usage text's switches: its lines indented by two blanks that start with one.
std::set<std::string> UsageSwitches(const std::string& usage) {
  std::set<std::string> names;
  for (const std::string& line : SplitLines(usage)) {
    if (line.rfind("  ", 0) != 0 || !StartsASwitch(line.substr(2))) continue;
    for (const std::string& name : NamesOfLine(line.substr(2))) names.insert(name);
  }
  return names;
}

// The manual page's switches: the tags of its OPTIONS section as groff shows them (seven
// blanks, then the tag), after the section's opening paragraph.
std::set<std::string> ManualPageSwitches(const std::string& page) {
  const size_t from = page.find("\nOPTIONS\n");
  const size_t to = page.find("\nSESSIONS COUNTED\n");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  const std::string options = page.substr(from, to - from);
  const size_t tags = options.find("\n\n");
  std::set<std::string> names;
  for (const std::string& line : SplitLines(options.substr(tags + 2))) {
    if (line.rfind("       ", 0) != 0 || !StartsASwitch(line.substr(7))) continue;
    for (const std::string& name : NamesOfLine(line.substr(7))) names.insert(name);
  }
  return names;
}

TEST(UsageE2eTest, HelpAndHPrintTheUsageTextAsPlainLines) {
  TempDir dir;
  for (const char* option : {"--help", "-h", "--HELP"}) {
    SCOPED_TRACE(option);
    RunResult run = RunKavrint({option}, dir.path());
    if (std::string(option) == "--HELP") {
      // Not the convention's spelling: a tail without LOG=, refused as ever.
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out.find("see man kavrint"), std::string::npos);
      continue;
    }
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find_first_of("\a\x1b\r"), std::string::npos);
    EXPECT_EQ(UsageSwitches(run.out), kSwitches);
    for (const std::string& line : SplitLines(run.out)) EXPECT_LE(line.size(), 80u) << line;
    const std::string files = run.out.substr(std::min(run.out.find("\nFiles"), run.out.size()));
    for (const char* file : {"KVRTSTAT.DAT", "KVRTRPT.TXT", "KVRTRPT.HTM", "KVRTSEEN.TXT",
                             "KVRTHIST.DB", "KVRT.$$$", "KVRT.$$O"}) {
      EXPECT_NE(files.find(file), std::string::npos) << file;
    }
    const std::string ending = "see man kavrint\n";
    ASSERT_GE(run.out.size(), ending.size());
    EXPECT_EQ(run.out.substr(run.out.size() - ending.size()), ending);
    EXPECT_FALSE(dir.Exists("KVRTSEEN.TXT"));
  }
}

TEST(UsageE2eTest, ManualPageDocumentsTheUsageTextsSwitchesAndNoOthers) {
  TempDir dir;
  RunResult usage = RunKavrint({"--help"}, dir.path());
  ASSERT_EQ(usage.exit_code, 0);
  RunResult page = RunProgram(
      "groff",
      {"-man", "-Tascii", "-rLL=250n", "-rHY=0", "-P-cbou", KAVRINT_SOURCE_DIR "/docs/kavrint.1"},
      dir.path());
  ASSERT_EQ(page.exit_code, 0) << "groff (groff-base) is needed: " << page.err;
  EXPECT_EQ(ManualPageSwitches(page.out), UsageSwitches(usage.out));
}

}  // namespace
}  // namespace kavrint::testing
