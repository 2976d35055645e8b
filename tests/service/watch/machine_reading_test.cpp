// SPDX-License-Identifier: Apache-2.0
#include "service/watch/machine_reading.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrium::service {
namespace {

using nlohmann::json;

// Checks how a machine's JSON record becomes a MachineReading. AddReading first condenses the raw
// replies into a reading kept in the record, and ReadMachine then takes the figures from there and
// the address, type and password flag from the record itself. That order is needed, because a
// reply erased afterwards no longer matters.
TEST(ReadMachine, KeepsTheAddressFamilyLoginAndTheCarriedReading) {
  json record = {{"ip", "10.0.0.7"},
                 {"type", "kr5"},
                 {"temperature", 81.5},
                 {"defaultPassword", true},
                 {"summary", {{"SUMMARY", {{{"GHS 5s", "504.56"}, {"GHS av", "501"}}}}}},
                 {"pools", {{"POOLS", {{{"URL", "stratum+tcp://a:1"}, {"Status", "Alive"}}}}}}};
  AddReading(record);
  record.erase("summary");  // the watch takes the reading the record carries, not the replies
  const MachineReading r = ReadMachine(record);
  EXPECT_EQ(r.ip, "10.0.0.7");
  EXPECT_EQ(r.type, "kr5");
  EXPECT_EQ(r.defaultPassword, true);
  // The reply gives gigahashes as text, so "504.56" becomes 504.56 * 1e9 hashes per second. That
  // number has no exact binary form, hence the comparison with a small tolerance; 501e9 is exact.
  // A missing rate turns into 0 and fails the check.
  EXPECT_DOUBLE_EQ(r.figures.hashRate5s.value_or(0), 504.56e9);
  EXPECT_EQ(r.figures.hashRateAverage, 501e9);
  EXPECT_EQ(r.figures.temperature, 81.5);
  ASSERT_EQ(r.figures.pools.size(), 1u);
  EXPECT_TRUE(r.figures.pools[0].Alive());
}

TEST(ReadMachine, AKrxMachineHasNoLoginAndAKr5OneWithoutThePairHasFalse) {
  // The record does say true, yet the result stays without a value: the type decides first.
  EXPECT_EQ(ReadMachine({{"ip", "10.0.0.8"}, {"type", "krx"}, {"defaultPassword", true}}).defaultPassword,
            std::nullopt);
  EXPECT_EQ(ReadMachine({{"ip", "10.0.0.9"}, {"type", "kr5"}}).defaultPassword, false);
  // A value that is not a boolean counts as false and does not throw.
  EXPECT_EQ(ReadMachine({{"ip", "10.0.0.9"}, {"type", "kr5"}, {"defaultPassword", "yes"}}).defaultPassword, false);
}

}  // namespace
}  // namespace kestrium::service
