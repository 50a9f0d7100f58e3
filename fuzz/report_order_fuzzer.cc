// The report order from the fast sort against the Shell sort itself: each input byte
// picks one of a few Node texts (some sharing 14 of their 15 bytes, some with bytes above
// 127), so that most records have equal Nodes and the passes decide their order.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tally/report_order.h"
#include "tally/stat_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavrint;
  static const char* const kNodes[] = {"1:1/1", "1:1/1 x", "zzzzzzzzzzzzzza", "zzzzzzzzzzzzzzb",
                                       "\xB3",  "",        "9:999/9",         "zzzzzzzzzzzzzz"};
  const std::string_view bytes = fuzz::AsText(data, size);
  std::vector<StatRecord> records(bytes.size());
  NodeKeys keys;
  ReportOrder expected;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned byte = static_cast<unsigned char>(bytes[i]);
    // Mostly the few texts; now and then one of its own.
    records[i].Node = PadNode(byte < 200 ? kNodes[byte % 8] : std::to_string(byte));
    keys.push_back(records[i].Node);
    expected.push_back(static_cast<int64_t>(i) + 1);
  }
  SortNodeIndex(keys, expected);
  for (EqualNodeOrder way :
       {EqualNodeOrder::kAuto, EqualNodeOrder::kByGroups, EqualNodeOrder::kByPasses}) {
    FUZZ_CHECK(BuildReportOrder(records, way) == expected);
  }
  return 0;
}
