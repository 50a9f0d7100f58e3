// The session tally on an arbitrary session temp file: the rewritten file holds the
// counted lines sorted as unsigned bytes and then the end marker, and the tally holds one
// line per run of equal nodes with the 64-bit sum of their seconds. SortStringArray is
// checked against std::sort both ways.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fuzz_support.h"
#include "intake/log_scanner.h"
#include "intake/text_scan.h"
#include "tally/number_text.h"
#include "tally/session_tally.h"
#include "tally/stats_file.h"
#include "tally/string_sort.h"

namespace {

using kavrint::fuzz::ReadFile;
using kavrint::fuzz::WriteFile;

// Session lines from the input, one per "\n"-separated piece. In the scanner's form
// (mode bit 0) a line is the piece's text before any blank, a comma and a number;
// otherwise the piece itself with a comma added when it has none.
// Mode bit 3 makes eight lines of each piece (so that the radix passes for many lines
// run on short inputs), bit 4 puts 30 equal bytes in front (so that texts tie on the
// bytes the sort holds inline and differ beyond them).
std::vector<std::string> MakeLines(std::string_view input, uint8_t mode) {
  const bool scanner_form = (mode & 1) != 0;
  std::vector<std::string> pieces;
  while (!input.empty()) {
    size_t end = input.find('\n');
    std::string piece(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if ((mode & 16) != 0) piece.insert(0, 30, 'x');
    if ((mode & 8) != 0) {
      for (char k = 0; k < 8; ++k)
        pieces.push_back(piece + static_cast<char>(k == 0 ? 0 : '0' + k * 5));
    } else {
      pieces.push_back(std::move(piece));
    }
  }
  std::vector<std::string> lines;
  for (std::string& piece : pieces) {
    piece.erase(std::remove(piece.begin(), piece.end(), '\r'), piece.end());
    if (scanner_form) {
      uint32_t hash = 2166136261u;
      for (char c : piece) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
      std::string node = piece.substr(0, std::min(piece.find(' '), size_t{15}));
      piece = node + "," + kavrint::NumberText(static_cast<int16_t>(hash & 0xFFFF)) + " ";
    } else if (piece.find(',') == std::string::npos) {
      piece += ",";
    }
    lines.push_back(std::move(piece));
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavrint::fuzz::EnterScratchDirectory("kavrint-fuzz-tally");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  fuzz::InputReader in(data, size);
  const uint8_t mode = in.Byte();
  const std::vector<std::string> lines = MakeLines(in.Rest(), mode);
  // Lines after the counted ones are not read.
  const size_t uncounted = ((mode >> 1) & 3) % 3;
  if (lines.size() <= uncounted) return 0;
  const size_t count = lines.size() - uncounted;

  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  WriteFile(kSessionFileName, file);
  NoProgress progress;
  TallySessions(static_cast<int64_t>(count), progress);

  std::vector<std::string> sorted(lines.begin(),
                                  lines.begin() + static_cast<std::ptrdiff_t>(count));
  std::sort(sorted.begin(), sorted.end());
  FUZZ_CHECK(ReadFile(kSessionFileName) == fuzz::ReferenceSortedSessions(sorted));
  FUZZ_CHECK(ReadFile(kTallyFileName) == fuzz::ReferenceTally(sorted));

  // The sort itself, on views into the input lines.
  std::vector<std::string_view> views(lines.begin(), lines.end());
  for (int direction : {0, 1}) {
    std::vector<std::string_view> got = views;
    SortStringArray(got, direction);
    std::vector<std::string_view> want = views;
    std::sort(want.begin(), want.end());
    if (direction != 0) std::reverse(want.begin(), want.end());
    FUZZ_CHECK(got == want);
  }
  return 0;
}
