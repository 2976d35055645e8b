// SPDX-License-Identifier: Apache-2.0
// Concurrent scans in the built program under a low open-file limit: together they would need
// more sockets than the process may open, and each must still find every healthy machine (a
// probe that fails for want of a descriptor is tried again, never taken for an empty address).
#include "support/build_paths.h"
#include "support/farmsim.h"
#include "support/fixed_port.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/scan_session.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <set>

namespace kestrium::test {
namespace {

using nlohmann::json;

constexpr const char* kPrlimit = "/usr/bin/prlimit";
// Eight scans of a /24 at once want about 8 x 100 x 2 sockets; the program may open 512 files.
constexpr int kScans = 8;
constexpr std::uint16_t kPort = 38762;
constexpr const char* kOpenFileLimit = "--nofile=512:512";

std::set<std::string> foundIps(const ScanReceived& received) {
  std::set<std::string> found;
  for (const json& message : received.messages) {
    for (const std::string& ip : DeviceIps(message)) found.insert(ip);
  }
  return found;
}

TEST(ConcurrentScansTest, EachOfEightScansOfAMixedBlockFindsEveryHealthyMachine) {
  ASSERT_TRUE(WaitForFixedPort()) << "127.0.0.1:38762 stayed taken";
  // 60 machines, every fourth silent (accepts, never answers); the rest of the /24 refuses.
  FarmSim farm({.first = "127.1.6.1", .kr5 = 40, .krx = 20});
  std::set<std::string> healthy;
  for (std::size_t i = 0; i < 60; ++i) {
    if (i % 4 == 3) {
      farm.SetFaults(farm.Address(i), {{"silent", true}});
    } else {
      healthy.insert(farm.Address(i));
    }
  }
  const TemporaryFolder data;
  ChildProcess tool(kPrlimit, {kOpenFileLimit, kToolExe, "-headless"},
                    {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=" + data.path().string()});
  ASSERT_TRUE(WaitUntilServing()) << tool.Stderr();

  // Half of them fast, half normal.
  std::vector<std::future<ScanReceived>> scans;
  for (int i = 0; i < kScans; ++i) {
    json request = {{"host", "127.1.6.0/24"}};
    if (i % 2 == 1) request["fast"] = true;
    scans.push_back(std::async(std::launch::async, [request] {
      return ScanSession(kPort, "/ws/wsCIDR", request.dump());
    }));
  }
  for (int i = 0; i < kScans; ++i) {
    const ScanReceived received = scans[i].get();
    SCOPED_TRACE("scan " + std::to_string(i));
    ASSERT_FALSE(received.messages.empty());
    EXPECT_EQ(received.messages.back()["data"]["progress"], 100);
    EXPECT_EQ(foundIps(received), healthy);
  }
  EXPECT_EQ(HttpGet(kFixedBase + "/api/v1/version").status, 200);
}

}  // namespace
}  // namespace kestrium::test
