// What a binkd done line says besides its node: the direction, the result, the files
// and bytes sent and received.
#ifndef KAVRINT_INTAKE_DONE_FACTS_H_
#define KAVRINT_INTAKE_DONE_FACTS_H_

#include <cstdint>
#include <string_view>

namespace kavrint {

enum class Direction : uint8_t { kUnknown, kIn, kOut };
enum class Outcome : uint8_t { kUnknown, kOk, kFailed };

// What a done line says besides its node. A BinkleyTerm session has none of it.
struct DoneFacts {
  Direction direction = Direction::kUnknown;
  Outcome outcome = Outcome::kUnknown;
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;
  uint64_t files_sent = 0;
  uint64_t files_received = 0;
  bool operator==(const DoneFacts&) const = default;
};

// Reads a done line's text ("done (to ADDR, OK, S/R: 1/0 (1234/0 bytes))"): "to " is
// out, "from " in, neither unknown; "OK" ok, "failed" failed, anything else unknown;
// the figures of "S/R: f/f (b/b bytes)" where they stand, 0 where they do not.
// REQUIRES: the text begins "done (".
DoneFacts ParseDoneFacts(std::string_view text);

}  // namespace kavrint

#endif  // KAVRINT_INTAKE_DONE_FACTS_H_
