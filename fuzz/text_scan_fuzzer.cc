// The number reader and the last-position search of the log scan on arbitrary texts,
// each against a plain reading of its rules.
#include "fuzz_support.h"
#include "intake/text_scan.h"

namespace {

// Leading blanks, one sign, then digits with blanks skipped; 32-bit wrap.
int32_t ReferenceTextToInteger(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    if (text[i] < '0' || text[i] > '9') break;
    value = (value * 10 + static_cast<uint64_t>(text[i] - '0')) & 0xFFFFFFFFu;
  }
  if (negative) value = (0x100000000u - value) & 0xFFFFFFFFu;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

int64_t ReferenceLastPositionOf(int64_t start, std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return 0;
  int64_t best = 0;
  for (size_t pos = 0; pos + pattern.size() <= text.size(); ++pos) {
    if (start >= 0 && static_cast<int64_t>(pos) + 1 > start) break;
    bool match = true;
    for (size_t k = 0; k < pattern.size() && match; ++k) {
      match = pattern[k] == '?' || pattern[k] == text[pos + k];
    }
    if (match) best = static_cast<int64_t>(pos) + 1;
  }
  return best;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  FUZZ_CHECK(TextToInteger(fuzz::AsText(data, size)) ==
             ReferenceTextToInteger(fuzz::AsText(data, size)));

  // start (signed byte, so -1 and the other negatives come up), pattern length, pattern,
  // text.
  fuzz::InputReader in(data, size);
  const int64_t start = static_cast<int8_t>(in.Byte());
  const std::string_view pattern = in.Take(in.Byte() % 8);
  const std::string_view text = in.Rest();
  const int64_t found = LastPositionOf(start, text, pattern);
  FUZZ_CHECK(found == ReferenceLastPositionOf(start, text, pattern));
  return 0;
}
