// The order in which the report lists the statistics records: ascending Node fields.
#ifndef KAVRINT_TALLY_REPORT_ORDER_H_
#define KAVRINT_TALLY_REPORT_ORDER_H_

#include <array>
#include <cstddef>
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

// How BuildReportOrder finds the order of records with equal Nodes.
enum class EqualNodeOrder {
  kAuto,      // by their groups while there are few of them, else by the passes on ranks
  kByGroups,  // each group of equal Nodes followed through the passes alone
  kByPasses,  // the passes run on every record's rank among the Nodes
};

// The report order of `records` (record i + 1 is records[i]): the order SortNodeIndex
// gives, found by a fast sort of the Nodes (records whose Nodes already ascend keep
// their order, unsorted); only records with equal Nodes are followed through the Shell
// sort's passes, which decide their order.
ReportOrder BuildReportOrder(const std::vector<StatRecord>& records,
                             EqualNodeOrder equal = EqualNodeOrder::kAuto);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_REPORT_ORDER_H_
