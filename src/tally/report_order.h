// The order in which the report lists the statistics records: ascending Node fields.
#ifndef KAVRINT_TALLY_REPORT_ORDER_H_
#define KAVRINT_TALLY_REPORT_ORDER_H_

#include <array>
#include <cstdint>
#include <vector>

#include "tally/stat_record.h"

namespace kavrint {

// Record numbers (from 1); entry p is the record that comes p-th in node order.
using ReportOrder = std::vector<int64_t>;
// The 15-character Node fields, trailing blanks included, kept in step with a ReportOrder.
using NodeKeys = std::vector<std::array<char, kNodeSize>>;

// Sorts `keys` ascending (unsigned bytes over all 15 characters) and makes the same
// exchanges in `order`, by a Shell sort with gaps n/2, n/4, ... 1, exchanging a pair
// only when the first key is greater. Records with equal Nodes therefore end up in the
// order these exact passes give, which is not always their record order.
// REQUIRES: keys.size() == order.size().
void SortNodeIndex(NodeKeys& keys, ReportOrder& order);

// The report order of `records` (record i + 1 is records[i]).
ReportOrder BuildReportOrder(const std::vector<StatRecord>& records);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_REPORT_ORDER_H_
