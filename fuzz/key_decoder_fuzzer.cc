// The key decoder on arbitrary bytes with timeouts between them. The keys do not depend
// on how the bytes are split into reads; only real keys come out; a control character
// comes out no more often than its byte went in; and after every timeout the decoder is
// back at rest, so that a plain sequence and a letter decode exactly.
#include <array>
#include <set>

#include "console/key_decoder.h"
#include "console/keys.h"
#include "fuzz_support.h"

namespace {

using kavrint::console::Key;
using kavrint::console::KeyDecoder;
namespace scan = kavrint::console::scan;

std::set<uint8_t> KnownScanCodes() {
  std::set<uint8_t> codes = {3, scan::kHome, scan::kUp, scan::kPgUp, scan::kLeft, scan::kRight,
                             scan::kEnd, scan::kDown, scan::kPgDn, scan::kIns, scan::kDel,
                             // ESC followed at once by Backspace, Enter or an arrow
                             scan::kAltBackspace, scan::kAltEnter, scan::kAltUp, scan::kAltDown,
                             scan::kAltLeft, scan::kAltRight};
  for (uint8_t f = scan::kF1; f <= scan::kF10; ++f) codes.insert(f);
  for (int letter = 'A'; letter <= 'Z'; ++letter) {
    codes.insert(kavrint::console::AltLetterScanCode(static_cast<uint8_t>(letter)));
  }
  return codes;
}

struct Probe {
  std::string_view bytes;
  Key key;
};
const Probe kProbes[] = {
    {"\x1b[A", kavrint::console::ScanKey(scan::kUp)},
    {"\x1bOB", kavrint::console::ScanKey(scan::kDown)},
    {"\x1b[3~", kavrint::console::ScanKey(scan::kDel)},
    {"\x1b[1;5C", kavrint::console::ScanKey(scan::kRight)},
    {"\x1b[21~", kavrint::console::ScanKey(scan::kF10)},
    {"\x1b[[E", kavrint::console::ScanKey(scan::kF5)},
    {"\x1br", kavrint::console::ScanKey(scan::kAltR)},
    {"\xe2\x96\x91", kavrint::console::CharKey(176)},
    {"\x7f", kavrint::console::CharKey(8)},
    {"\r", kavrint::console::CharKey(13)},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<uint8_t> known = KnownScanCodes();
  kavrint::fuzz::InputReader in(data, size);
  // The first byte marks a timeout wherever it appears again; the second picks the probe.
  const uint8_t timeout_mark = in.Byte();
  const Probe& probe = kProbes[in.Byte() % std::size(kProbes)];
  const std::string_view script = in.Rest();

  KeyDecoder whole, single;
  std::vector<Key> keys_whole, keys_single;
  std::array<size_t, 256> byte_count{};
  size_t houses = 0;  // UTF-8 texts of U+2302, the house, which is typed as 127
  size_t begin = 0;
  auto segment_end = [&](size_t end) {
    const std::string_view bytes = script.substr(begin, end - begin);
    for (size_t at = bytes.find("\xE2\x8C\x82"); at != std::string_view::npos;
         at = bytes.find("\xE2\x8C\x82", at + 1)) {
      ++houses;
    }
    whole.Feed(bytes, &keys_whole);
    for (char c : bytes) {
      single.Feed(std::string_view(&c, 1), &keys_single);
      ++byte_count[static_cast<uint8_t>(c)];
    }
  };
  for (size_t i = 0; i <= script.size(); ++i) {
    if (i < script.size() && static_cast<uint8_t>(script[i]) != timeout_mark) continue;
    segment_end(i);
    begin = i + 1;
    if (i == script.size()) break;
    whole.Timeout(&keys_whole);
    single.Timeout(&keys_single);
    FUZZ_CHECK(!whole.pending() && !single.pending());

    // At rest: the probe decodes to its key and a letter to itself, nothing else.
    KeyDecoder copy = whole;
    std::vector<Key> probed;
    copy.Feed(probe.bytes, &probed);
    copy.Feed("z", &probed);
    FUZZ_CHECK(probed.size() == 2 && probed[0] == probe.key &&
               probed[1] == kavrint::console::CharKey('z'));
  }
  FUZZ_CHECK(keys_whole == keys_single);

  std::array<size_t, 256> char_count{};
  for (const Key& key : keys_whole) {
    if (key.ch == 0) {
      FUZZ_CHECK(known.count(key.scan) == 1);
    } else {
      FUZZ_CHECK(key.scan == 0);
      ++char_count[key.ch];
    }
  }
  // Control characters only come from their own bytes (Backspace also from 127).
  for (int c = 1; c < 32; ++c) {
    size_t in_bytes = byte_count[static_cast<size_t>(c)] + (c == 8 ? byte_count[127] : 0);
    FUZZ_CHECK(char_count[static_cast<size_t>(c)] <= in_bytes);
  }
  // 127 only comes from the house typed (the byte 127 itself is Backspace).
  FUZZ_CHECK(char_count[127] <= houses);
  size_t nuls = 0;
  for (const Key& key : keys_whole) nuls += key.ch == 0 && key.scan == 3;
  FUZZ_CHECK(nuls <= byte_count[0]);
  return 0;
}
