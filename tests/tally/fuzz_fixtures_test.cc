// Inputs that the fuzz targets once found to break the tally, kept as fixtures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "intake/run_progress.h"
#include "intake/session_line.h"
#include "support/temp_dir.h"
#include "tally/session_tally.h"
#include "tally/stats_file.h"
#include "tally/string_sort.h"

namespace kavrint {
namespace {

using namespace std::string_literals;

// A short text and a long one that begins with it and goes on with zero bytes agree on
// the first 32 bytes as the sort holds them: the sort once read past the short one.
TEST(SortFuzzFixtureTest, ShortTextBeforeItsZeroFilledLongerForm) {
  const std::vector<std::vector<std::string>> cases = {
      {","s + std::string(40, '\0'), ","s},
      {"U,-25147 "s, ","s + std::string(33, '\0') + ",\xfb"s, ","s},
      {"a"s + std::string(31, '\0') + "b"s, "a"s, "a"s + std::string(31, '\0')},
  };
  for (const auto& texts : cases) {
    for (int direction : {0, 1}) {
      std::vector<std::string_view> got(texts.begin(), texts.end());
      SortStringArray(got, direction);
      std::vector<std::string_view> want(texts.begin(), texts.end());
      std::sort(want.begin(), want.end());
      if (direction != 0) std::reverse(want.begin(), want.end());
      EXPECT_EQ(got, want);
    }
  }
}

// The same kind of lines as a session temp file: sorted, the end marker last, one tally
// line for their node (the empty one; no line holds a number after its comma).
TEST(SortFuzzFixtureTest, TallyOfAZeroFilledSessionLine) {
  testing::TempDir dir;
  const std::string long_line = ","s + std::string(40, '\0');
  dir.Write("KVRT.$$$", long_line + "\r\n,\r\n");
  {
    const testing::InDirectory in_dir(dir.path());
    NoProgress progress;
    TallySessions(2, progress);
  }
  EXPECT_EQ(dir.Read("KVRT.$$$"), ",\r\n" + long_line + "\r\n" + std::string(kEndMarkerLine));
  EXPECT_EQ(dir.Read("KVRT.$$O"), ", 0 , 0 \r\n");
}

}  // namespace
}  // namespace kavrint
