// Splitting the program's CR LF texts (report, temp files) into lines for tests.
#ifndef KAVRINT_TESTS_SUPPORT_TEXT_LINES_H_
#define KAVRINT_TESTS_SUPPORT_TEXT_LINES_H_

#include <string>
#include <vector>

namespace kavrint::testing {

// The lines of `text`, each ended by CR LF; fails the current test when the text does not
// end with CR LF (or is not empty).
std::vector<std::string> CrLfLines(const std::string& text);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_TEXT_LINES_H_
