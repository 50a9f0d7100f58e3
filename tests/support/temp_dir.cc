/*
 * Gives a test a directory of its own, makes it current and puts the old one back, and reads and
 * writes whole files. TempDir owns its directory from constructor to destructor. InDirectory and
 * InTempDirTest remember the old current directory and have to return to it before the TempDir is
 * removed.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kavrint::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kavrint-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make files read-only; give write permission back so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links, so a link is skipped to leave its target alone. A directory gets its
    // permissions before increment descends into it.
    if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  WriteFileBytes(File(name), bytes);
}

std::string TempDir::Read(std::string_view name) const { return ReadFileBytes(File(name)); }

bool TempDir::Exists(std::string_view name) const {
  // lstat does not follow links, so a dangling link counts as existing.
  struct stat st;
  return lstat(File(name).c_str(), &st) == 0;
}

InDirectory::InDirectory(const std::string& dir) {
  char* old_cwd = getcwd(nullptr, 0);
  if (old_cwd == nullptr) ADD_FAILURE() << "getcwd failed";
  old_cwd_ = old_cwd != nullptr ? old_cwd : "/";
  free(old_cwd);
  if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
}

InDirectory::~InDirectory() {
  if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_cwd_;
}

void InTempDirTest::SetUp() {
  old_cwd_ = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

void InTempDirTest::TearDown() {
  // Runs before dir_ is destroyed, so the directory is no longer the current one when it is
  // removed.
  EXPECT_EQ(chdir(old_cwd_), 0);
  free(old_cwd_);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace kavrint::testing
