// SPDX-License-Identifier: Apache-2.0
#include "service/scan/address_list.h"

#include <gtest/gtest.h>

namespace kestrium::service {
namespace {

using List = std::vector<std::string>;

// Checks how address lists are made from a CIDR block, from a range over the last two parts of an
// address, and from a list given for a refresh. The functions are called on their own with no
// shared state, though ipGenerate also supplies the large lists for the refresh tests. A limit of
// 65536 addresses holds for blocks and for refreshes. Results are compared by size and by both
// ends, where an error in masking or counting shows.
TEST(HostsTest, Blocks) {
  struct Case {
    const char* cidr;
    std::size_t count;
    const char* first;
    const char* last;
  };
  // The address may lie anywhere in its block, as the host bits are cleared first: 77 with /30
  // starts at 76. The first and last address of the block belong to the list, so a /24 gives 256
  // and not 254.
  for (const Case& c : {Case{"192.168.1.0/24", 256, "192.168.1.0", "192.168.1.255"},
                        Case{"192.168.1.77/30", 4, "192.168.1.76", "192.168.1.79"},
                        Case{"10.0.0.5/32", 1, "10.0.0.5", "10.0.0.5"},
                        Case{"10.0.0.255/23", 512, "10.0.0.0", "10.0.1.255"},
                        Case{"127.1.0.0/16", 65536, "127.1.0.0", "127.1.255.255"},
                        Case{"255.255.255.255/31", 2, "255.255.255.254", "255.255.255.255"},
                        Case{"fd00::1/126", 4, "fd00::", "fd00::3"}}) {
    auto list = hosts(c.cidr);
    ASSERT_TRUE(list.has_value()) << c.cidr << ": " << list.error().text;
    EXPECT_EQ(list->size(), c.count) << c.cidr;
    EXPECT_EQ(list->front(), c.first) << c.cidr;
    EXPECT_EQ(list->back(), c.last) << c.cidr;
  }
  EXPECT_EQ(*hosts("192.168.1.77/30"), (List{"192.168.1.76", "192.168.1.77", "192.168.1.78", "192.168.1.79"}));
}

TEST(HostsTest, RefusesWhatDoesNotParse) {
  // Signs, blanks and leading zeros are refused although a lenient number parser would take them,
  // and a bare address without a prefix is not read as a /32.
  for (const char* bad : {"10.0.0.5", "", "/24", "10.0.0.5/33", "10.0.0.256/24", "10.0.0/24", "10.0.0.5/-1",
                          "10.0.0.5/+8", "10.0.0.5/ 8", "x/8", "010.0.0.1/32"}) {
    auto list = hosts(bad);
    ASSERT_FALSE(list.has_value()) << bad;
    EXPECT_EQ(list.error().text, std::string("invalid CIDR address: ") + bad);
  }
}

TEST(HostsTest, RefusesBlocksLargerThanASlash16) {
  // A /15 would hold 131072 addresses, twice the limit, and a /64 far more than could be listed.
  for (const char* big : {"10.0.0.0/15", "0.0.0.0/0", "fd00::/64"}) {
    auto list = hosts(big);
    ASSERT_FALSE(list.has_value()) << big;
    EXPECT_NE(list.error().text.find("too large"), std::string::npos) << list.error().text;
  }
}

TEST(IpGenerateTest, Ranges) {
  // Both ends are included, so 10 to 20 gives 11 addresses.
  EXPECT_EQ(ipGenerate(192, 168, 1, 10, 1, 20).size(), 11u);
  // The ends are ordered as pairs of third and fourth part, not part by part. From 1.250 to 2.5
  // there are six addresses up to 1.255 and six from 2.0, so index 6 is 2.0.
  const List swapped = ipGenerate(192, 168, 2, 5, 1, 250);
  EXPECT_EQ(swapped, ipGenerate(192, 168, 1, 250, 2, 5));
  ASSERT_EQ(swapped.size(), 12u);
  EXPECT_EQ(swapped.front(), "192.168.1.250");
  EXPECT_EQ(swapped[6], "192.168.2.0");
  EXPECT_EQ(swapped.back(), "192.168.2.5");
  EXPECT_EQ(ipGenerate(192, 168, 1, 10, 1, 10), List{"192.168.1.10"});
  const List whole = ipGenerate(10, 0, 0, 0, 255, 255);
  ASSERT_EQ(whole.size(), 65536u);
  EXPECT_EQ(whole.front(), "10.0.0.0");
  // The last part runs from 0 through 255 before the third one moves on.
  EXPECT_EQ(whole[256], "10.0.1.0");
  EXPECT_EQ(whole.back(), "10.0.255.255");
}

TEST(RangeLineTest, NamesTheOrderedParametersOnlyForValidRanges) {
  // The line gives the ends in the order they are walked, not as passed in, and closes with a
  // blank and a newline.
  EXPECT_EQ(RangeLine(192, 168, 2, 5, 1, 250), "192 168 1 250 2 5 \n");
  // The first pair puts 256 in the first part, the second puts -1 in the third part of the end
  // address.
  for (auto [a, b] : {std::pair{256, 1}, std::pair{1, -1}}) {
    EXPECT_TRUE(ipGenerate(a, 168, 1, 1, b, 1).empty());
    EXPECT_EQ(RangeLine(a, 168, 1, 1, b, 1), std::nullopt);
  }
}

TEST(RefreshListTest, KeepsEachAddressOnceAtItsFirstPlace) {
  EXPECT_EQ(*RefreshList({"10.0.0.9", "10.0.0.1", "10.0.0.9", "255.255.255.255", "10.0.0.1", "0.0.0.0"}),
            (List{"10.0.0.9", "10.0.0.1", "255.255.255.255", "0.0.0.0"}));
  const List most = ipGenerate(10, 0, 0, 0, 255, 255);
  // Exactly 65536 addresses are still accepted; the next test goes one over.
  EXPECT_EQ(RefreshList(most)->size(), 65536u);
}

TEST(RefreshListTest, RefusesWhatIsNotAListOfAddresses) {
  struct Case {
    List ips;
    const char* error;
  };
  List tooMany = ipGenerate(10, 0, 0, 0, 255, 255);
  tooMany.push_back("10.0.0.0");  // a repeat still counts
  // The index in the error counts from 0 and names the entry that failed. The text with a zero
  // byte is built with its length of 10, since otherwise it would end at that byte and be a valid
  // address.
  for (const Case& c : {Case{{}, "ips: 0 addresses; a refresh takes 1 to 65536"},
                        Case{tooMany, "ips: 65537 addresses; a refresh takes 1 to 65536"},
                        Case{{"10.0.0.1", "10.0.0"}, "ips[1] is not an IPv4 address"},
                        Case{{"010.0.0.1"}, "ips[0] is not an IPv4 address"},
                        Case{{"10.0.0.256"}, "ips[0] is not an IPv4 address"},
                        Case{{"10.0.0.1 "}, "ips[0] is not an IPv4 address"},
                        Case{{std::string("10.0.0.1\0x", 10)}, "ips[0] is not an IPv4 address"},
                        Case{{"10.0.0.1/32"}, "ips[0] is not an IPv4 address"},
                        Case{{"::1"}, "ips[0] is not an IPv4 address"},
                        Case{{""}, "ips[0] is not an IPv4 address"},
                        Case{{"host.example"}, "ips[0] is not an IPv4 address"}}) {
    auto list = RefreshList(c.ips);
    ASSERT_FALSE(list.has_value()) << c.error;
    EXPECT_EQ(list.error().text, c.error);
  }
}

}  // namespace
}  // namespace kestrium::service
