/*
 * Cuts text at each CR LF and checks that nothing follows the last.
 */
#include "support/text_lines.h"

#include <gtest/gtest.h>

namespace kavrint::testing {

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // For "a\r\nb", start is 3 but the size 4.
  EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
  return lines;
}

}  // namespace kavrint::testing
