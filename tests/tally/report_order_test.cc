#include "tally/report_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrint {
namespace {

std::vector<StatRecord> WithNodes(const std::vector<std::string>& nodes) {
  std::vector<StatRecord> records(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) records[i].Node = PadNode(nodes[i]);
  return records;
}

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

TEST(ReportOrderTest, SortNodeIndexMovesKeysWithTheOrder) {
  NodeKeys keys = {PadNode("c"), PadNode("a"), PadNode("b")};
  ReportOrder order = {10, 20, 30};
  SortNodeIndex(keys, order);
  EXPECT_EQ(order, (ReportOrder{20, 30, 10}));
  EXPECT_EQ(keys, (NodeKeys{PadNode("a"), PadNode("b"), PadNode("c")}));
}

TEST(ReportOrderTest, LargeIndexIsSorted) {
  std::vector<std::string> nodes;
  for (int i = 0; i < 5000; ++i) nodes.push_back(std::to_string((i * 7919) % 5000));
  std::vector<StatRecord> records = WithNodes(nodes);
  ReportOrder order = BuildReportOrder(records);
  ASSERT_EQ(order.size(), records.size());
  for (size_t p = 1; p < order.size(); ++p) {
    EXPECT_LE(records[static_cast<size_t>(order[p - 1] - 1)].NodeText(),
              records[static_cast<size_t>(order[p] - 1)].NodeText());
  }
}

}  // namespace
}  // namespace kavrint
