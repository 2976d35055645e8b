// SPDX-License-Identifier: Apache-2.0
// A scanned block with hostile machines among healthy ones: deep nesting, redirects (to another
// machine and to this program's own API), invalid UTF-8, huge numbers, dripping bytes, big flat
// replies. The scan ends, the API answers while it runs, every healthy machine is found whole,
// and no redirect reaches anything but the machine that sent it.
#include "service/base/limits.h"
#include "transport/limits.h"

#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrium::test {
namespace {

using nlohmann::json;

constexpr int kMessageLimit = 16;
// Bounds the API requests made while the scan runs, one every kApiPause.
constexpr int kMaxApiRequests = 10'000;
constexpr auto kApiPause = std::chrono::milliseconds(10);

// The records of one /ws/wsCIDR session, by address; false when the session did not end with
// its last progress message.
bool scan(std::uint16_t port, const std::string& host, std::map<std::string, json>& records) {
  WsClient ws;
  if (ws.Connect(port, "/ws/wsCIDR") != 101 || !ws.Send(http::MessageType::kText, json{{"host", host}, {"ipFirst", json::array()}}.dump())) {
    return false;
  }
  int progress = 0;
  for (int i = 0; i < kMessageLimit; ++i) {
    WsReceived message = ws.Read();
    if (!message.ok) break;
    const json envelope = json::parse(message.data);
    for (const json& device : envelope["data"]["devices"]) records[device["ip"]] = device;
    progress = envelope["data"]["progress"];
  }
  return progress == 100;
}

// kr5 machines here keep the factory pair, which the program starts with.
const std::set<std::string> kKr5Whole = {"ip", "reading", "type", "temperature", "uptime",
                                         "stats", "summary", "pools", "devdetails", "defaultPassword"};
const std::set<std::string> kKrxWhole = {"ip", "reading", "type", "temperature",
                                         "stats", "summary", "pools", "devdetails"};

std::set<std::string> members(const json& record) {
  std::set<std::string> names;
  for (const auto& [name, value] : record.items()) names.insert(name);
  return names;
}

TEST(HostileMachinesTest, ScanFindsEveryHealthyMachineWhileTheApiAnswers) {
  AppServer app;
  // kr5 machines at .1 - .10, krx machines at .11 - .18.
  FarmSim farm({.first = "127.1.8.1", .kr5 = 10, .krx = 8});
  const std::string own = "http://127.0.0.1:" + std::to_string(app.Port());
  // A flat array of zeros: two bytes a value.
  const std::size_t flatWithinLimits = 2 * (service::kReplyValueLimit - 200);
  const std::size_t flatPastValueLimit = 4 * service::kReplyValueLimit;
  struct Machine {
    std::string ip;
    json faults;
    std::set<std::string> record;  // the members of its record; empty: not found
  };
  const std::vector<Machine> machines = {
      {"127.1.8.1", json::object(), kKr5Whole},
      {"127.1.8.2", {{"deepJson", true}}, {}},
      {"127.1.8.3", {{"redirectTo", own + "/api/v1/setAuthInfo"}}, {}},
      {"127.1.8.4", {{"redirectTo", "https://127.1.8.1/api/v1/auth/login"}}, {}},
      {"127.1.8.5", {{"invalidUtf8", true}}, kKr5Whole},
      {"127.1.8.6", {{"hugeNumbers", true}}, kKr5Whole},
      {"127.1.8.7", {{"dripMs", 200}}, {}},
      {"127.1.8.8", {{"bigReply", transport::kReplyBodyLimit + 1}}, {}},
      // Its web replies are fine, its cgminer replies past the cap.
      {"127.1.8.9", {{"hugeCgminer", true}}, {"ip", "reading", "type", "temperature", "uptime", "defaultPassword"}},
      {"127.1.8.10", json::object(), kKr5Whole},
      {"127.1.8.11", json::object(), kKrxWhole},
      {"127.1.8.12", {{"deepJson", true}}, {}},
      {"127.1.8.13", {{"redirectTo", own + "/api/v1/CIDRScan?host=127.1.8.11/32"}}, {}},
      {"127.1.8.14", {{"invalidUtf8", true}}, kKrxWhole},
      {"127.1.8.15", {{"hugeNumbers", true}}, kKrxWhole},
      {"127.1.8.16", json::object(), kKrxWhole},
      {"127.1.8.17", {{"bigReply", flatWithinLimits}}, kKrxWhole},
      {"127.1.8.18", {{"bigReply", flatPastValueLimit}}, {}},
  };
  for (const Machine& m : machines) {
    if (!m.faults.empty()) farm.SetFaults(m.ip, m.faults);
  }

  app.Lines().Clear();
  std::map<std::string, json> records;
  std::atomic<bool> scanned{false};
  bool ended = false;
  std::thread scanning([&] {
    ended = scan(app.Port(), "127.1.8.0/27", records);
    scanned = true;
  });
  int answered = 0, unanswered = 0;
  for (int i = 0; i < kMaxApiRequests && !scanned; ++i) {
    const HttpResponse version = HttpGet(app.Url("/api/v1/version"));
    (version.status == 200 ? answered : unanswered) += 1;
    std::this_thread::sleep_for(kApiPause);
  }
  scanning.join();
  const std::string out = app.Lines().OutText();

  EXPECT_TRUE(ended);
  EXPECT_GT(answered, 0);
  EXPECT_EQ(unanswered, 0);
  for (const Machine& m : machines) {
    SCOPED_TRACE(m.ip + " " + m.faults.dump());
    if (m.record.empty()) {
      EXPECT_FALSE(records.contains(m.ip));
      continue;
    }
    ASSERT_TRUE(records.contains(m.ip));
    EXPECT_EQ(members(records[m.ip]), m.record);
    const json state = farm.Machine(m.ip);
    EXPECT_EQ(records[m.ip]["temperature"], state["temperature"]);
    if (m.record.contains("stats")) {
      EXPECT_EQ(records[m.ip]["stats"]["STATS"][0]["Type"], state["minerType"]);
    }
  }
  EXPECT_EQ(records.size(), 10u);

  // A big flat reply within the limits is kept whole, invalid bytes arrive replaced, huge numbers
  // as the nearest doubles.
  EXPECT_GT(records["127.1.8.17"]["devdetails"]["flat"].size(), service::kReplyValueLimit / 2);
  EXPECT_EQ(records["127.1.8.5"]["stats"]["junk"], "bad \uFFFD \uFFFD\uFFFD \uFFFD\uFFFD \uFFFD\uFFFD end");
  EXPECT_EQ(records["127.1.8.14"]["summary"]["junk"], records["127.1.8.5"]["stats"]["junk"]);
  for (const std::string ip : {"127.1.8.6", "127.1.8.15"}) {
    const json& huge = records[ip]["pools"]["huge"];
    ASSERT_EQ(huge.size(), 8u) << ip;
    EXPECT_EQ(huge[0].get<double>(), 123456789012345678901234567890.0) << ip;
    EXPECT_EQ(huge[1].get<double>(), 18446744073709551616.0) << ip;
    EXPECT_EQ(huge[3].get<double>(), 1.7976931348623157e308) << ip;
    EXPECT_EQ(huge[6].get<double>(), 0.0) << ip;
  }

  // No redirect reached this program's API or another machine.
  EXPECT_EQ(out.find("/api/v1/setAuthInfo"), std::string::npos);
  EXPECT_EQ(out.find("/api/v1/CIDRScan"), std::string::npos);
  EXPECT_EQ(farm.Machine("127.1.8.1")["requests"]["/api/v1/auth/login"], 1);
}

}  // namespace
}  // namespace kestrium::test
