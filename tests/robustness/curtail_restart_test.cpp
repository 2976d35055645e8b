// SPDX-License-Identifier: Apache-2.0
// The site server's curtailment across a restart: the built program with -api off, -watch and a
// -curtail window around now is killed in the middle of its event and started again; the second
// run carries the event on and ends the window as the first would have. It waits for the window's
// end, up to two minutes, in a network namespace of its own (it runs beside the other suites).
#include "robustness.h"

#include "platform/platform.h"
#include "support/build_paths.h"
#include "support/farmsim.h"
#include "support/process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;

// "HH:MM" of the local time `minutes` from now.
std::string localClock(int minutes) {
  const std::tm local = platform::LocalTime(std::time(nullptr) + minutes * 60);
  char text[8] = {};
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

TEST(CurtailRestartTest, ASiteServerRestartedInItsWindowEndsTheWindowAsIfItHadNotStopped) {
  if (!InOwnNetwork()) GTEST_SKIP() << "needs root for a network namespace of its own";
  FarmSim farm({.first = "127.1.13.1", .kr5 = 3, .krx = 0});
  const std::string woke = farm.Address(0);
  const std::string stays = farm.Address(1);
  const std::string repair = farm.Address(2);
  farm.SetState(repair, {{"workMask", "0x0"}});  // kept asleep before the window
  const TemporaryFolder data;
  // The window began a minute ago and ends at the start of the minute after next.
  const std::string window = localClock(-1) + "-" + localClock(2);
  const std::vector<std::string> args = {"-api", "off", "-watch", woke + "-" + repair, "-curtail", window};
  const std::vector<std::string> env = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=" + data.path().string()};
  const std::string holding = "curtail: " + window + " holding: 2 own, 1 already off, 2 asleep";

  {
    ChildProcess first(kToolExe, args, env);
    ASSERT_TRUE(first.WaitForOutput(holding, 30s)) << first.Stdout() << first.Stderr();
    first.Signal(SIGKILL);
    first.Wait(10s);
  }
  EXPECT_TRUE(std::filesystem::exists(data.path() / "kestrium-tool" / "curtailment.json"));
  // While the program was down, one of its machines woke.
  farm.SetState(woke, {{"workMask", "0xf"}});

  ChildProcess second(kToolExe, args, env);
  ASSERT_TRUE(second.WaitForOutput("curtail: " + window + " holding: 2 own, 1 already off, 2 asleep, 0 hashing, "
                                   "0 unreachable, 1 re-slept",
                                   30s))
      << second.Stdout() << second.Stderr();
  EXPECT_EQ(farm.Machine(woke)["workMask"], "0x0") << "carried on: the machine that woke sleeps again";

  const std::string done = "curtail: " + window + " done: 2 own, 1 already off, 0 asleep, 0 hashing, 0 unreachable, "
                           "1 re-slept, 2 resumed, 0 did not resume\n";
  ASSERT_TRUE(second.WaitForOutput(done, 200s)) << second.Stdout() << second.Stderr();
  EXPECT_EQ(farm.Machine(woke)["workMask"], "0xf");
  EXPECT_EQ(farm.Machine(stays)["workMask"], "0xf");
  EXPECT_EQ(farm.Machine(repair)["workMask"], "0x0") << "a machine asleep before the window stays asleep";
  EXPECT_EQ(farm.RequestCount(repair, "/api/v1/cgminer/setWorkMode"), 0);
  EXPECT_FALSE(std::filesystem::exists(data.path() / "kestrium-tool" / "curtailment.json"));
}

}  // namespace
}  // namespace kestrium::test
