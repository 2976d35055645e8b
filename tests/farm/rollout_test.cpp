// SPDX-License-Identifier: Apache-2.0
// Staged rollouts against simulated kr5 machines that reboot in a second: the image uploaded
// once, every machine updated and verified, a bad pilot stopping the rollout, a second page
// watching the same rollout, and the firmware route's answers.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrium::test {
namespace {

using nlohmann::json;

// The version in the first line is what an updated machine later reports as its miner identity, so
// changing it here means changing the expectation in the first test too.
constexpr std::string_view kImage = "firmware 2.0.0-test\nthe rest of the image";

// The farm is shared by the whole suite, while the server is new for each test. Images and
// rollouts therefore start from nothing every time, and only the farm's state has to be put back
// between tests.
class RolloutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Address(0) to Address(3) are the kr5 machines and Address(4) is the krx; the tests rely on
    // these indexes.
    farm_ = std::make_unique<FarmSim>(
        FarmSimLayout{.first = "127.1.24.1", .kr5 = 4, .krx = 1, .options = {"--reboot-seconds", "1"}});
  }
  // Ends the farm with the suite instead of leaving it to static destruction at program exit.
  static void TearDownTestSuite() { farm_.reset(); }
  // Runs before each test. Without it, the "noop" upgrade fault or an image received in one test
  // would still be there in the next.
  void SetUp() override { farm_->Reset(); }

  json uploadImage() {
    const HttpResponse answer = HttpSend({.method = "POST",
                                          .url = app_.Url("/api/v1/firmware"),
                                          .form = {{.name = "file", .value = std::string(kImage), .fileName = "fw.bin"}}});
    // A function that returns a value cannot use ASSERT, so a wrong status is recorded and parsing
    // goes on. The whole reply is returned, and callers take the id from its data.
    EXPECT_EQ(answer.status, 200);
    return json::parse(answer.body);
  }

  static std::vector<std::string> kr5() {
    return {farm_->Address(0), farm_->Address(1), farm_->Address(2), farm_->Address(3)};
  }

  // The braces become a JSON object because each inner pair starts with a string. The plan is
  // passed through untouched, so members a test leaves out, such as autoContinue, are absent from
  // the request.
  json request(const std::string& firmware, std::vector<std::string> ips, json plan) {
    return {{"firmware", firmware}, {"ips", std::move(ips)}, {"keepSettings", true}, {"plan", std::move(plan)},
            {"expectIdentity", nullptr}, {"username", "admin"}, {"password", "tulex"}};
  }

  // Every message of a session until the program drops it; the machines as the last state.
  struct Session {
    std::vector<json> messages;
    json machines = json::object();
  };
  // Starts from wherever the socket stands and returns at the first read that fails, so the
  // rollout must end, or the server must drop the session, for this to come back.
  static Session readToEnd(WsClient& ws) {
    Session session;
    for (;;) {
      const WsReceived m = ws.Read();
      if (!m.ok) break;
      session.messages.push_back(json::parse(m.data));
      // A later state replaces an earlier one for the same address, and machines a message does
      // not name keep their last state. A data object without "machines" gains a null one here,
      // and null has nothing to iterate.
      for (const auto& [ip, state] : session.messages.back()["data"]["machines"].items()) session.machines[ip] = state;
    }
    return session;
  }

  // Inline lets the static member be defined inside the class; SetUpTestSuite fills it before the
  // first test.
  static inline std::unique_ptr<FarmSim> farm_;
  AppServer app_;
};

TEST_F(RolloutTest, UploadsOnceAndUpdatesEveryKr5MachineInWaves) {
  const json uploaded = uploadImage();
  ASSERT_EQ(uploaded["code"], 200);
  EXPECT_EQ(uploaded["data"]["size"], kImage.size());
  // A SHA-256 digest is 256 bits, which is 64 hexadecimal digits.
  EXPECT_EQ(uploaded["data"]["sha256"].get<std::string>().size(), 64u);
  std::vector<std::string> ips = kr5();
  ips.push_back(farm_->Address(4));  // krx

  WsClient ws;
  ASSERT_EQ(ws.Connect(app_.Port(), "/ws/wsRollout"), 101);
  // With autoContinue on, this request is the only message the page sends, so the rollout has to
  // get from the pilot to its end by itself.
  ws.Send(http::MessageType::kText,
          request(uploaded["data"]["id"], ips,
                  {{"pilot", 1}, {"batch", 2}, {"maxOffline", 2}, {"comeBackSeconds", 30}, {"autoContinue", true}})
              .dump());
  const Session session = readToEnd(ws);
  // front() and back() below need at least one message.
  ASSERT_FALSE(session.messages.empty());
  const json& first = session.messages.front()["data"];
  EXPECT_EQ(first["phase"], "pilot");
  EXPECT_EQ(first["machines"].size(), 5u);
  const json& last = session.messages.back()["data"];
  EXPECT_EQ(last["phase"], "done");
  // The counts add up to the five requested machines: four kr5 updated and the krx skipped.
  EXPECT_EQ(last["counts"], json::parse(R"({"queued":0,"sending":0,"rebooting":0,"verifying":0,"updated":4,
                                            "failed":0,"skipped":1})"));
  EXPECT_EQ(session.machines[farm_->Address(4)], json::parse(R"({"state":"skipped","reason":"not a kr5 machine"})"));
  // The machines' own view: one image received each, with the same digest the server gave for the
  // upload, and the new version running afterwards.
  for (const std::string& ip : kr5()) {
    const json machine = farm_->Machine(ip);
    EXPECT_EQ(machine["firmware"]["count"], 1);
    EXPECT_EQ(machine["firmware"]["sha256"], uploaded["data"]["sha256"]);
    EXPECT_EQ(machine["firmwareIdentity"]["miner"], "2.0.0-test");
    EXPECT_EQ(session.machines[ip]["state"], "updated");
  }
  // The image is gone with its rollout.
  EXPECT_EQ(json::parse(HttpSend({.method = "DELETE", .url = app_.Url("/api/v1/firmware?id=" +
                                                                       uploaded["data"]["id"].get<std::string>())})
                            .body)["data"],
            "no such firmware: " + uploaded["data"]["id"].get<std::string>());
}

TEST_F(RolloutTest, AMachineBackOnItsOldFirmwareInThePilotStopsTheRollout) {
  // The pilot has size 1 and Address(0) comes first in the list, so the machine that keeps its old
  // firmware is the pilot.
  farm_->SetFaults(farm_->Address(0), {{"upgrade", "noop"}});
  const json uploaded = uploadImage();
  WsClient ws;
  ASSERT_EQ(ws.Connect(app_.Port(), "/ws/wsRollout"), 101);
  ws.Send(http::MessageType::kText,
          request(uploaded["data"]["id"], kr5(), {{"pilot", 1}, {"batch", 3}, {"comeBackSeconds", 30}, {"autoContinue", true}})
              .dump());
  const Session session = readToEnd(ws);
  EXPECT_EQ(session.messages.back()["data"]["phase"], "stopped");
  EXPECT_EQ(session.machines[farm_->Address(0)],
            json::parse(R"({"state":"failed","reason":"came back on the same firmware"})"));
  // Batch 3 would have taken all of these at once. They carry the stop as their reason, and the
  // farm confirms that no image reached them.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(session.machines[farm_->Address(i)]["reason"], "rollout stopped");
    EXPECT_TRUE(farm_->Machine(farm_->Address(i))["firmware"].is_null());
  }
}

TEST_F(RolloutTest, ASecondPageWatchesTheSameRolloutAndItsControlsCount) {
  const json uploaded = uploadImage();
  WsClient first;
  ASSERT_EQ(first.Connect(app_.Port(), "/ws/wsRollout"), 101);
  // No autoContinue here, so after the pilot the rollout stays in "waiting" until a control
  // message arrives.
  first.Send(http::MessageType::kText,
             request(uploaded["data"]["id"], kr5(), {{"pilot", 1}, {"batch", 3}, {"comeBackSeconds", 30}}).dump());
  // Wait for the pilot to end.
  Session mine;
  // The empty check guards back(). The ASSERT inside is what ends the loop if the session drops
  // before the "waiting" phase comes.
  while (mine.messages.empty() || mine.messages.back()["data"]["phase"] != "waiting") {
    const WsReceived m = first.Read();
    ASSERT_TRUE(m.ok);
    mine.messages.push_back(json::parse(m.data));
  }
  const std::string id = mine.messages.back()["data"]["rollout"];
  const json listed = json::parse(HttpGet(app_.Url("/api/v1/rollouts")).body)["data"];
  // Fatal, because the lines below index the first entry.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["rollout"], id);
  EXPECT_EQ(listed[0]["phase"], "waiting");
  EXPECT_FALSE(listed[0].contains("machines"));

  first.Abort();  // the page goes; the rollout waits on
  WsClient second;
  ASSERT_EQ(second.Connect(app_.Port(), "/ws/wsRollout"), 101);
  // Attaching takes the rollout's id instead of a firmware and a plan. The first message back then
  // holds the whole state: four machines, the pilot updated and three queued.
  second.Send(http::MessageType::kText, json{{"attach", id}}.dump());
  const WsReceived whole = second.Read();
  ASSERT_TRUE(whole.ok);
  const json state = json::parse(whole.data)["data"];
  EXPECT_EQ(state["counts"]["updated"], 1);
  EXPECT_EQ(state["counts"]["queued"], 3);
  EXPECT_EQ(state["machines"].size(), 4u);
  // Sent by the second page, which did not start the rollout. The three queued machines fit in one
  // batch of 3, and the rollout runs on to "done" without another control.
  second.Send(http::MessageType::kText, R"({"control":"continue"})");
  const Session rest = readToEnd(second);
  EXPECT_EQ(rest.messages.back()["data"]["phase"], "done");
  EXPECT_EQ(rest.messages.back()["data"]["counts"]["updated"], 4);
}

TEST_F(RolloutTest, RefusesARolloutWithoutAnUploadedImage) {
  WsClient ws;
  ASSERT_EQ(ws.Connect(app_.Port(), "/ws/wsRollout"), 101);
  // The server is new and nothing was uploaded in this test, so any id is unknown to it.
  ws.Send(http::MessageType::kText, request("77", kr5(), json::object()).dump());
  const WsReceived m = ws.Read();
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(json::parse(m.data), json::parse(R"({"code":500,"data":"no such firmware: 77","message":"ERROR"})"));
  // The error is the only message; the session ends right after it.
  EXPECT_FALSE(ws.Read().ok);
  for (const std::string& ip : kr5()) EXPECT_TRUE(farm_->Machine(ip)["firmware"].is_null());
}

TEST_F(RolloutTest, FirmwareRouteAnswers) {
  const HttpResponse noFile = HttpSend({.method = "POST", .url = app_.Url("/api/v1/firmware"),
                                        .form = {{.name = "other", .value = "x"}}});
  EXPECT_EQ(json::parse(noFile.body)["data"], "error get form : the form has no file \"file\"");
  // The first delete finds the image. The second, with the same id, must be told it is gone, which
  // shows that the first one removed it.
  const std::string id = uploadImage()["data"]["id"];
  EXPECT_EQ(HttpSend({.method = "DELETE", .url = app_.Url("/api/v1/firmware?id=" + id)}).body,
            R"({"code":200,"data":null,"message":"OK"})");
  EXPECT_EQ(json::parse(HttpSend({.method = "DELETE", .url = app_.Url("/api/v1/firmware?id=" + id)}).body)["data"],
            "no such firmware: " + id);
}

}  // namespace
}  // namespace kestrium::test
