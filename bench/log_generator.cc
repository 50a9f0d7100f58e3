// Writes a large mailer log of realistic lines for the scan benchmark.
//
//   kavrint_log_generator [--binkd] OUTPUT MEGABYTES [SEED] [NODES]
//   kavrint_log_generator --nodes OUTPUT COUNT [SEED]   (the node addresses, one a line)
//
// The log is a string of mailer runs: a begin line, calls with their dialing, connect,
// identity, file transfer, byte summary and session summary lines, failed dial attempts,
// human callers, and an end line, with CR LF line ends. Most calls are short polls
// (connect, identity, summary), so that 300 MB hold about 1.2 million sessions; NODES
// (default 3000) remote nodes call. Deterministic for a given seed.
//
// With --binkd it is a binkd log instead (LF line ends): outgoing and incoming sessions of
// a few processes at a time, their lines interleaved, each from its session line to its
// done line with the lines binkd logs at its default level between (the remote's options,
// addresses, system, sysop, place, flags, time and mailer, the files), some failed, some
// with no known address, now and then one killed before its done line when the daemon
// restarts. 300 MB hold about 320,000 sessions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

class Generator {
 public:
  Generator(unsigned seed, int nodes) : random_(seed) {
    for (int i = 0; i < nodes; ++i) {
      int zone = 1 + Pick(4);
      int net = 100 + Pick(4000);
      int node = Pick(600);
      // Distinct addresses, so that the tally holds NODES nodes.
      while (!seen_
                  .insert(std::to_string(zone) + ":" + std::to_string(net) + "/" +
                          std::to_string(node))
                  .second) {
        net = 100 + Pick(4000);
        node = Pick(600);
      }
      std::string address =
          std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
      if (Pick(10) == 0) address += "." + std::to_string(1 + Pick(20));
      nodes_.push_back(address);
    }
  }

  const std::vector<std::string>& nodes() const { return nodes_; }

  void Append(std::string& out) {
    Line(out, '+', "begin, BT 2.60XE/Beta-XH6 Watcom/i286");
    int calls = 5 + Pick(40);
    for (int i = 0; i < calls; ++i) Call(out);
    if (Pick(4) != 0) Line(out, '+', "end, BT 2.60XE/Beta-XH6 Watcom/i286");
    out += "\r\n";  // each start of the mailer writes an empty line first
  }

 private:
  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  void Tick() {
    second_ += 1 + Pick(90);
    if (second_ >= 86400) {
      second_ -= 86400;
      day_ = day_ % 28 + 1;
      if (day_ == 1) month_ = (month_ + 1) % 12;
    }
  }

  void Line(std::string& out, char status, const std::string& text) {
    Tick();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%c %02d %s %02d:%02d:%02d BINK ", status, day_,
                  kMonths[month_], second_ / 3600, second_ / 60 % 60, second_ % 60);
    out += stamp;
    out += text;
    out += "\r\n";
  }

  void Call(std::string& out) {
    const std::string& node = nodes_[static_cast<size_t>(Pick(static_cast<int>(nodes_.size())))];
    int kind = Pick(20);
    if (kind == 0) {  // no carrier: no summary line
      Line(out, ':',
           "Dialing 1-555-" + std::to_string(1000 + Pick(9000)) + " (" + node + " -- Some BBS)");
      Line(out, ' ', "'NO CARRIER'");
      Line(out, '+', "End of connection attempt.");
      return;
    }
    if (kind >= 4) {  // a short poll (four in five calls): connect, identity and summary
      Line(out, ' ', "'CONNECT 33600/ARQ/V34/LAPM/V42BIS'");
      Line(out, '*', "The Node System (" + node + "@fidonet)");
      std::string system = node;
      if (Pick(20) < 12) system += "@fidonet";
      Summary(out, system);
      return;
    }
    if (kind == 1) {  // a human caller
      Line(out, ' ', "'RING'");
      Line(out, ' ', "'CONNECT 28800/ARQ/V34'");
      Line(out, ':', "Spawning BBS.");
      Line(out, ':', "Returned from BBS.");
      Summary(out, "BBS");
      return;
    }
    Line(
        out, ':',
        "Dialing 1-555-" + std::to_string(1000 + Pick(9000)) + " (" + node + " -- Some BBS, Town)");
    Line(out, ' ', "'CONNECT 33600/ARQ/V34/LAPM/V42BIS'");
    Line(out, '*', "The Node System (" + node + "@fidonet)");
    Line(out, ' ', "Aka   : " + node + "@fidonet ");
    Line(out, '*', "Uses  : FrontDoor 2.26");
    int files = Pick(3);
    for (int f = 0; f < files; ++f) {
      Line(out, '+', "Sent-H/32 C:\\BINK\\OUT\\00EA0" + std::to_string(100 + Pick(900)) + ".MO1");
      Line(out, '+',
           "CPS: " + std::to_string(500 + Pick(3000)) + " (" + std::to_string(Pick(90000)) +
               " bytes)  Efficiency: " + std::to_string(60 + Pick(40)) + "%");
    }
    Line(out, ' ',
         "Received: 0/0K Sent: " + std::to_string(files) + "/" + std::to_string(Pick(300)) +
             "K Total: " + std::to_string(files) + "/12K CPS: 1234");
    std::string system = node;
    int form = Pick(20);
    if (form < 12) system += "@fidonet";
    if (form == 19) system = "0/0";
    Summary(out, system);
  }

  void Summary(std::string& out, const std::string& system) {
    Line(out, '*',
         "Seconds: " + std::to_string(5 + Pick(900)) +
             "  Tariff: 0  Fee: 0  RFee: 0  System: " + system);
  }

  std::mt19937 random_;
  std::vector<std::string> nodes_;
  std::set<std::string> seen_;
  int day_ = 1;
  int month_ = 0;
  int second_ = 0;
};

// binkd's log: each session is the lines of one process, and a few run at once.
class BinkdGenerator {
 public:
  BinkdGenerator(unsigned seed, int nodes) : random_(seed) {
    std::set<std::string> seen;
    while (static_cast<int>(nodes_.size()) < nodes) {
      std::string address = std::to_string(1 + Pick(4)) + ":" + std::to_string(100 + Pick(4000)) +
                            "/" + std::to_string(Pick(600));
      if (Pick(10) == 0) address += "." + std::to_string(1 + Pick(20));
      if (seen.insert(address).second) nodes_.push_back(address);
    }
  }

  // A daemon start and a stretch of sessions, until the next restart.
  void Append(std::string& out) {
    process_ = daemon_ + 1;
    out += "\n";  // each binkd process starts its output with an empty line
    Line(out, ' ', daemon_, "BEGIN, binkd/1.1a-112/Linux -C /etc/binkd/binkd.conf");
    Line(out, ' ', daemon_, "servmgr started");
    Line(out, ' ', daemon_ + 1, "clientmgr started");
    const int sessions = 200 + Pick(2000);
    for (int i = 0; i < sessions; ++i) {
      // Up to four sessions at a time; a line of one of them at each step.
      while (active_.size() < 1u + static_cast<unsigned>(Pick(4))) Begin();
      Session& s = active_[static_cast<size_t>(Pick(static_cast<int>(active_.size())))];
      Line(out, s.lines[s.next].first, s.process, s.lines[s.next].second);
      if (++s.next == s.lines.size()) {
        s = active_.back();
        active_.pop_back();
      }
    }
    // The daemon is restarted: the sessions still open are killed before their done line.
    active_.clear();
    daemon_ = process_ + 1;
  }

 private:
  struct Session {
    unsigned process;
    std::vector<std::pair<char, std::string>> lines;
    size_t next = 0;
  };

  int Pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  void Begin() {
    Session s;
    s.process = ++process_;
    const std::string& node = nodes_[static_cast<size_t>(Pick(static_cast<int>(nodes_.size())))];
    const std::string address = node + "@fidonet";
    const std::string host =
        "f" + std::to_string(Pick(600)) + ".n" + std::to_string(Pick(4000)) + ".z2.example.net";
    const std::string ip = "192.0.2." + std::to_string(1 + Pick(250));
    auto add = [&s](char status, std::string text) {
      s.lines.emplace_back(status, std::move(text));
    };
    const bool outgoing = Pick(2) == 0;
    if (outgoing) {
      add('+', "call to " + address);
      add(' ', "trying " + host + " [" + ip + "]...");
      add(' ', "connected");
      add('+', "outgoing session with " + host + ":24554 [" + ip + "]");
    } else {
      add('-', "incoming from " + host + " (" + ip + ")");
      add('+', "incoming session with " + host + " [" + ip + "]");
    }
    const int kind = Pick(20);
    if (kind == 0) {  // no address learned
      add('?', "timeout!");
      add('+', "done (?, failed, S/R: 0/0 (0/0 bytes))");
      add(' ', "session closed, quitting...");
      active_.push_back(std::move(s));
      return;
    }
    // What the remote says of itself, as binkd logs it at its default log level.
    add('-', "OPT CRAM-MD5-" + std::to_string(100000000 + Pick(900000000)) + "f3a9c2e1d4b5a6978");
    add('+', "Remote supports MB mode");
    add('+', "addr: " + address);
    add('-', "SYS The Node System " + std::to_string(Pick(1000)));
    add('-', "ZYZ Sysop of " + node);
    add('-', "LOC Some Town, Some Country");
    add('-', "NDL 115200,TCP,BINKP");
    add('-', "TIME Sun, 05 Jan 2025 12:00:02 +0100");
    add('-', "VER binkd/1.1a-112/Linux binkp/1.1");
    add('+', "pwd protected session (MD5)");
    const int files = Pick(3);
    int bytes = 0;
    for (int f = 0; f < files; ++f) {
      const int size = 100 + Pick(90000);
      bytes += size;
      add('+', std::string(outgoing ? "sent: /var/spool/ftn/outb/" : "rcvd: ") + "0000" +
                   std::to_string(1000 + Pick(9000)) + ".pkt (" + std::to_string(size) + ", " +
                   std::to_string(100 + Pick(4000)) + ".00 CPS, " + address + ")");
    }
    const std::string result = kind == 1 ? "failed" : "OK";
    const std::string sr = outgoing ? std::to_string(files) + "/0 (" + std::to_string(bytes) + "/0"
                                    : "0/" + std::to_string(files) + " (0/" + std::to_string(bytes);
    add('+', std::string("done (") + (outgoing ? "to " : "from ") + address + ", " + result +
                 ", S/R: " + sr + " bytes))");
    add(' ', "session closed, quitting...");
    active_.push_back(std::move(s));
  }

  void Line(std::string& out, char status, unsigned process, const std::string& text) {
    // The months of a year without 29 Feb, so that each session has its true length.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    second_ += Pick(4);
    if (second_ >= 86400) {
      second_ -= 86400;
      day_ = day_ % kDays[month_] + 1;
      if (day_ == 1) month_ = (month_ + 1) % 12;
    }
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%c %02d %s %02d:%02d:%02d [%u] ", status, day_,
                  kMonths[month_], second_ / 3600, second_ / 60 % 60, second_ % 60, process);
    out += stamp;
    out += text;
    out += "\n";
  }

  std::mt19937 random_;
  std::vector<std::string> nodes_;
  std::vector<Session> active_;
  unsigned process_ = 4000;
  unsigned daemon_ = 4000;
  int day_ = 1;
  int month_ = 0;
  int second_ = 0;
};

}  // namespace

// --nodes OUTPUT COUNT [SEED]: the addresses of the generator's first COUNT nodes, one a
// line, in the order it makes them (a log of N nodes calls the first N of them).
int WriteNodes(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s --nodes OUTPUT COUNT [SEED]\n", argv[0]);
    return 2;
  }
  const int count = std::max(1, std::atoi(argv[2]));
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u;
  Generator generator(seed, count);
  std::string text;
  for (const std::string& node : generator.nodes()) text += node + "\n";
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--nodes") return WriteNodes(argc - 1, argv + 1);
  const bool binkd = argc > 1 && std::string(argv[1]) == "--binkd";
  if (binkd) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--binkd] OUTPUT MEGABYTES [SEED] [NODES]\n", argv[0]);
    return 2;
  }
  const long long target = std::atoll(argv[2]) * 1024 * 1024;
  const int nodes = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3000;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1u;
  Generator generator(seed, nodes);
  BinkdGenerator binkd_generator(seed, nodes);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  long long written = 0;
  std::string block;
  while (written < target) {
    block.clear();
    while (block.size() < (1u << 20)) {
      if (binkd) {
        binkd_generator.Append(block);
      } else {
        generator.Append(block);
      }
    }
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
      std::perror(argv[1]);
      return 1;
    }
    written += static_cast<long long>(block.size());
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
