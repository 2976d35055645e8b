// SPDX-License-Identifier: Apache-2.0
#include "service/watch/farm.h"

#include "service/watch/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrium::service {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

MachineReading reading(std::string ip, double average) {
  MachineReading r;
  r.ip = std::move(ip);
  r.type = "kr5";
  r.figures.hashRateAverage = average;
  return r;
}

const Time kStart = Time(std::chrono::hours(480000));

TEST(WatchedFarm, PassesMarkMachinesUpDownNewAndDropThemAfterADay) {
  WatchedFarm farm;
  const std::vector<std::string> range = {"10.0.0.1", "10.0.0.2", "10.0.0.10", "10.0.0.9"};

  // The first scan finds three machines; an address that gave nothing is not a machine.
  PassSummary first = farm.Record(range, {reading("10.0.0.10", 3), reading("10.0.0.2", 2), reading("10.0.0.9", 1)}, kStart);
  EXPECT_EQ(first.up, 3u);
  EXPECT_EQ(first.offline, 0u);
  EXPECT_EQ(first.found, 3u);
  EXPECT_EQ(farm.Addresses(), (std::vector<std::string>{"10.0.0.2", "10.0.0.9", "10.0.0.10"}));  // by address

  // A refresh where 10.0.0.9 gives nothing: down, still known, last seen at the first pass.
  const std::vector<std::string> known = farm.Addresses();
  PassSummary second = farm.Record(known, {reading("10.0.0.2", 5), reading("10.0.0.10", 3)}, kStart + 5min);
  EXPECT_EQ(second.up, 2u);
  EXPECT_EQ(second.offline, 1u);
  EXPECT_EQ(second.found, 0u);
  const FarmSnapshot snapshot = farm.Snapshot(2, 1.5s, kStart + 5min);
  ASSERT_EQ(snapshot.machines.size(), 3u);
  EXPECT_FALSE(snapshot.machines[1].up);
  EXPECT_EQ(snapshot.machines[1].lastSeen, kStart);
  EXPECT_EQ(snapshot.machines[0].reading.figures.hashRateAverage, 5);
  EXPECT_EQ(snapshot.online, 2u);
  EXPECT_EQ(snapshot.offline, 1u);
  EXPECT_EQ(snapshot.totalHashRate, 8);  // the machines up only
  EXPECT_EQ(snapshot.passes, 2u);

  // Just under a day unseen: kept. A day: dropped. A machine that comes back is up again.
  PassSummary almost = farm.Record(known, {reading("10.0.0.2", 5)}, kStart + kDropUnseenAfter - 1s);
  EXPECT_EQ(almost.dropped, 0u);
  EXPECT_EQ(almost.offline, 2u);
  PassSummary day = farm.Record(known, {reading("10.0.0.2", 5), reading("10.0.0.10", 1)}, kStart + kDropUnseenAfter);
  EXPECT_EQ(day.dropped, 1u);
  EXPECT_EQ(day.up, 2u);
  EXPECT_EQ(day.offline, 0u);
  EXPECT_EQ(farm.Addresses(), (std::vector<std::string>{"10.0.0.2", "10.0.0.10"}));
}

TEST(FarmBoard, StartsEmptyAndHandsOutWhatWasPublished) {
  FarmBoard board;
  ASSERT_NE(board.Snapshot(), nullptr);
  EXPECT_TRUE(board.Snapshot()->machines.empty());
  EXPECT_NE(board.Snapshot()->metricsText.find("kestrium_farm_machines_online 0\n"), std::string::npos);
  auto published = std::make_shared<const FarmSnapshot>(FarmSnapshot{.machines = {}, .online = 4});
  const auto held = board.Snapshot();
  board.Publish(published);
  EXPECT_EQ(board.Snapshot()->online, 4u);
  EXPECT_EQ(held->online, 0u);  // a reader keeps the picture it took
}

}  // namespace
}  // namespace kestrium::service
