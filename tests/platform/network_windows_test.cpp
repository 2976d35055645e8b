// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kestrium::platform {
namespace {

std::string text(const std::array<char, 16>& field) {
  return std::string(field.data(), std::find(field.begin(), field.end(), '\0'));
}

// Whatever adapters the machine has: each address entry is two dotted IPv4 texts ending within
// their 16-byte fields, and every adapter's index names an interface of the system's list.
TEST(AdapterListWindowsTest, EntriesAreDottedTextsOfInterfacesTheSystemLists) {
  const auto interfaces = Interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error().text;
  const auto adapters = AdapterList();
  ASSERT_TRUE(adapters) << adapters.error().text;
  for (const auto& adapter : *adapters) {
    EXPECT_TRUE(std::any_of(interfaces->begin(), interfaces->end(),
                            [&](const auto& entry) { return entry.index == adapter.index; }));
    for (const auto& address : adapter.addresses) {
      EXPECT_NE(std::find(address.address.begin(), address.address.end(), '\0'), address.address.end());
      boost::system::error_code ec;
      boost::asio::ip::make_address_v4(text(address.address), ec);
      EXPECT_FALSE(ec) << text(address.address);
      boost::asio::ip::make_address_v4(text(address.mask), ec);
      EXPECT_FALSE(ec) << text(address.mask);
    }
  }
}

}  // namespace
}  // namespace kestrium::platform
