/*
 * Holds StatRecord to its 29-byte form: 15 bytes of Node, a float, a 16-bit count and two more
 * floats, each number with its low byte first. Encoding and decoding are checked against fixed
 * bytes and against each other, along with the record count for a file size and the padding of
 * Nodes.
 */
#include "tally/stat_record.h"

#include <gtest/gtest.h>

namespace kavrint {
namespace {

TEST(StatRecordTest, EncodesTheLayoutByteForByte) {
  StatRecord r;
  r.Node = PadNode("1:234/5");
  r.CurrentMinutes = 1.5f;    // 0x3FC00000
  r.Periods = 3;
  r.TotalMinutes = 6.0f;      // 0x40C00000
  r.AverageMinutes = 2.0f;    // 0x40000000
  std::string bytes;
  r.EncodeTo(&bytes);
  // The lengths are given because the literals contain zero bytes, at which a plain C string would
  // end.
  const std::string want = std::string("1:234/5        ") + std::string("\x00\x00\xC0\x3F", 4) +
                           std::string("\x03\x00", 2) + std::string("\x00\x00\xC0\x40", 4) +
                           std::string("\x00\x00\x00\x40", 4);
  EXPECT_EQ(bytes, want);
  StatRecord back = StatRecord::DecodeFrom(bytes);
  EXPECT_EQ(back.NodeText(), "1:234/5        ");
  EXPECT_EQ(back.CurrentMinutes, 1.5f);
  EXPECT_EQ(back.Periods, 3);
  EXPECT_EQ(back.TotalMinutes, 6.0f);
  EXPECT_EQ(back.AverageMinutes, 2.0f);
}

TEST(StatRecordTest, DecodesNegativePeriodsAndKeepsEveryNodeByte) {
  // With all bits set the floats are NaN and the count is -1. Since NaN is unequal even to itself,
  // the round trip is compared as bytes.
  std::string bytes(29, '\xFF');
  bytes.replace(0, 3, std::string("9:9\0", 3));
  StatRecord r = StatRecord::DecodeFrom(bytes);
  EXPECT_EQ(r.Periods, -1);
  EXPECT_EQ(r.NodeText().substr(0, 3), std::string("9:9", 3));
  EXPECT_EQ(r.NodeText()[14], '\xFF');
  std::string again;
  r.EncodeTo(&again);
  EXPECT_EQ(again, bytes);  // NaN bit patterns survive the round trip
}

// Only whole records count: 60 bytes hold two of 29, and the 2 left over are ignored. A Node
// longer than 15 characters is cut, a shorter one filled with blanks.
TEST(StatRecordTest, RecordCountAndPadding) {
  EXPECT_EQ(RecordCountFor(0), 0);
  EXPECT_EQ(RecordCountFor(28), 0);
  EXPECT_EQ(RecordCountFor(29), 1);
  EXPECT_EQ(RecordCountFor(60), 2);
  std::array<char, 15> p = PadNode("");
  EXPECT_EQ(std::string(p.data(), 15), std::string(15, ' '));
  p = PadNode("123456789012345678");
  EXPECT_EQ(std::string(p.data(), 15), "123456789012345");
}

}  // namespace
}  // namespace kavrint
