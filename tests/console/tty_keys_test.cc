#include "console/tty_keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/error.h"

namespace kavrint::console {
namespace {

// The terminal's key source over a pipe: the same poll and read, bytes written by the test.
class TtyKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    keys_ = MakeTtyKeySource(fds_[0]);
  }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int fds_[2];
  std::unique_ptr<KeySource> keys_;
};

TEST_F(TtyKeysTest, KeysOneByOneFromOneRead) {
  Type("a\x7f\x1b[A\r");
  EXPECT_EQ(keys_->ReadKey(-1), CharKey('a'));
  EXPECT_EQ(keys_->ReadKey(-1), CharKey(8));
  EXPECT_EQ(keys_->ReadKey(-1), ScanKey(scan::kUp));
  EXPECT_EQ(keys_->ReadKey(-1), CharKey(13));
  EXPECT_EQ(keys_->ReadKey(0), std::nullopt);
}

TEST_F(TtyKeysTest, ALoneEscIsEscOnceNothingFollows) {
  Type("\x1b");
  EXPECT_EQ(keys_->ReadKey(-1), CharKey(27));
  // A key that has begun is finished even when the caller waits no longer.
  Type("\x1b");
  EXPECT_EQ(keys_->ReadKey(0), CharKey(27));
  Type("\x1b[1;5");
  EXPECT_EQ(keys_->ReadKey(0), std::nullopt);  // an unfinished sequence gives nothing
}

TEST_F(TtyKeysTest, AClosedTerminalEndsTheWaitWithAnError) {
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_THROW(keys_->ReadKey(-1), FatalError);
}

}  // namespace
}  // namespace kavrint::console
