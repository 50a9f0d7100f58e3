// The sample night of the mailer's log that the run tests feed the program: its begin
// line, one summary line per session, its end line.
#ifndef KAVRINT_TESTS_SUPPORT_SAMPLE_LOG_H_
#define KAVRINT_TESTS_SUPPORT_SAMPLE_LOG_H_

#include <initializer_list>
#include <string>

namespace kavrint::testing {

// One session's summary line: "* 21 Dec <time> BINK Seconds: ... System: <node>".
struct SampleSession {
  const char* time;  // "hh:mm:ss"
  int seconds;
  int tariff;
  const char* node;
};

// The log of 21 December from 01:58:12 to 06:00:00 with `sessions`, in CR LF lines.
std::string SampleLog(std::initializer_list<SampleSession> sessions);

// The usual night: 1:234/5 twice (35 and 55 seconds) and 2:2444/1101@fidonet once (99).
std::string SampleLog();

}  // namespace kavrint::testing

#endif  // KAVRINT_TESTS_SUPPORT_SAMPLE_LOG_H_
