// Running the built program as an ordinary user. The tests often run as root, whom file
// permissions (and the per-user thread limit) do not bind; such a test runs the program
// as nobody (uid and gid 65534) through setpriv instead.
#ifndef KAVRINT_TESTS_SUPPORT_OTHER_USER_H_
#define KAVRINT_TESTS_SUPPORT_OTHER_USER_H_

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace kavrint::testing {

bool AmRoot();

// Empty when `command` can be run as an ordinary user in directory `cwd` here (the tests
// are not root, or setpriv is there and nobody may run the binary and write `cwd`);
// otherwise why not, for the test's skip message.
std::string WhyNoOrdinaryUser(const std::string& cwd);

// Runs `command` (program and arguments) in `cwd` as an ordinary user: as nobody through
// setpriv when the tests are root, else directly. REQUIRES: WhyNoOrdinaryUser(cwd) is
// empty.
RunResult RunAsOrdinaryUser(const std::vector<std::string>& command, const std::string& cwd);

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_OTHER_USER_H_
