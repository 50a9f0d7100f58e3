#include "tally/report_order.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace kavrint {
namespace {

// memcmp compares as unsigned bytes, so codes above 127 sort after the letters.
bool Greater(const std::array<char, kNodeSize>& a, const std::array<char, kNodeSize>& b) {
  return std::memcmp(a.data(), b.data(), kNodeSize) > 0;
}

}  // namespace

void SortNodeIndex(NodeKeys& keys, ReportOrder& order) {
  assert(keys.size() == order.size());
  const size_t n = keys.size();
  size_t gap = n;
  while (gap > 1) {
    gap /= 2;
    // Positions here count from 0; the passes are those of i = 1 .. n - gap from 1.
    for (size_t i = 0; i + gap < n; ++i) {
      size_t j = i;
      for (;;) {
        if (!Greater(keys[j], keys[j + gap])) break;
        std::swap(keys[j], keys[j + gap]);
        std::swap(order[j], order[j + gap]);
        if (j < gap) break;
        j -= gap;
      }
    }
  }
}

ReportOrder BuildReportOrder(const std::vector<StatRecord>& records) {
  ReportOrder order(records.size());
  NodeKeys keys(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    order[i] = static_cast<int64_t>(i) + 1;
    keys[i] = records[i].Node;
  }
  SortNodeIndex(keys, order);
  return order;
}

}  // namespace kavrint
