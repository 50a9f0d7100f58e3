// A statistics file of arbitrary bytes (any length, NaN and infinite floats, negative
// Periods, any Node bytes): it decodes and encodes back to the same bytes, the report
// order is a sorted permutation, every report row keeps its columns, and the whole table
// is written without a crash.
#include <algorithm>
#include <bit>
#include <cstring>

#include "fuzz_support.h"
#include "intake/run_options.h"
#include "report/frame_lines.h"
#include "report/picture.h"
#include "report/report_table.h"
#include "report/report_writer.h"
#include "tally/number_text.h"
#include "tally/report_order.h"
#include "tally/stats_file.h"

namespace {

using kavrint::FormatPicture;
using kavrint::NumberText;
using kavrint::StatRecord;

// Floats are compared as their 32 stored bits, since a NaN never equals itself and -0 equals +0 as
// numbers. `bytes` may run on past the record, but must hold at least the 29 bytes read here: Node
// at 0, then the figures at 15, 19, 21 and 25.
void CheckRecordBytes(const StatRecord& record, std::string_view bytes) {
  FUZZ_CHECK(std::memcmp(record.Node.data(), bytes.data(), kavrint::kNodeSize) == 0);
  FUZZ_CHECK(std::bit_cast<uint32_t>(record.CurrentMinutes) ==
             kavrint::DecodeFixed32(bytes.data() + 15));
  FUZZ_CHECK(static_cast<uint16_t>(record.Periods) == kavrint::DecodeFixed16(bytes.data() + 19));
  FUZZ_CHECK(std::bit_cast<uint32_t>(record.TotalMinutes) ==
             kavrint::DecodeFixed32(bytes.data() + 21));
  FUZZ_CHECK(std::bit_cast<uint32_t>(record.AverageMinutes) ==
             kavrint::DecodeFixed32(bytes.data() + 25));
}

// A row: 3 blanks, the bar, a blank, the 15 Node bytes, and the four figures at columns
// 27, 39, 48 and 66, the bar at column 75, CR LF.
void CheckRow(const StatRecord& record, const kavrint::FrameLines& frame) {
  kavrint::StringSink sink;
  kavrint::ReportWriter writer(sink);
  kavrint::WriteReportRow(record, frame, writer);
  const std::string& row = sink.text();
  const std::string& bar = frame[7];
  FUZZ_CHECK(row.size() == 74 + bar.size() + 2);
  FUZZ_CHECK(row.compare(0, 3, "   ") == 0);
  FUZZ_CHECK(row.compare(3, bar.size(), bar) == 0);
  FUZZ_CHECK(row.compare(row.size() - 2 - bar.size(), bar.size() + 2, bar + "\r\n") == 0);
  const size_t node = 4 + bar.size();
  FUZZ_CHECK(row.compare(node, 15, record.NodeText()) == 0);
  // Turns a 1-based screen column into a byte offset, allowing for the length of the left bar that
  // precedes every figure. With a one-byte bar, column 27 gives 27 - 2 + 1 = 26, its zero-based
  // place.
  auto at = [&](int column, size_t width) {
    return row.substr(static_cast<size_t>(column - 2) + bar.size(), width);
  };
  // The width taken equals the picture's length, so a formatted figure of any other length fails
  // the comparison, even for NaN or a number too large for its picture.
  FUZZ_CHECK(at(27, 6) == FormatPicture(NumberText(record.CurrentMinutes), "####.#"));
  FUZZ_CHECK(at(39, 4) == FormatPicture(NumberText(record.Periods), "####"));
  FUZZ_CHECK(at(48, 10) == FormatPicture(NumberText(record.TotalMinutes), "########.#"));
  FUZZ_CHECK(at(66, 6) == FormatPicture(NumberText(record.AverageMinutes), "####.#"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  const std::string_view bytes = fuzz::AsText(data, size);
  const StatsFile file = DecodeStatsFile(bytes);
  FUZZ_CHECK(file.records.size() == static_cast<size_t>(RecordCountFor(size)));
  FUZZ_CHECK(file.tail.size() == size % StatRecord::kEncodedLength);
  // This covers the tail too: the bytes of an incomplete last record must come back unchanged.
  FUZZ_CHECK(EncodeStatsFile(file) == bytes);
  for (size_t i = 0; i < file.records.size(); ++i) {
    CheckRecordBytes(file.records[i], bytes.substr(i * StatRecord::kEncodedLength));
    std::string one;
    file.records[i].EncodeTo(&one);
    // `one` starts empty, so equality also shows that EncodeTo appends exactly one record's
    // length.
    FUZZ_CHECK(one == bytes.substr(i * StatRecord::kEncodedLength, StatRecord::kEncodedLength));
  }

  const ReportOrder order = BuildReportOrder(file.records);
  FUZZ_CHECK(order.size() == file.records.size());
  std::vector<bool> seen(order.size(), false);
  for (size_t p = 0; p < order.size(); ++p) {
    // Positions are 1-based. The range is checked before `seen` is indexed, because a 0 would wrap
    // to a huge index. Range, no repeats and equal sizes together prove a permutation: {2, 1}
    // passes, {2, 2} fails at its second entry.
    FUZZ_CHECK(order[p] >= 1 && order[p] <= static_cast<int64_t>(order.size()));
    FUZZ_CHECK(!seen[static_cast<size_t>(order[p] - 1)]);
    seen[static_cast<size_t>(order[p] - 1)] = true;
    if (p > 0) {
      const auto& a = file.records[static_cast<size_t>(order[p - 1] - 1)].Node;
      const auto& b = file.records[static_cast<size_t>(order[p] - 1)].Node;
      // memcmp compares unsigned bytes, so bytes above 127 sort after ASCII. Equal Nodes are
      // accepted in either order here.
      FUZZ_CHECK(std::memcmp(a.data(), b.data(), kNodeSize) <= 0);
    }
  }

  for (bool plain : {false, true}) {
    const FrameLines frame = MakeFrameLines(plain);
    for (const StatRecord& record : file.records) CheckRow(record, frame);
    LogList logs;
    logs.entries[0] = "A.LOG";
    logs.entries[1] = "B.LOG (Not Found)";
    // The index of the last entry, not a count: 1 here for two logs.
    logs.LastLogIndex = 1;
    StringSink sink;
    ReportWriter writer(sink);
    WriteTableHead(frame, writer);
    WriteTableBody(file.records, order, frame, logs, writer);
    const std::string& text = sink.text();
    // The size is tested first so that size() - 2 can't wrap. An input without a whole record must
    // still give a table ending in CR LF.
    FUZZ_CHECK(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
  }
  return 0;
}
