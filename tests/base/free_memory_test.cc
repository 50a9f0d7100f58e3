#include "base/free_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrint {
namespace {

// `= {}` would leave both with their room; FreeMemory leaves none.
TEST(FreeMemoryTest, LeavesNoRoom) {
  std::vector<uint64_t> numbers(100000, 7);
  std::string text(100000, 'x');
  FreeMemory(numbers);
  FreeMemory(text);
  EXPECT_TRUE(numbers.empty());
  EXPECT_EQ(numbers.capacity(), 0u);
  EXPECT_TRUE(text.empty());
  EXPECT_LT(text.capacity(), 100u);  // at most the string's own small buffer
}

}  // namespace
}  // namespace kavrint
