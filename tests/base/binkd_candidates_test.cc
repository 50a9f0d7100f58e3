#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/byte_search.h"

namespace kavrint {
namespace {

// Every candidate as plainly as it can be said: a "]" with "d" two bytes on and "(" seven
// on, with "s" eleven on and "w" nineteen on, or with "s" two on, "o" seven on and "w"
// ten on, all within the bytes.
std::vector<size_t> ReferenceCandidates(const std::string& bytes, size_t from) {
  std::vector<size_t> found;
  const size_t n = bytes.size();
  for (size_t i = from; i < n; ++i) {
    if (bytes[i] != ']') continue;
    if ((i + 7 < n && bytes[i + 2] == 'd' && bytes[i + 7] == '(') ||
        (i + 19 < n && bytes[i + 11] == 's' && bytes[i + 19] == 'w') ||
        (i + 10 < n && bytes[i + 2] == 's' && bytes[i + 7] == 'o' && bytes[i + 10] == 'w')) {
      found.push_back(i);
    }
  }
  return found;
}

std::vector<size_t> Found(const std::string& bytes, size_t from) {
  std::vector<size_t> found = {12345};  // appended to, not replaced
  bytes::FindBinkdSessionCandidates(bytes.data(), bytes.size(), from, &found);
  found.erase(found.begin());
  return found;
}

TEST(BinkdSessionCandidatesTest, AgreesWithAPlainSearchAtTheEdges) {
  const std::string done = "] done (";                 // "(" seven on
  const std::string session = "] outgoing session w";  // "w" nineteen on
  const std::string old_session = "] session w";         // binkd 0.9: "w" ten on
  std::vector<std::string> cases = {"",
                                    "]",
                                    done,
                                    session,
                                    old_session,
                                    done.substr(0, 7),
                                    session.substr(0, 19),
                                    old_session.substr(0, 10),
                                    done + done,
                                    session + done,
                                    old_session + done};
  // One of each at every place of a buffer longer than two blocks of 32, so that they
  // stand inside blocks, across their ends and in the bytes after the last one.
  for (const std::string& text : {done, session, old_session}) {
    for (size_t at = 0; at + text.size() <= 100; ++at) {
      std::string bytes(100, 'x');
      bytes.replace(at, text.size(), text);
      cases.push_back(bytes);
    }
  }
  for (const std::string& bytes : cases) {
    for (size_t from = 0; from <= bytes.size(); ++from) {
      ASSERT_EQ(Found(bytes, from), ReferenceCandidates(bytes, from))
          << '"' << bytes << "\" from " << from;
    }
  }
}

TEST(BinkdSessionCandidatesTest, AgreesWithAPlainSearchOnRandomBytes) {
  // Few kinds of bytes, so that the parts of a candidate meet often.
  const std::string alphabet = "]]ds(wox ";
  std::mt19937 random(38);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(random() % 300, ' ');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    const size_t from = bytes.empty() ? 0 : random() % (bytes.size() + 1);
    ASSERT_EQ(Found(bytes, from), ReferenceCandidates(bytes, from)) << round;
  }
  // And real lines of a binkd log, between other lines.
  const std::string lines =
      "+ 21 Dec 20:05:09 [4242] outgoing session with 1:2/3@fidonet\n"
      "- 21 Dec 20:05:10 [4242] some other line\n"
      "+ 21 Dec 20:05:11 [4243] session with node.example.net (192.0.2.7)\n"
      "+ 21 Dec 20:05:59 [4242] done (to 1:2/3@fidonet, OK, S/R: 0/0 (0/0 bytes))\n";
  std::string log;
  while (log.size() < 5000) log += lines.substr(0, random() % lines.size()) + lines;
  EXPECT_EQ(Found(log, 0), ReferenceCandidates(log, 0));
  EXPECT_FALSE(ReferenceCandidates(log, 0).empty());
}

}  // namespace
}  // namespace kavrint
