// binkd log lines for tests, as binkd writes them.
#ifndef KAVRINT_TESTS_SUPPORT_BINKD_LINES_H_
#define KAVRINT_TESTS_SUPPORT_BINKD_LINES_H_

#include <string>

namespace kavrint::testing {

// One binkd line with its LF: the status, the stamp "DD Mon HH:MM:SS", the process
// number in brackets and the text.
inline std::string BinkdLine(const std::string& stamp, int process, const std::string& text,
                             char status = '+') {
  return std::string(1, status) + " " + stamp + " [" + std::to_string(process) + "] " + text + "\n";
}

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_BINKD_LINES_H_
