// SPDX-License-Identifier: Apache-2.0
#include "service/watch/watch_range.h"

#include "service/scan/address_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;

// Checks the three texts that set up a watch: one range (WatchRange), several ranges joined into
// one list (WatchList) and the interval between passes (WatchEvery). The range cases form a
// parameterised suite, where each row gives the expected size and both ends of the list, or a
// count of 0 for a text to be refused. Both kinds of list have an upper bound of 65536 addresses,
// and the cases sit right at it and just beyond.
struct RangeCase {
  std::string range;
  std::size_t count;  // 0: refused
  std::string first;
  std::string last;
};

class WatchRanges : public testing::TestWithParam<RangeCase> {};

TEST_P(WatchRanges, ListAscendingOrRefuse) {
  const RangeCase& c = GetParam();
  const auto list = WatchRange(c.range);
  if (c.count == 0) {
    ASSERT_FALSE(list) << c.range;
    EXPECT_NE(list.error().text.find("watch"), std::string::npos);
    return;
  }
  ASSERT_TRUE(list) << list.error().text;
  // Fatal on purpose: front() and back() below are undefined on an empty list.
  ASSERT_EQ(list->size(), c.count);
  EXPECT_EQ(list->front(), c.first);
  EXPECT_EQ(list->back(), c.last);
  EXPECT_TRUE(std::is_sorted(list->begin(), list->end(), [](const std::string& a, const std::string& b) {
    return *IPv4Value(a) < *IPv4Value(b);
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchRanges,
    testing::Values(RangeCase{"10.0.0.0/24", 256, "10.0.0.0", "10.0.0.255"},
                    RangeCase{"10.0.0.77/30", 4, "10.0.0.76", "10.0.0.79"},
                    RangeCase{"10.0.0.5/32", 1, "10.0.0.5", "10.0.0.5"},
                    RangeCase{"10.1.0.0/16", 65536, "10.1.0.0", "10.1.255.255"},
                    RangeCase{"10.0.0.250-10.0.1.5", 12, "10.0.0.250", "10.0.1.5"},
                    RangeCase{"10.0.1.5-10.0.0.250", 12, "10.0.0.250", "10.0.1.5"},  // either end first
                    RangeCase{"9.255.255.255-10.0.0.0", 2, "9.255.255.255", "10.0.0.0"},
                    RangeCase{"255.255.255.254-255.255.255.255", 2, "255.255.255.254", "255.255.255.255"},
                    RangeCase{"10.0.0.0-10.1.0.0", 0, "", ""},  // 65,537 addresses
                    RangeCase{"10.0.0.0/15", 0, "", ""},
                    RangeCase{"::1/128", 0, "", ""},
                    RangeCase{"10.0.0.0", 0, "", ""},
                    RangeCase{"10.0.0.01-10.0.0.9", 0, "", ""},
                    RangeCase{"10.0.0.1-", 0, "", ""},
                    RangeCase{"10.0.0.0/", 0, "", ""},
                    RangeCase{"10.0.0.0/33", 0, "", ""},
                    RangeCase{"", 0, "", ""}));

TEST(WatchList, JoinsRangesOnceEachWithinTheBound) {
  const std::vector<std::string> overlapping = {"10.0.0.2-10.0.0.5", "10.0.0.0/30", "10.0.0.9/32"};
  const auto list = WatchList(overlapping);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.0", "10.0.0.1",
                                             "10.0.0.9"}));

  const std::vector<std::string> twoSixteens = {"10.0.0.0/16", "10.0.0.0/17"};  // the same addresses again
  ASSERT_TRUE(WatchList(twoSixteens));
  // The bound applies to distinct addresses: counted with repeats, these would be 65536 + 32768 =
  // 98304 and too many.
  EXPECT_EQ(WatchList(twoSixteens)->size(), 65536u);
  // One address more than the bound, 65537 in all, although each range alone is acceptable.
  const std::vector<std::string> tooMany = {"10.0.0.0/16", "10.1.0.0/32"};
  ASSERT_FALSE(WatchList(tooMany));
  EXPECT_NE(WatchList(tooMany).error().text.find("65536"), std::string::npos);
  // One unreadable range refuses the whole list; the good one is not returned on its own.
  const std::vector<std::string> oneBad = {"10.0.0.0/30", "bad"};
  EXPECT_FALSE(WatchList(oneBad));
}

TEST(WatchEvery, TakesSecondsMinutesHoursFromOneMinuteToADay) {
  // Both limits are included: 60 seconds, and 1440 minutes, which are 86400 seconds or a full day.
  const std::vector<std::pair<std::string, std::chrono::seconds>> good = {
      {"60s", 60s}, {"1m", 60s}, {"5m", 300s}, {"90s", 90s}, {"2h", 7200s}, {"24h", 86400s}, {"1440m", 86400s}};
  for (const auto& [text, every] : good) {
    const auto parsed = WatchEvery(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, every) << text;
  }
  // The first three are well formed but out of bounds. The others lack a number or a unit, use an
  // unknown unit (capital M counts as one) or carry a sign, space or fraction. The twenty nines
  // exceed 64 bits and must be refused, not wrapped into a small number.
  for (const std::string text : {"59s", "0m", "25h", "1d", "5", "m", "-5m", "+5m", "5 m", "1.5h", "5M",
                                 "99999999999999999999h", ""}) {
    EXPECT_FALSE(WatchEvery(text)) << text;
  }
}

}  // namespace
}  // namespace kestrium::service
