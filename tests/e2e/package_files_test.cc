// The files that the Debian package carries beside the program: the copyright in the
// machine-readable form with the licence's own terms, and a changelog whose latest entry
// is the project's version.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace kavrint::testing {
namespace {

std::string SourceFile(const std::string& name) {
  return ReadFileBytes(std::string(KAVRINT_SOURCE_DIR) + "/" + name);
}

// The licence's terms as the copyright file's License paragraph holds them: each line
// indented by one blank, an empty line written " .".
std::string AsDep5Text(const std::string& text) {
  std::string out;
  for (const std::string& line : SplitLines(text)) out += line.empty() ? " .\n" : " " + line + "\n";
  return out;
}

TEST(PackageFilesTest, CopyrightCarriesTheLicence) {
  const std::string licence = SourceFile("LICENSE");
  const std::string copyright = SourceFile("debian/copyright");
  ASSERT_EQ(licence.rfind("MIT License\n\nCopyright (c) 2026 The Kavrint developers\n\n", 0), 0u);
  const std::string terms = licence.substr(licence.find("Permission is hereby granted"));
  EXPECT_EQ(copyright,
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: kavrint\n"
            "Upstream-Contact: Kavrint developers <kavrint@users.noreply.github.com>\n"
            "\n"
            "Files: *\n"
            "Copyright: 2026 The Kavrint developers\n"
            "License: Expat\n"
            "\n"
            "License: Expat\n" +
                AsDep5Text(terms));
}

TEST(PackageFilesTest, ChangelogsLatestEntryIsTheProjectsVersion) {
  const std::vector<std::string> lines = SplitLines(SourceFile("debian/changelog"));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string("kavrint (") + KAVRINT_VERSION + ") unstable; urgency=medium");
  const std::regex trailer(
      R"( -- Kavrint developers <kavrint@users\.noreply\.github\.com>  )"
      R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} \+0000)");
  size_t end = 1;
  while (end < lines.size() && lines[end].rfind(" -- ", 0) != 0) ++end;
  ASSERT_LT(end, lines.size());
  EXPECT_TRUE(std::regex_match(lines[end], trailer)) << lines[end];
  // The entries' lines fit 80 columns (the trailer with name and date may not).
  for (size_t i = 0; i < end; ++i) EXPECT_LE(lines[i].size(), 80u) << lines[i];
}

}  // namespace
}  // namespace kavrint::testing
