// SPDX-License-Identifier: Apache-2.0
// A curtailment event over /ws/wsCurtail against simulated machines: what each machine goes
// through (one that wakes by itself, one that ignores its sleep, one asleep before, a krx
// machine), a second page attaching to the running event, the list of running events, stopping
// it, and the metrics.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;
using http::MessageType;
using nlohmann::json;

// Messages a test reads at most before giving up; far above what these events send.
constexpr std::size_t kEventMessageLimit = 2000;

// A page following an event: every message merged into the whole picture.
struct Follower {
  WsClient ws;
  json event = json::object();  // {"event", "phase", "counts", "machines"}
  WsEnd end = WsEnd::kNone;

  // Reads until `done` holds for the picture, or the connection ends.
  bool ReadUntil(const std::function<bool(const json&)>& done) {
    for (std::size_t i = 0; i < kEventMessageLimit; ++i) {
      const WsReceived received = ws.Read();
      if (!received.ok) {
        end = received.end;
        return false;
      }
      const json message = json::parse(received.data);
      EXPECT_EQ(message["code"], 200) << received.data;
      const json& data = message["data"];
      json machines = event.value("machines", json::object());
      for (const auto& [ip, change] : data["machines"].items()) machines[ip] = change;
      event = data;
      event["machines"] = machines;
      if (done(event)) return true;
    }
    return false;
  }
};

class CurtailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { farm_ = std::make_unique<FarmSim>(FarmSimLayout{.first = "127.1.12.1", .kr5 = 5, .krx = 1}); }
  static void TearDownTestSuite() { farm_.reset(); }
  void SetUp() override { farm_->Reset(); }

  static inline std::unique_ptr<FarmSim> farm_;
  AppServer app_;
};

TEST_F(CurtailTest, HoldsTheFarmAsleepAndWakesOnlyItsOwnMachines) {
  const std::string awake = farm_->Address(0);
  const std::string selfWake = farm_->Address(1);
  const std::string ignores = farm_->Address(2);
  const std::string repair = farm_->Address(3);  // asleep before the event
  const std::string gone = farm_->Address(4);
  const std::string krx = farm_->Address(5);
  farm_->SetFaults(selfWake, {{"selfWakeSeconds", 1}});
  farm_->SetFaults(ignores, {{"ignoreSleep", true}});
  farm_->SetState(repair, {{"workMask", "0x0"}});
  farm_->SetFaults(gone, {{"offline", true}});

  Follower page;
  ASSERT_EQ(page.ws.Connect(app_.Port(), "/ws/wsCurtail"), 101);
  const json request = {{"ips", {awake, selfWake, ignores, repair, gone, krx}},
                        {"minutes", 30},
                        {"verifySeconds", 2},
                        {"holdCheckSeconds", 1}};
  ASSERT_TRUE(page.ws.Send(MessageType::kText, request.dump()));
  // The machine that woke by itself is found at a check and put to sleep again.
  ASSERT_TRUE(page.ReadUntil([&](const json& e) {
    return e["phase"] == "holding" && farm_->RequestCount(selfWake, "/api/v1/cgminer/setWorkMode") >= 2 &&
           e["machines"][selfWake]["state"] == "asleep";
  })) << page.event.dump();
  EXPECT_GE(page.event["counts"]["resleeps"], 1);

  // A second page attaches and gets the whole event at once.
  Follower second;
  ASSERT_EQ(second.ws.Connect(app_.Port(), "/ws/wsCurtail"), 101);
  ASSERT_TRUE(second.ws.Send(MessageType::kText, json{{"attach", page.event["event"]}}.dump()));
  ASSERT_TRUE(second.ReadUntil([](const json&) { return true; }));
  const json& whole = second.event;
  EXPECT_EQ(whole["event"], page.event["event"]);
  EXPECT_EQ(whole["machines"].size(), 6u);
  EXPECT_EQ(whole["machines"][awake]["state"], "asleep");
  EXPECT_EQ(whole["machines"][ignores]["state"], "hashing");
  EXPECT_EQ(whole["machines"][ignores]["reason"], "still hashing 2 s after the sleep command");
  EXPECT_EQ(whole["machines"][repair]["state"], "alreadyOff");
  EXPECT_EQ(whole["machines"][gone]["state"], "unreachable");
  EXPECT_EQ(whole["machines"][krx]["state"], "skipped");
  EXPECT_EQ(whole["counts"]["own"], 3);
  EXPECT_LE(whole["counts"]["asleep"], 2) << "a machine that ignores its sleep never counts as asleep";

  const HttpResponse list = HttpGet(app_.Url("/api/v1/curtailments"));
  const json listed = json::parse(list.body);
  ASSERT_EQ(listed["data"].size(), 1u) << list.body;
  EXPECT_EQ(listed["data"][0]["event"], page.event["event"]);
  EXPECT_EQ(listed["data"][0]["phase"], "holding");
  EXPECT_FALSE(listed["data"][0].contains("machines"));

  // Stop from the second page: both see the event end, and only its own machines wake.
  ASSERT_TRUE(second.ws.Send(MessageType::kText, R"({"control":"stop"})"));
  EXPECT_TRUE(second.ReadUntil([](const json& e) { return e["phase"] == "stopped"; })) << second.event.dump();
  EXPECT_TRUE(page.ReadUntil([](const json& e) { return e["phase"] == "stopped"; })) << page.event.dump();
  EXPECT_FALSE(second.ReadUntil([](const json&) { return true; }));
  EXPECT_EQ(second.end, WsEnd::kDropped);
  EXPECT_EQ(page.event["counts"]["resumed"], 3);
  EXPECT_EQ(page.event["counts"]["didNotResume"], 0);
  for (const std::string& ip : {awake, selfWake, ignores}) {
    EXPECT_EQ(page.event["machines"][ip]["state"], "resumed") << ip;
    EXPECT_EQ(farm_->Machine(ip)["workMask"], "0xf") << ip;
  }
  EXPECT_EQ(farm_->Machine(repair)["workMask"], "0x0") << "a machine asleep before the event stays asleep";
  EXPECT_EQ(farm_->RequestCount(repair, "/api/v1/cgminer/setWorkMode"), 0);
  EXPECT_EQ(farm_->RequestCount(krx, "/api/v1/cgminer/setWorkMode"), 0);

  EXPECT_EQ(json::parse(HttpGet(app_.Url("/api/v1/curtailments")).body)["data"], json::array());
  const std::string metrics = HttpGet(app_.Url("/metrics")).body;
  EXPECT_NE(metrics.find("kestrium_curtailment_active 0\n"), std::string::npos) << metrics;
  EXPECT_EQ(metrics.find("kestrium_curtailment_resleeps_total 0\n"), std::string::npos) << metrics;
}

TEST_F(CurtailTest, RequestsThatDoNotDecodeGetNoEventAndAttachingToNoneIsRefused) {
  for (const json& request : {json{{"ips", {farm_->Address(0)}}},
                              json{{"ips", {farm_->Address(0)}}, {"minutes", 0}},
                              json{{"ips", {"not an address"}}, {"minutes", 5}},
                              json{{"ips", {farm_->Address(0)}}, {"watched", true}, {"minutes", 5}},
                              json{{"ips", {farm_->Address(0)}}, {"until", "25:00"}},
                              json{{"ips", {farm_->Address(0)}}, {"minutes", 5}, {"verifySeconds", 0}}}) {
    Follower page;
    ASSERT_EQ(page.ws.Connect(app_.Port(), "/ws/wsCurtail"), 101);
    ASSERT_TRUE(page.ws.Send(MessageType::kText, request.dump()));
    EXPECT_FALSE(page.ReadUntil([](const json&) { return true; })) << request.dump();
    EXPECT_EQ(page.end, WsEnd::kDropped) << request.dump();
  }
  EXPECT_NE(app_.Lines().OutText().find("parase parameter failed: "), std::string::npos);
  EXPECT_EQ(json::parse(HttpGet(app_.Url("/api/v1/curtailments")).body)["data"], json::array());

  WsClient ws;
  ASSERT_EQ(ws.Connect(app_.Port(), "/ws/wsCurtail"), 101);
  ASSERT_TRUE(ws.Send(MessageType::kText, R"({"attach":"77"})"));
  EXPECT_EQ(ws.Read().data, R"({"code":500,"data":"no such job: 77","message":"ERROR"})");
}

}  // namespace
}  // namespace kestrium::test
