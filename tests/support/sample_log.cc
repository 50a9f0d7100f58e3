/*
 * Joins a fixed begin line, one line per session in the order given, and a fixed end line.
 */
#include "support/sample_log.h"

namespace kavrint::testing {

std::string SampleLog(std::initializer_list<SampleSession> sessions) {
  std::string log = "+ 21 Dec 01:58:12 BINK begin, BinkleyTerm Ver. 2.60\r\n";
  for (const SampleSession& s : sessions) {
    // The default night's first session becomes "* 21 Dec 02:04:35 BINK Seconds: 35  Tariff: 1"
    // and so on.
    log += std::string("* 21 Dec ") + s.time + " BINK Seconds: " + std::to_string(s.seconds) +
           "  Tariff: " + std::to_string(s.tariff) + "  Fee: 0  RFee: 0  System: " + s.node +
           "\r\n";
  }
  log += "+ 21 Dec 06:00:00 BINK end, BinkleyTerm Ver. 2.60\r\n";
  return log;
}

std::string SampleLog() {
  return SampleLog({{"02:04:35", 35, 1, "1:234/5"},
                    {"02:12:41", 99, 0, "2:2444/1101@fidonet"},
                    {"03:41:15", 55, 1, "1:234/5"}});
}

}  // namespace kavrint::testing
