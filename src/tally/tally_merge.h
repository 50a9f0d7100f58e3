// The merge of a run's tally into the statistics records, through a table of the
// tally's nodes: one pass over the records, whatever their count, and a lookup of each
// record's Node among the (usually few) nodes of the run.
#ifndef KAVRINT_TALLY_TALLY_MERGE_H_
#define KAVRINT_TALLY_TALLY_MERGE_H_

#include <span>

#include "tally/stats_file.h"
#include "tally/tally_line.h"

namespace kavrint {

// MergeTally for the tally's nodes (a node's Node field and minutes each): every
// CurrentMinutes is set to 0; each node updates the first record whose Node without
// trailing blanks equals its own without trailing blanks (nodes of one such text update
// it in turn), or else is appended as a new record, later nodes of its text updating
// that one. Appending drops the tail.
MergeKind MergeTallyNodes(StatsFile& file, std::span<const TallyNode> tally);

}  // namespace kavrint

#endif  // KAVRINT_TALLY_TALLY_MERGE_H_
