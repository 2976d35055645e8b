// SPDX-License-Identifier: Apache-2.0
// The fast scan against farmsim machines, silent machines (they accept and never answer) and
// refused addresses: the same messages as the normal scan, groups sent while later addresses are
// still in flight, and a client that leaves mid-scan.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"
#include "support/scan_session.h"
#include "support/wait.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace kestrium::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class FastScanFarmTest : public ::testing::Test {
 protected:
  AppServer server_;
};

TEST_F(FastScanFarmTest, SameMessagesLinesAndProgressAsTheNormalScan) {
  // kr5 at .10-.15, krx at .16-.19; the rest of the block refuses.
  FarmSim farm({.first = "127.1.1.10", .kr5 = 6, .krx = 4});
  farm.SetFaults("127.1.1.11", {{"silent", true}});
  farm.SetFaults("127.1.1.12", {{"summaryFails", true}});
  farm.SetFaults("127.1.1.13", {{"cgminerDown", true}});
  farm.SetFaults("127.1.1.17", {{"silent", true}});
  farm.SetFaults("127.1.1.18", {{"html", true}});
  const json ipFirst = {"127.1.1.250", "127.1.1.16", "127.1.1.11", "127.1.1.10", "10.0.0.1"};

  struct Scan {
    ScanReceived received;
    std::string out;
  };
  const auto scan = [&](bool fast) {
    json request = {{"host", "127.1.1.0/24"}, {"ipFirst", ipFirst}};
    if (fast) request["fast"] = true;
    server_.Lines().Clear();
    Scan done{ScanSession(server_.Port(), "/ws/wsCIDR", request.dump()), ""};
    done.out = server_.Lines().OutText();
    return done;
  };
  const Scan normal = scan(false);
  const Scan fast = scan(true);

  ASSERT_EQ(normal.received.messages.size(), 4u);
  EXPECT_EQ(fast.received.end, WsEnd::kDropped);
  EXPECT_EQ(ProgressValues(fast.received), ProgressValues(normal.received));
  ASSERT_EQ(fast.received.messages.size(), normal.received.messages.size());
  for (std::size_t i = 0; i < normal.received.messages.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    const json& expected = normal.received.messages[i];
    const json& got = fast.received.messages[i];
    EXPECT_EQ(DeviceIps(got), DeviceIps(expected));
    EXPECT_EQ(got["code"], 200);
    EXPECT_EQ(got["message"], "OK");
    for (std::size_t d = 0; d < std::min(got["data"]["devices"].size(), expected["data"]["devices"].size()); ++d) {
      EXPECT_EQ(MemberNames(got["data"]["devices"][d]), MemberNames(expected["data"]["devices"][d]));
      EXPECT_EQ(got["data"]["devices"][d]["type"], expected["data"]["devices"][d]["type"]);
    }
  }
  EXPECT_EQ(DeviceIps(fast.received.messages[0]), (std::vector<std::string>{"127.1.1.10", "127.1.1.16"}));

  EXPECT_EQ(LinesStartingWith(fast.out, "total ip num"), LinesStartingWith(normal.out, "total ip num"));
  EXPECT_EQ(LinesStartingWith(fast.out, "Scan from"), LinesStartingWith(normal.out, "Scan from"));
  // Every address once, whether found by the liveness probe to hold nobody or probed in full.
  std::vector<std::string> probed = ProbedAddresses(fast.out);
  std::sort(probed.begin(), probed.end());
  std::vector<std::string> block = AddressRange("127.1.1.", 0, 255);
  std::sort(block.begin(), block.end());
  EXPECT_EQ(probed, block);
}

TEST_F(FastScanFarmTest, OneShotFastScanAnswersAsTheNormalOne) {
  // (No silent machine here: the one-shot login waits up to 600 s.)
  FarmSim farm({.first = "127.1.2.3", .kr5 = 3, .krx = 1});
  farm.SetFaults("127.1.2.4", {{"cgminerDown", true}});
  const HttpResponse normal = HttpGet(server_.Url("/api/v1/CIDRScan?host=127.1.2.0/25"));
  const HttpResponse fast = HttpGet(server_.Url("/api/v1/CIDRScan?host=127.1.2.0/25&fast=true"));
  const HttpResponse fastRange =
      HttpGet(server_.Url("/api/v1/rangeScan?ip1=127&ip2=1&ip3=2&ip4=0&ip5=2&ip6=127&fast=true"));
  ASSERT_EQ(normal.status, 200);
  const json expected = json::parse(normal.body);
  ASSERT_EQ(expected["data"].size(), 3u);
  for (const HttpResponse* reply : {&fast, &fastRange}) {
    const json got = json::parse(reply->body);
    ASSERT_EQ(got["data"].size(), 3u) << reply->body;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got["data"][i]["ip"], expected["data"][i]["ip"]);
      EXPECT_EQ(MemberNames(got["data"][i]), MemberNames(expected["data"][i]));
    }
  }
}

TEST_F(FastScanFarmTest, AGroupIsSentWhileLaterAddressesAreStillInFlight) {
  // 127.1.3.0 - 127.1.4.43: three groups. A slow machine in the first group holds its message
  // back; a slower one in the third is probed meanwhile, which a normal scan would only start
  // after the first two messages.
  FarmSim first({.first = "127.1.3.50", .kr5 = 1});
  FarmSim third({.first = "127.1.3.250", .kr5 = 1});
  const std::string slow = "127.1.3.50", slower = "127.1.3.250";
  first.SetFaults(slow, {{"slowMs", 500}});
  third.SetFaults(slower, {{"slowMs", 1500}});
  const json request = {{"ip1", 127}, {"ip2", 1}, {"ip3", 3}, {"ip4", 0}, {"ip5", 4}, {"ip6", 43},
                        {"ipFirst", json::array()}, {"fast", true}};
  WsClient ws;
  ASSERT_EQ(ws.Connect(server_.Port(), "/ws/wsRangeScan"), 101);
  ASSERT_TRUE(ws.Send(http::MessageType::kText, request.dump()));
  std::vector<json> messages;
  std::vector<json> slowerRequestsAtMessage;
  for (WsReceived next = ws.Read(); next.ok && messages.size() < 10; next = ws.Read()) {
    messages.push_back(json::parse(next.data));
    slowerRequestsAtMessage.push_back(third.Machine(slower)["requests"]);
  }

  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(DeviceIps(messages[0]), std::vector<std::string>{slow});
  EXPECT_EQ(DeviceIps(messages[1]), std::vector<std::string>{});
  EXPECT_EQ(DeviceIps(messages[2]), std::vector<std::string>{slower});
  EXPECT_EQ(messages[0]["data"]["progress"], 33);
  EXPECT_EQ(messages[1]["data"]["progress"], 66);
  EXPECT_EQ(messages[2]["data"]["progress"], 100);
  // When the first group went out, the third group's machine had been reached and was not done.
  EXPECT_GT(slowerRequestsAtMessage[0].value("/api/v1/auth/login", 0), 0) << slowerRequestsAtMessage[0];
  EXPECT_EQ(slowerRequestsAtMessage[0].value("cgminer devdetails", 0), 0) << slowerRequestsAtMessage[0];
}

TEST_F(FastScanFarmTest, ClientLeavingStopsNewAddressesAndTheInFlightOnesEnd) {
  // 1,024 silent machines at the head of the list (127.1.10.0 - 127.1.13.255) fill the window for
  // a full probe's limit at a time: when the first failed send comes (the third message, about
  // two limits in), at most 1,024 addresses have started. The machine at 127.1.14.100 (the 1,125th
  // address) must then never be reached by this scan.
  constexpr std::size_t kSilent = 1024;
  FarmSim silent({.first = "127.1.10.0", .kr5 = kSilent});
  for (std::size_t i = 0; i < kSilent; ++i) silent.SetFaults(silent.Address(i), {{"silent", true}});
  FarmSim behind({.first = "127.1.14.100", .kr5 = 1});
  const std::string far = "127.1.14.100";

  const json request = {{"ip1", 127}, {"ip2", 1}, {"ip3", 10}, {"ip4", 0}, {"ip5", 14}, {"ip6", 255},
                        {"ipFirst", json::array()}, {"fast", true}};
  server_.Lines().Clear();
  WsClient leaving;
  const bool opened = leaving.Connect(server_.Port(), "/ws/wsRangeScan") == 101 &&
                      leaving.Send(http::MessageType::kText, request.dump());
  const WsReceived first = leaving.Read();
  leaving.Abort();
  // The server goes on serving scans meanwhile.
  const ScanReceived next = ScanSession(server_.Port(), "/ws/wsCIDR", R"({"host":"127.1.14.100/30"})");
  // Long enough for every address of the window to end within its limits.
  const bool reachedAgain =
      WaitUntil([&] { return behind.RequestCount(far, "/api/v1/auth/login") > 1; }, 20s);
  const std::string out = server_.Lines().OutText();

  ASSERT_TRUE(opened);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(json::parse(first.data)["data"]["devices"], json::array());
  ASSERT_EQ(next.messages.size(), 1u);
  EXPECT_EQ(DeviceIps(next.messages[0]), std::vector<std::string>{far});
  EXPECT_FALSE(reachedAgain);
  EXPECT_EQ(behind.RequestCount(far, "/api/v1/auth/login"), 1);
  // No group of the fast scan started beyond the window.
  for (const std::string& line : LinesStartingWith(out, "Scan from 127.1.14.")) {
    EXPECT_NE(line.find("to 127.1.14.103, scan num 4"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kestrium::test
