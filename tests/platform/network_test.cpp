// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <string>

namespace kestrium::platform {
namespace {

// Checks the system's interface and adapter lists, using the loopback interface "lo" as the entry
// with known values. Both lists must be sorted by index, and the indexes tie an adapter to its
// interface. The helper turns a 16-byte field into a string and stops at the field's end even when
// no zero byte is found.
std::string text(const std::array<char, 16>& field) {
  return std::string(field.data(), strnlen(field.data(), field.size()));
}

TEST(InterfacesTest, ListsTheSystemInterfacesInIndexOrder) {
  const auto interfaces = Interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error().text;
  ASSERT_FALSE(interfaces->empty());
  EXPECT_TRUE(std::is_sorted(interfaces->begin(), interfaces->end(),
                             [](const auto& a, const auto& b) { return a.index < b.index; }));
  const auto loopback = std::find_if(interfaces->begin(), interfaces->end(),
                                     [](const auto& entry) { return entry.name == "lo"; });
  // Ends the test here when nothing was found, since the end iterator must not be dereferenced
  // below.
  ASSERT_NE(loopback, interfaces->end());
  EXPECT_EQ(loopback->index, static_cast<int>(if_nametoindex("lo")));
}

TEST(AdapterListTest, HoldsTheLoopbackAddressAsPaddedTextFields) {
  const auto adapters = AdapterList();
  ASSERT_TRUE(adapters) << adapters.error().text;
  EXPECT_TRUE(std::is_sorted(adapters->begin(), adapters->end(),
                             [](const auto& a, const auto& b) { return a.index < b.index; }));
  const auto loopback =
      std::find_if(adapters->begin(), adapters->end(), [](const auto& adapter) {
        return adapter.index == static_cast<int>(if_nametoindex("lo"));
      });
  ASSERT_NE(loopback, adapters->end());
  ASSERT_FALSE(loopback->addresses.empty());
  const auto& first = loopback->addresses.front();
  EXPECT_EQ(text(first.address), "127.0.0.1");
  EXPECT_EQ(text(first.mask), "255.0.0.0");
  EXPECT_TRUE(std::all_of(first.address.begin() + 9, first.address.end(),
                          [](char byte) { return byte == '\0'; }));
}

TEST(AdapterListTest, NamesOnlyIndexesOfListedInterfaces) {
  const auto interfaces = Interfaces();
  const auto adapters = AdapterList();
  ASSERT_TRUE(interfaces && adapters);
  // The check runs one way only: an interface without an adapter entry is accepted, an adapter
  // without an interface is not.
  for (const auto& adapter : *adapters) {
    EXPECT_TRUE(std::any_of(interfaces->begin(), interfaces->end(),
                            [&](const auto& entry) { return entry.index == adapter.index; }))
        << adapter.index;
  }
}

}  // namespace
}  // namespace kestrium::platform
