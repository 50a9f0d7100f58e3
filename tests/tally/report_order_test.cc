/*
 * Checks that BuildReportOrder lists record numbers, counted from 1, in ascending byte order of
 * the Nodes. Records with equal Nodes must come out exactly as the Shell sort in SortNodeIndex
 * leaves them, which is not their order of input. Small cases spell the result out; most larger
 * ones compare it with ByShellSort, which runs that sort over every record. WithNodes and
 * RandomRecords build the input, in which only the Node is set.
 */
#include "tally/report_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kavrint {
namespace {

std::vector<StatRecord> WithNodes(const std::vector<std::string>& nodes) {
  std::vector<StatRecord> records(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) records[i].Node = PadNode(nodes[i]);
  return records;
}

// Nodes compare with their padding, so "1:2/3" precedes "1:2/30" because a blank is lower than a
// digit. In the case of equal nodes a stable sort would give {2, 3, 4, 1}; the expected {3, 2, 4,
// 1} has the two equal records exchanged. The byte B3 comes last, where a comparison of signed
// chars would put it first.
TEST(ReportOrderTest, Cases) {
  const struct {
    const char* label;
    std::vector<std::string> nodes;
    ReportOrder order;
  } cases[] = {
      {"empty", {}, {}},
      {"one record", {"1:1/1"}, {1}},
      {"two records", {"b", "a"}, {2, 1}},
      {"text order, prefix first",
       {"2:1/1", "10:1/1", "1:20/1", "1:100/1", "1:2/3", "1:2/30"},
       {2, 4, 5, 6, 3, 1}},
      {"equal nodes come out as the passes leave them",
       {"3:1/1", "1:1/1", "1:1/1", "2:1/1"},
       {3, 2, 4, 1}},
      {"unsigned bytes, letter case", {"\xB3", "a", "B", "A", "~"}, {4, 3, 2, 5, 1}},
      {"trailing blanks take part", {"1:2/3 x", "1:2/3"}, {2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildReportOrder(WithNodes(c.nodes)), c.order) << c.label;
}

// The order's values are carried along with their keys and not read as positions: 20 came in
// beside "a", so it comes out first.
TEST(ReportOrderTest, SortNodeIndexMovesKeysWithTheOrder) {
  NodeKeys keys = {PadNode("c"), PadNode("a"), PadNode("b")};
  ReportOrder order = {10, 20, 30};
  SortNodeIndex(keys, order);
  EXPECT_EQ(order, (ReportOrder{20, 30, 10}));
  EXPECT_EQ(keys, (NodeKeys{PadNode("a"), PadNode("b"), PadNode("c")}));
}

TEST(ReportOrderTest, LargeIndexIsSorted) {
  std::vector<std::string> nodes;
  // 7919 and 5000 share no factor, so each number from 0 to 4999 occurs exactly once, in a
  // scattered order. They are sorted as texts, with "10" before "2".
  for (int i = 0; i < 5000; ++i) nodes.push_back(std::to_string((i * 7919) % 5000));
  std::vector<StatRecord> records = WithNodes(nodes);
  ReportOrder order = BuildReportOrder(records);
  ASSERT_EQ(order.size(), records.size());
  for (size_t p = 1; p < order.size(); ++p) {
    EXPECT_LE(records[static_cast<size_t>(order[p - 1] - 1)].NodeText(),
              records[static_cast<size_t>(order[p] - 1)].NodeText());
  }
}

// The reference: the Shell sort itself over every record.
ReportOrder ByShellSort(const std::vector<StatRecord>& records) {
  // SortNodeIndex rearranges both of its arguments, so the keys are copied and the records stay as
  // they were.
  NodeKeys keys;
  ReportOrder order;
  for (size_t i = 0; i < records.size(); ++i) {
    keys.push_back(records[i].Node);
    order.push_back(static_cast<int64_t>(i) + 1);
  }
  SortNodeIndex(keys, order);
  return order;
}

// Records of `size` Nodes drawn from `distinct` texts, some of them sharing long prefixes,
// so that many records have equal Nodes and the passes decide their order.
std::vector<StatRecord> RandomRecords(std::mt19937& random, size_t size, unsigned distinct) {
  // Every third text fills all 15 bytes of a Node and differs from the others of its kind in the
  // last byte alone. Those repeat after 78 steps of d, so there can be fewer different texts than
  // `distinct`. It must be at least 1, or the draw below would divide by zero.
  std::vector<std::string> texts;
  for (unsigned d = 0; d < distinct; ++d) {
    texts.push_back(d % 3 == 0 ? std::string(14, 'z') + static_cast<char>('a' + d % 26)
                               : std::to_string(random() % 1000) + ":" + std::to_string(d));
  }
  std::vector<std::string> nodes;
  for (size_t i = 0; i < size; ++i) nodes.push_back(texts[random() % texts.size()]);
  return WithNodes(nodes);
}

TEST(ReportOrderTest, EqualNodesComeOutAsTheShellSortLeavesThem) {
  std::mt19937 random(21);
  for (int round = 0; round < 400; ++round) {
    // The first 200 rounds stay below 40 records and can have none; later ones reach 4999. Three
    // rounds in four draw from at most six texts, which makes long runs of equal Nodes.
    const size_t size = round < 200 ? random() % 40 : random() % 5000;
    const unsigned distinct = 1 + static_cast<unsigned>(random() % (round % 4 == 0 ? 400 : 6));
    const std::vector<StatRecord> records = RandomRecords(random, size, distinct);
    const ReportOrder expected = ByShellSort(records);
    for (EqualNodeOrder way :
         {EqualNodeOrder::kAuto, EqualNodeOrder::kByGroups, EqualNodeOrder::kByPasses}) {
      ASSERT_EQ(BuildReportOrder(records, way), expected)
          << "round " << round << ", " << size << " records, " << distinct << " nodes, way "
          << static_cast<int>(way);
    }
  }
}

TEST(ReportOrderTest, ManyRecordsSortedOnThreadsAsTheShellSortDoes) {
  std::mt19937 random(14);
  // Three texts give huge groups of equal Nodes. Even with 200000, a third of the texts share just
  // 26 values, so ties remain.
  for (unsigned distinct : {3u, 50u, 200000u}) {
    const std::vector<StatRecord> records = RandomRecords(random, 100000, distinct);
    EXPECT_EQ(BuildReportOrder(records), ByShellSort(records)) << distinct << " nodes";
  }
}

// Records already in node order (a file one tally made) keep their order; one pair out
// of order or one pair of equal Nodes anywhere, across the threads' blocks too, and the
// order is the sort's.
TEST(ReportOrderTest, RecordsInNodeOrderAndOneOutOfIt) {
  std::vector<std::string> nodes;
  // Starting at 1000000 keeps every number at seven digits, so that text order and number order
  // are the same.
  for (int i = 0; i < 100000; ++i) nodes.push_back(std::to_string(1000000 + i));
  const std::vector<StatRecord> ascending = WithNodes(nodes);
  EXPECT_EQ(BuildReportOrder(ascending), ByShellSort(ascending));
  // Each position is paired with the one before it, so 1 tests the first pair of records and 99999
  // the last.
  for (size_t at : {size_t{1}, size_t{16384}, size_t{50000}, size_t{99999}}) {
    std::vector<StatRecord> swapped = ascending;
    std::swap(swapped[at - 1], swapped[at]);
    EXPECT_EQ(BuildReportOrder(swapped), ByShellSort(swapped)) << "swapped at " << at;
    std::vector<StatRecord> equal = ascending;
    equal[at] = equal[at - 1];
    EXPECT_EQ(BuildReportOrder(equal), ByShellSort(equal)) << "equal at " << at;
  }
}

}  // namespace
}  // namespace kavrint
