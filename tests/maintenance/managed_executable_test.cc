// Which executables the system-name update leaves alone: files a package owns (a fake
// package manager here, the system's own dpkg where there is one), files under /usr, and
// the refusal's text.
#include "maintenance/managed_executable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace kavrint {
namespace {

using testing::TempDir;

// No reason means no objection: an empty result from ManagedExecutableReason lets the update go
// ahead, while a string is the text shown for refusing it.
const std::optional<std::string> kMayRewrite = std::nullopt;
const std::string kUnderUsr = "it is installed software under /usr";

TEST(ManagedExecutableTest, OwnerOrUsrDecides) {
  TempDir dir;
  dir.Write("kavrint", "#!/bin/sh\n");
  dir.Write("other", "#!/bin/sh\n");
  ASSERT_EQ(symlink(dir.File("kavrint").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(symlink("/usr/bin/env", dir.File("usr-link").c_str()), 0);
  // The package manager knows the file, not the link to it.
  const std::map<std::string, std::string> owners = {{dir.File("kavrint"), "kavrint"},
                                                     {"/opt/site/kavrint", "site-kavrint"}};
  // Keeps the order of the lookups, which the checks after the loop rely on. Only the owner query
  // records here; nobody leaves no trace.
  std::vector<std::string> asked;
  // Matches the exact path string and resolves nothing itself, so a link is found only if the code
  // under test asks again with the resolved path.
  PackageOwnerQuery owner = [&](const std::string& path) -> std::optional<std::string> {
    asked.push_back(path);
    auto it = owners.find(path);
    if (it == owners.end()) return std::nullopt;
    return it->second;
  };
  PackageOwnerQuery nobody = [](const std::string&) { return std::nullopt; };

  struct Case {
    std::string path;
    const PackageOwnerQuery& query;
    std::optional<std::string> reason;
  };
  // The first two rows must stay first and in this order, because asked[0] to asked[2] are read as
  // their lookups. The /usrlocal row shows that the /usr test goes by whole path component, not by
  // leading characters. The empty path gets no reason.
  const Case cases[] = {
      {dir.File("kavrint"), owner, "the package kavrint owns it"},
      {dir.File("link"), owner, "the package kavrint owns it"},  // through its canonical form
      {"/opt/site/kavrint", owner, "the package site-kavrint owns it"},
      {dir.File("other"), owner, kMayRewrite},
      {dir.File("kavrint"), nobody, kMayRewrite},
      {"/usr/bin/env", nobody, kUnderUsr},
      {"/usr/local/bin/kavrint", owner, kUnderUsr},  // need not exist
      {dir.File("usr-link"), nobody, kUnderUsr},
      {"/usrlocal/kavrint", owner, kMayRewrite},
      {"/opt/kavrint/bin/kavrint", owner, kMayRewrite},
      {"", owner, kMayRewrite},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ManagedExecutableReason(c.path, c.query), c.reason) << c.path;
  }
  // Row one is answered by its first lookup. Row two asks for the link as given, gets nothing,
  // then asks for the resolved file. The last check therefore also needs a temporary directory
  // whose own path contains no links.
  EXPECT_EQ(asked[0], dir.File("kavrint"));
  EXPECT_EQ(asked[1], dir.File("link"));
  EXPECT_EQ(asked[2], dir.File("kavrint"));
}

TEST(ManagedExecutableTest, OwnerReadFromDpkgSearchOutput) {
  const std::string path = "/usr/bin/kavrint";
  // The owner is the text before ": ", cut at the first comma or architecture suffix, so
  // "libkav1:amd64" gives "libkav1". The path must match to the end of the line, a diversion line
  // names no owner but does not stop the search, and an empty owner counts as none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"kavrint: /usr/bin/kavrint\n", "kavrint"},
      {"kavrint: /usr/bin/kavrint", "kavrint"},
      {"libkav1:amd64: /usr/bin/kavrint\n", "libkav1"},
      {"kavrint, kavrint-extra: /usr/bin/kavrint\n", "kavrint"},
      {"kavrint: /usr/bin\nkavrint: /usr/bin/kavrint\n", "kavrint"},
      {"diversion by local from: /usr/bin/kavrint\n"
       "diversion by local to: /usr/bin/kavrint.real\n",
       std::nullopt},
      {"diversion by local from: /usr/bin/kavrint\nkavrint: /usr/bin/kavrint\n", "kavrint"},
      {"kavrint: /usr/bin/kavrint.real\n", std::nullopt},
      {"kavrint: /x/usr/bin/kavrint\n", std::nullopt},
      {"kavrint:/usr/bin/kavrint\n", std::nullopt},
      {": /usr/bin/kavrint\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, owner] : cases) {
    EXPECT_EQ(OwnerInDpkgSearch(output, path), owner) << output;
  }
}

// dpkg's own programs, as this system's package manager knows them.
TEST(ManagedExecutableTest, TheSystemsDpkgOwnsItsPrograms) {
  // Without a readable file list for dpkg itself, the answers below would say nothing about the
  // code, so the test is skipped rather than failed.
  if (access("/var/lib/dpkg/info/dpkg.list", R_OK) != 0) GTEST_SKIP() << "no dpkg here";
  EXPECT_EQ(DpkgOwner("/usr/bin/dpkg"), "dpkg");
  // This file is also under /usr, so the text shows that package ownership is reported ahead of
  // the location.
  EXPECT_EQ(ManagedExecutableReason("/usr/bin/dpkg"), "the package dpkg owns it");
  EXPECT_EQ(DpkgOwner("/usr/bin/dpkg*"), std::nullopt);  // a name, not a pattern
  TempDir dir;
  dir.Write("kavrint", "");
  EXPECT_EQ(DpkgOwner(dir.File("kavrint")), std::nullopt);
}

TEST(ManagedExecutableTest, RefusalShowsTheCopyInTheBbsDirectory) {
  // The refusal comes as separate lines, and the loop below picks the copy command by its index 3;
  // a line added before it shifts that index.
  EXPECT_EQ(SystemNameRefusal("/usr/bin/kavrint", "the package kavrint owns it"),
            (std::vector<std::string>{
                "-SN does not rewrite /usr/bin/kavrint: the package kavrint owns it",
                "keep a configured copy of the program in the BBS directory instead (here",
                "/srv/bbs), and run that copy there, from cron too:",
                "  cd /srv/bbs && cp /usr/bin/kavrint ./kavrint && ./kavrint -SN",
                "  cd /srv/bbs && ./kavrint LOG=/srv/bink/bink.log",
            }));
  // The copy command stays one that a shell runs as shown.
  const std::pair<std::string, std::string> quoted[] = {
      {"/usr/local/bin/kavrint", "cp /usr/local/bin/kavrint ./kavrint"},
      {"/usr/my bbs/kavrint", "cp '/usr/my bbs/kavrint' ./kavrint"},
      {"/usr/it's/kavrint", "cp '/usr/it'\\''s/kavrint' ./kavrint"},
      {"/usr/$HOME/k", "cp '/usr/$HOME/k' ./kavrint"},
  };
  // A plain path stays bare, and one with a blank, "$" or apostrophe is put in single quotes. An
  // apostrophe cannot stand inside those, so it closes the quote, adds \' and opens a new one.
  for (const auto& [path, command] : quoted) {
    EXPECT_EQ(SystemNameRefusal(path, kUnderUsr)[3],
              "  cd /srv/bbs && " + command + " && ./kavrint -SN")
        << path;
  }
}

}  // namespace
}  // namespace kavrint
