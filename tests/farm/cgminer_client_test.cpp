// SPDX-License-Identifier: Apache-2.0
// The cgminer helpers against simulated machines: the four commands of a scan, and the machine
// faults they must turn into errors, counted in attempts.
#include "cgminer/limits.h"
#include "controller/miner/kr5_controller.h"
#include "service/base/cgminer_api.h"
#include "service/base/limits.h"

#include "support/capturing_sink.h"
#include "support/farmsim.h"
#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::RunCoroutine;

// Each test gets its own simulated farm of a single kr5 machine and its own services. The members
// are built in declaration order, which matters twice: services_ takes lines_, and ip_ is read
// from farm_, so neither may move above the member it uses.
class CgminerFarmTest : public ::testing::Test {
 protected:
  // Reads the simulator's own request counter, so it shows what reached the machine, not what the
  // client believes it sent. A command with no counter yet gives 0.
  int attempts(const std::string& command) {
    return farm_.Machine(ip_)["requests"].value("cgminer " + command, 0);
  }

  test::FarmSim farm_{{.first = "127.1.7.1", .kr5 = 1, .krx = 0}};
  test::CapturingSink lines_;
  Services services_{lines_};
  const std::string ip_ = farm_.Address(0);
};

TEST_F(CgminerFarmTest, ScanCommandsGiveWholeReplies) {
  // A snapshot from before the requests: it supplies the expected values, while the request log at
  // the end needs a fresh read.
  const json machine = farm_.Machine(ip_);
  auto stats = RunCoroutine(cgminerApi(services_.jsonThreads(), ip_, "stats", ""));
  ASSERT_TRUE(stats.has_value()) << stats.error().text;
  EXPECT_EQ((*stats)["STATS"][0]["Type"], machine["minerType"]);
  auto summary = RunCoroutine(cgminerApi(services_.jsonThreads(), ip_, "summary", ""));
  ASSERT_TRUE(summary.has_value()) << summary.error().text;
  EXPECT_EQ((*summary)["SUMMARY"][0]["MHS 5s"], machine["mhs5s"]);
  auto pools = RunCoroutine(cgminerApi(services_.jsonThreads(), ip_, "pools", ""));
  ASSERT_TRUE(pools.has_value()) << pools.error().text;
  EXPECT_EQ((*pools)["POOLS"][2]["URL"], machine["pools"][2]["url"]);
  // This one goes through the controller overload, which takes the whole Services instead of its
  // JSON threads.
  auto details = RunCoroutine(controller::cgminerApi(services_, ip_, "devdetails", ""));
  ASSERT_TRUE(details.has_value()) << details.error().text;
  EXPECT_EQ((*details)["DEVDETAILS"][0]["Model"], machine["model"]);
  // The empty last argument must leave no trace in the request: the body has the command member
  // and nothing else.
  EXPECT_EQ(farm_.Machine(ip_)["lastRequests"]["cgminer stats"]["body"], R"({"command":"stats"})");
}

TEST_F(CgminerFarmTest, RepliesThatArrivedWholeAreReadOnceAndRefusalsThreeTimes) {
  struct Case {
    std::string fault;
    std::string errorStart;  // "" for a decoder error
  };
  const std::string server = ip_ + ":4028";
  const std::vector<Case> cases = {
      {"cgminerArray", "json: reply is not a JSON object"},
      {"hugeCgminer", "read tcp " + server + ": no NUL within the first " + std::to_string(cgminer::kReplyLimit) + " bytes"},
  };
  for (const auto& expected : cases) {
    // Both cases send "stats", so without the reset the second would count 2 attempts instead of
    // 1.
    farm_.ResetMachine(ip_);
    farm_.SetFaults(ip_, {{expected.fault, true}});
    auto service = RunCoroutine(cgminerApi(services_.jsonThreads(), ip_, "stats", ""));
    ASSERT_FALSE(service.has_value()) << expected.fault;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(service.error().text.rfind(expected.errorStart, 0), 0u) << expected.fault << ": " << service.error().text;
    EXPECT_EQ(attempts("stats"), 1) << expected.fault;
  }

  // A reply closed without its NUL is a reply.
  farm_.ResetMachine(ip_);
  farm_.SetFaults(ip_, {{"cgminerNoNul", true}});
  auto noNul = RunCoroutine(controller::cgminerApi(services_, ip_, "pools", ""));
  ASSERT_TRUE(noNul.has_value()) << noNul.error().text;
  EXPECT_EQ(attempts("pools"), 1);

  farm_.ResetMachine(ip_);
  farm_.SetFaults(ip_, {{"cgminerDown", true}});
  // A refused connection delivers no request for the simulator to count, so the elapsed time
  // stands in for the number of attempts. It is a lower bound only, so a slow run cannot fail it.
  const auto start = std::chrono::steady_clock::now();
  auto down = RunCoroutine(cgminerApi(services_.jsonThreads(), ip_, "stats", ""));
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error().text, "dial tcp " + server + ": Connection refused");
  // Three refused connections, two pauses between them.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * kCgminerPause);
}

}  // namespace
}  // namespace kestrium::service
