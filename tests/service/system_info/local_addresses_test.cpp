// SPDX-License-Identifier: Apache-2.0
#include "service/system_info/local_addresses.h"

#include "support/capturing_sink.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace kestrium::service {
namespace {

using platform::Adapter;
using platform::AdapterAddress;
using platform::NetworkInterface;

// Feeds hand-built interface and adapter lists to firstLocalNetwork and compares the subnet it
// reports, then checks the helpers for the last address, the text fields and the JSON form on
// their own. The text of an address or mask is packed into a zero-filled array of 16 bytes, which
// fits the longest dotted address of 15 characters with a NUL to spare; longer text is cut. The
// walk cases form a parameterised suite, one test for each row. LocalAddresses reads the computer
// the test runs on, so only its success is checked there.
std::array<char, 16> field(std::string_view text) {
  std::array<char, 16> bytes{};
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
  return bytes;
}

AdapterAddress entry(std::string_view address, std::string_view mask) {
  return {field(address), field(mask)};
}

struct WalkCase {
  std::string name;
  std::vector<NetworkInterface> interfaces;
  std::vector<Adapter> adapters;
  // Without a value when no address is suitable.
  std::optional<NetInfo> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WalkCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const WalkCase& walk, std::ostream* out) { *out << walk.name; }

class FirstLocalNetworkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FirstLocalNetworkTest, FindsTheSubnetOfTheFirstSuitableAddress) {
  test::CapturingSink lines;
  const auto found = firstLocalNetwork(GetParam().interfaces, GetParam().adapters, lines);
  EXPECT_EQ(found, GetParam().expected);
}

// The number ties an adapter to its interface: the adapter entries in the cases start with the
// same 2 or 3. The order of this list decides which adapter is looked at first.
const std::vector<NetworkInterface> kTwoInterfaces = {{2, "eth0"}, {3, "wlan0"}};

INSTANTIATE_TEST_SUITE_P(
    Walks, FirstLocalNetworkTest,
    ::testing::Values(
        WalkCase{"Class C", kTwoInterfaces, {{2, {entry("192.168.1.23", "255.255.255.0")}}},
                 NetInfo{"192.168.1.0", "192.168.1.255", 24}},
        WalkCase{"Single host mask", kTwoInterfaces, {{2, {entry("10.0.0.5", "255.255.255.255")}}},
                 NetInfo{"10.0.0.5", "10.0.0.5", 32}},
        WalkCase{"Non-contiguous mask", kTwoInterfaces,
                 {{2, {entry("10.20.30.40", "255.0.255.0")}}},
                 NetInfo{"10.0.30.0", "10.255.30.255", 0}},
        WalkCase{"Unconnected adapter skipped", kTwoInterfaces,
                 {{2, {entry("0.0.0.0", "0.0.0.0")}}, {3, {entry("172.16.5.9", "255.255.0.0")}}},
                 NetInfo{"172.16.0.0", "172.16.255.255", 16}},
        WalkCase{"Interface order wins over adapter order", kTwoInterfaces,
                 {{3, {entry("10.1.1.1", "255.255.255.0")}},
                  {2, {entry("192.168.0.7", "255.255.255.0")}}},
                 NetInfo{"192.168.0.0", "192.168.0.255", 24}},
        WalkCase{"Loopback only", {{1, "lo"}},
                 {{1, {entry("127.0.0.1", "255.0.0.0"), entry("127.1.0.5", "255.0.0.0")}}},
                 std::nullopt},
        WalkCase{"Loopback before a real address of the same adapter", kTwoInterfaces,
                 {{2, {entry("127.0.0.1", "255.0.0.0"), entry("192.168.9.1", "255.255.255.128")}}},
                 NetInfo{"192.168.9.0", "192.168.9.127", 25}},
        WalkCase{"Unparsable mask skipped", kTwoInterfaces,
                 {{2, {entry("192.168.1.23", "255.255.0"), entry("10.9.8.7", "255.0.0.0")}}},
                 NetInfo{"10.0.0.0", "10.255.255.255", 8}},
        WalkCase{"Adapter of no listed interface ignored", kTwoInterfaces,
                 {{7, {entry("192.168.1.23", "255.255.255.0")}}}, std::nullopt}),
    [](const auto& info) {
      // GoogleTest does not accept spaces or hyphens in a test name, so "Class C" becomes ClassC.
      // Case names must still differ once those characters are gone.
      std::string name;
      for (const char c : info.param.name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
      }
      return name;
    });

TEST(FirstLocalNetworkTest, WritesTheDiagnosticLineForTheReportedAddress) {
  test::CapturingSink lines;
  firstLocalNetwork(kTwoInterfaces,
                    {{2, {entry("127.0.0.1", "255.0.0.0")}}, {3, {entry("192.168.1.23", "255.255.255.0")}}}, lines);
  // The whole output is compared, so a line for the skipped loopback address of eth0 would fail
  // the test as well.
  EXPECT_EQ(lines.OutText(), "wlan0: 192.168.1.23 (255.255.255.0)\n");
}

TEST(NetInfoTest, IsWrittenWithItsMembersInNameOrder) {
  EXPECT_EQ(ToJson(NetInfo{"192.168.1.0", "192.168.1.255", 24}).dump(),
            R"({"end":"192.168.1.255","ones":24,"start":"192.168.1.0"})");
}

// Each byte of the end is (start AND mask) OR NOT mask. In the last case the third byte is 5 AND
// 240 = 0, then OR 15 = 15, and the fourth is 0 OR 255 = 255, which gives 172.16.15.255.
TEST(GetFinishTest, SetsEveryHostBit) {
  struct Case {
    Ipv4Bytes start, mask, end;
  };
  for (const auto& [start, mask, end] : {
           Case{{192, 168, 1, 0}, {255, 255, 255, 0}, {192, 168, 1, 255}},
           Case{{10, 0, 0, 5}, {255, 255, 255, 255}, {10, 0, 0, 5}},
           Case{{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}},
           Case{{10, 0, 30, 0}, {255, 0, 255, 0}, {10, 255, 30, 255}},
           // Bits of start outside the mask are cleared first.
           Case{{172, 16, 5, 9}, {255, 255, 240, 0}, {172, 16, 15, 255}},
       }) {
    EXPECT_EQ(getFinish(start, mask), end);
  }
}

TEST(SizeByte2StringTest, DropsEveryNulByte) {
  EXPECT_EQ(sizeByte2String(field("192.168.1.23")), "192.168.1.23");
  EXPECT_EQ(sizeByte2String(field("255.255.255.255")), "255.255.255.255");
  // The first byte is already NUL and others sit between the characters, so code that stopped at
  // the first NUL would return an empty string. The five bytes not listed are zero too.
  const std::array<char, 16> scattered{'\0', '1', '0', '.', '\0', '0', '\0', '.', '0', '.', '1'};
  EXPECT_EQ(sizeByte2String(scattered), "10.0.0.1");
  EXPECT_EQ(sizeByte2String(std::array<char, 16>{}), "");
}

TEST(LocalAddressesTest, ReadsTheSystemLists) {
  test::CapturingSink lines;
  const auto answer = LocalAddresses(lines);
  // The streamed text is evaluated only when the assertion fails, so error() is not asked of a
  // good answer.
  ASSERT_TRUE(answer) << answer.error().text;
}

}  // namespace
}  // namespace kestrium::service
