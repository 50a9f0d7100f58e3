// The merge of a run's tally into the statistics: arbitrary tally temp file text merged
// into an arbitrary statistics file. Every tally line gives one entry; every old record
// stays in its place with its current minutes reset or updated, each new node is added
// once, Periods never go down and stop at 32767, and the result encodes to whole records.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "fuzz_support.h"
#include "tally/stats_file.h"

namespace {

std::string Trimmed(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

size_t LineCount(std::string_view text) {
  size_t lines = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lines;
  }
  return lines;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  // The first byte says how many whole records of statistics come first; the rest is
  // the tally text.
  fuzz::InputReader in(data, size);
  const size_t records = in.Byte() % 8;
  const std::string_view stats_bytes = in.Take(records * StatRecord::kEncodedLength);
  const std::string_view tally_text = in.Rest();

  const std::vector<TallyEntry> tally = ParseTally(tally_text);
  FUZZ_CHECK(tally.size() == LineCount(tally_text));
  for (const TallyEntry& entry : tally) {
    FUZZ_CHECK(entry.node.find(',') == std::string::npos);
    FUZZ_CHECK(entry.node.find('\n') == std::string::npos);
  }

  const StatsFile before = DecodeStatsFile(stats_bytes);
  StatsFile after = before;
  const MergeKind kind = MergeTally(after, tally);
  FUZZ_CHECK((kind == MergeKind::kCreated) == before.records.empty());

  // Old records keep their places; the ones no entry names only lose the current minutes.
  FUZZ_CHECK(after.records.size() >= before.records.size());
  std::map<std::string, int> named;  // node -> how many entries name it
  for (const TallyEntry& entry : tally) {
    const auto padded = PadNode(entry.node);
    ++named[Trimmed(std::string_view(padded.data(), padded.size()))];
  }
  for (size_t i = 0; i < before.records.size(); ++i) {
    const StatRecord& old = before.records[i];
    const StatRecord& now = after.records[i];
    FUZZ_CHECK(Trimmed(old.NodeText()) == Trimmed(now.NodeText()));
    FUZZ_CHECK(now.Periods >= old.Periods);
    if (old.Periods < 32767 && named.count(Trimmed(old.NodeText())) == 0) {
      FUZZ_CHECK(now.Periods == old.Periods);
      FUZZ_CHECK(SameBits(now.CurrentMinutes, 0.0f));
      FUZZ_CHECK(SameBits(now.TotalMinutes, old.TotalMinutes));
      FUZZ_CHECK(SameBits(now.AverageMinutes, old.AverageMinutes));
    }
  }
  // Each appended record is a node that no earlier record holds, with one run for each
  // entry that names it.
  std::set<std::string> nodes;
  for (size_t i = 0; i < before.records.size(); ++i)
    nodes.insert(Trimmed(before.records[i].NodeText()));
  for (size_t i = before.records.size(); i < after.records.size(); ++i) {
    const StatRecord& added = after.records[i];
    FUZZ_CHECK(nodes.insert(Trimmed(added.NodeText())).second);
    const auto it = named.find(Trimmed(added.NodeText()));
    FUZZ_CHECK(it != named.end());
    FUZZ_CHECK(added.Periods == std::min(it->second, 32767));
  }
  const std::string encoded = EncodeStatsFile(after);
  FUZZ_CHECK(encoded.size() ==
             after.records.size() * StatRecord::kEncodedLength + after.tail.size());
  FUZZ_CHECK(DecodeStatsFile(encoded).records.size() == after.records.size());
  return 0;
}
