// Another local user who may write the directory a run (root's, from cron) works in
// plants links and files at the names the run uses: the run ends with 2 before anything
// changes, naming the file, and the file the link pointed at and its neighbours stay as
// they were. The sysop's own links still work.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/run_binary.h"
#include "support/sample_log.h"
#include "support/temp_dir.h"

namespace kavrint::testing {
namespace {

namespace fs = std::filesystem;

// An unprivileged user (with a group of its own) made for the test and removed after it.
class Attacker {
 public:
  Attacker() : name_("kvrtatk" + std::to_string(getpid() % 100000)) {
    RunProgram("userdel", {name_}, "/");
    if (RunProgram("useradd", {"-M", "-U", "-s", "/bin/false", name_}, "/").exit_code != 0) return;
    const passwd* entry = getpwnam(name_.c_str());
    if (entry == nullptr) return;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
  ~Attacker() {
    if (uid_ != 0) RunProgram("userdel", {name_}, "/");
    RunProgram("groupdel", {name_}, "/");
  }
  bool made() const { return uid_ != 0; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& name() const { return name_; }
  // Runs `command` as the attacker in `cwd`.
  int Run(const std::vector<std::string>& command, const std::string& cwd) const {
    std::vector<std::string> args = {"--reuid=" + std::to_string(uid_),
                                     "--regid=" + std::to_string(gid_), "--clear-groups"};
    args.insert(args.end(), command.begin(), command.end());
    return RunProgram("setpriv", args, cwd).exit_code;
  }
  // In a forked child: becomes the attacker (for StartInFork's bodies).
  void Become() const {
    if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(99);
  }

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

std::string WhyNoAttack() {
  if (geteuid() != 0) return "needs root (to make an unprivileged user and run as root)";
  if (RunProgram("sh", {"-c", "command -v useradd && command -v setpriv"}, "/").exit_code != 0) {
    return "useradd and setpriv are needed";
  }
  return {};
}

enum class Kind { kSymlink, kDangling, kHardLink, kOwnFile };
enum class Shared { kSticky, kGroup };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kSymlink: return "symbolic link";
    case Kind::kDangling: return "dangling link";
    case Kind::kHardLink: return "hard link";
    case Kind::kOwnFile: return "file of the attacker's";
  }
  return "";
}

std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    files[e.path().filename()] = fs::is_regular_file(fs::symlink_status(e.path()))
                                     ? ReadFileBytes(e.path())
                                     : std::string("(not a file)");
  }
  return files;
}

// The test's directories: the shared one the run works in, and the victim's beside it
// (root's own, 0755, its files 0600): "shadow", a neighbour named as a temporary file of
// it, and "shadow.backup".
struct Scene {
  TempDir top;
  std::string shared;
  std::string victim;
  Scene(const Attacker& attacker, Shared kind) {
    chmod(top.path().c_str(), 0755);
    shared = top.File("bbs");
    victim = top.File("etc");
    mkdir(shared.c_str(), 0755);
    mkdir(victim.c_str(), 0755);
    if (kind == Shared::kSticky) {
      chmod(shared.c_str(), 01777);
    } else {
      chown(shared.c_str(), 0, attacker.gid());
      chmod(shared.c_str(), 0770);
    }
    for (const char* name : {"shadow", "shadow.a1B2c3", "shadow.backup"}) {
      const std::string path = victim + "/" + name;
      WriteFileBytes(path, "root:$6$secret:19000:0:99999:7:::\n");
      chmod(path.c_str(), 0600);
    }
    WriteFileBytes(shared + "/BINK.LOG", SampleLog({{"02:04:35", 90, 1, "1:234/5"}}));
  }
};

// Plants `kind` at `name` in the shared directory, as the attacker would.
void Plant(const Attacker& attacker, const Scene& scene, Kind kind, const std::string& name) {
  const std::string at = scene.shared + "/" + name;
  switch (kind) {
    case Kind::kSymlink:
      ASSERT_EQ(attacker.Run({"ln", "-s", scene.victim + "/shadow", name}, scene.shared), 0);
      break;
    case Kind::kDangling:
      ASSERT_EQ(attacker.Run({"ln", "-s", scene.victim + "/created", name}, scene.shared), 0);
      break;
    case Kind::kHardLink:
      // What the attacker makes where protected_hardlinks is off; the entry is the same
      // whoever made it.
      ASSERT_EQ(link((scene.victim + "/shadow").c_str(), at.c_str()), 0);
      break;
    case Kind::kOwnFile:
      ASSERT_EQ(attacker.Run({"sh", "-c", "printf 'x' > \"$0\"", name}, scene.shared), 0);
      break;
  }
}

TEST(LinkAttacksE2eTest, EveryPlantedLinkEndsWithTwoAndChangesNothing) {
  if (const std::string why = WhyNoAttack(); !why.empty()) GTEST_SKIP() << why;
  Attacker attacker;
  if (!attacker.made()) GTEST_SKIP() << "useradd could not make a user here";
  const char* const kNames[] = {"KVRTSTAT.DAT", "KVRTRPT.TXT", "KVRTRPT.HTM",
                                "KVRTSEEN.TXT", "KVRT.$$$",    "KVRT.$$O"};
  for (Shared shared : {Shared::kSticky, Shared::kGroup}) {
    for (Kind kind : {Kind::kSymlink, Kind::kDangling, Kind::kHardLink, Kind::kOwnFile}) {
      for (const char* name : kNames) {
        const bool temp = std::string(name).rfind("KVRT.", 0) == 0;
        SCOPED_TRACE(std::string(KindName(kind)) + " at " + name +
                     (shared == Shared::kSticky ? " in a sticky directory" : " in a group's"));
        Scene scene(attacker, shared);
        Plant(attacker, scene, kind, name);
        const auto victim_before = Contents(scene.victim);
        const auto shared_before = Contents(scene.shared);
        const RunResult run = RunKavrint({"LOG=BINK.LOG", "-HTM", "-NEW"}, scene.shared);
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_NE(run.err.find(std::string("file ") + name + ": "), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (!temp && (kind == Kind::kSymlink || kind == Kind::kDangling)) {
          EXPECT_NE(run.err.find("owned by user " + attacker.name()), std::string::npos);
        }
        EXPECT_EQ(Contents(scene.victim), victim_before);
        EXPECT_EQ(Contents(scene.shared), shared_before);
      }
    }
  }
}

// The sysop's own link (root's here) of the page into a web directory is followed: the
// page is written there and the link stays.
TEST(LinkAttacksE2eTest, TheRunningUsersOwnLinkStillWorks) {
  if (const std::string why = WhyNoAttack(); !why.empty()) GTEST_SKIP() << why;
  Attacker attacker;
  if (!attacker.made()) GTEST_SKIP() << "useradd could not make a user here";
  Scene scene(attacker, Shared::kSticky);
  const std::string web = scene.top.File("www");
  ASSERT_EQ(mkdir(web.c_str(), 0755), 0);
  ASSERT_EQ(symlink((web + "/stats.htm").c_str(), (scene.shared + "/KVRTRPT.HTM").c_str()), 0);
  const RunResult run = RunKavrint({"LOG=BINK.LOG", "-HTM"}, scene.shared);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(scene.shared + "/KVRTRPT.HTM")));
  EXPECT_NE(ReadFileBytes(web + "/stats.htm").find("1:234/5"), std::string::npos);
  EXPECT_EQ(Contents(web).size(), 1u);
}

// Another user swaps a file of theirs and a link to the victim at every name, as fast as
// it can, while 100 runs go: each run ends with 0 or 2, and the victim never changes.
TEST(LinkAttacksE2eTest, SwappingLinksDuringRunsRedirectsNothing) {
  if (const std::string why = WhyNoAttack(); !why.empty()) GTEST_SKIP() << why;
  Attacker attacker;
  if (!attacker.made()) GTEST_SKIP() << "useradd could not make a user here";
  Scene scene(attacker, Shared::kGroup);
  const auto victim_before = Contents(scene.victim);
  const std::string target = scene.victim + "/shadow";
  const pid_t swapper = StartInFork(scene.shared, [&] {
    attacker.Become();
    const char* const names[] = {"KVRTSTAT.DAT", "KVRTRPT.TXT", "KVRTRPT.HTM", "KVRTSEEN.TXT",
                                 "KVRT.$$$", "KVRT.$$O", "KVRTSTAT.DA1"};
    for (unsigned i = 0;; ++i) {
      for (const char* name : names) {
        const std::string spare = std::string(".swap.") + name;
        if (i % 2 == 0) {
          symlink(target.c_str(), spare.c_str());
        } else {
          close(open(spare.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
        }
        rename(spare.c_str(), name);
      }
    }
  });
  int refused = 0;
  for (int run = 0; run < 100; ++run) {
    const RunResult result = RunKavrint({"LOG=BINK.LOG", "-HTM", "-NEW"}, scene.shared);
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 2) << result.err;
    if (result.exit_code == 2) ++refused;
  }
  kill(swapper, SIGKILL);
  WaitChild(swapper);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(Contents(scene.victim), victim_before);
}

}  // namespace
}  // namespace kavrint::testing
