// A fresh directory per test, removed with everything in it afterwards.
#ifndef KAVRINT_TESTS_SUPPORT_TEMP_DIR_H_
#define KAVRINT_TESTS_SUPPORT_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kavrint::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(std::string_view name) const;
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;  // fails the test when missing
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
};

// While it lives, `dir` is the current directory; on the way out (also when a failed
// assertion leaves the test early) the one before comes back. Made after the TempDir it
// enters, so that it leaves before the directory is removed.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string old_cwd_;
};

// A test that runs in a fresh TempDir as its current directory (the program's files are
// in the current directory), and goes back to the old one afterwards.
class InTempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void WriteStats(std::string_view bytes) { dir_.Write("KVRTSTAT.DAT", bytes); }
  std::string ReadStats() { return dir_.Read("KVRTSTAT.DAT"); }
  TempDir dir_;

 private:
  char* old_cwd_ = nullptr;
};

// The bytes of a file, or fails the current test.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_TEMP_DIR_H_
