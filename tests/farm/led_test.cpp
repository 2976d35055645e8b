// SPDX-License-Identifier: Apache-2.0
// POST /api/v1/setRedLedStatus against a simulated kr5 machine: the LED it ends up with, the body
// it receives, and the failure answers.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrium::test {
namespace {

using nlohmann::json;

// Posts LED requests to the running program and checks both ends: the answer the caller gets, and
// the LED state and request body at the machine. One simulated machine serves the whole suite and
// is reset before each test, while the program is started anew for each. A failed login or command
// is answered with HTTP 200 and code 500 in the body; a request body that is not an object gives
// HTTP 400.
constexpr std::string_view kLedPath = "/api/v1/systemInfo/setRedLedStatus";

class LedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { farm_ = std::make_unique<FarmSim>(FarmSimLayout{.first = "127.1.7.1", .kr5 = 1}); }
  // Ends the simulator with the suite instead of leaving it to the destruction of static objects
  // at program exit.
  static void TearDownTestSuite() { farm_.reset(); }
  void SetUp() override { farm_->Reset(); }

  static std::string machine() { return farm_->Address(0); }

  HttpResponse setLed(const std::string& body) { return HttpPostJson(app_.Url("/api/v1/setRedLedStatus"), body); }
  // The status is passed on as JSON, so a case can send a number, a text or null in the same
  // place.
  static json request(json status, std::string password = "tulex") {
    return {{"ip", machine()}, {"username", "admin"}, {"password", std::move(password)}, {"status", std::move(status)}};
  }

  // Static because each test gets a new fixture object, and the farm has to outlive them all.
  static inline std::unique_ptr<FarmSim> farm_;
  AppServer app_;
};

TEST_F(LedTest, StatusAsNumberOrTextSwitchesTheLed) {
  struct Case {
    json status;
    bool led;
    std::string body;
  };
  const std::vector<Case> cases = {
      {1, true, R"({ "status": "1" })"},
      {"0", false, R"({ "status": "0" })"},
      {"1", true, R"({ "status": "1" })"},
      {0.0, false, R"({ "status": "0" })"},
  };
  // There is no reset between the cases. The LED starts off and is expected on, off, on, off, so a
  // command without effect would fail its case.
  for (const auto& c : cases) {
    const HttpResponse answer = setLed(request(c.status).dump());
    EXPECT_EQ(answer.status, 200) << c.status;
    EXPECT_EQ(answer.body, R"({"code":200,"data":null,"message":"OK"})") << c.status;
    const json state = farm_->Machine(machine());
    EXPECT_EQ(state["led"], c.led) << c.status;
    EXPECT_EQ(state["lastRequests"][std::string(kLedPath)]["body"], c.body) << c.status;
  }
}

TEST_F(LedTest, FailuresNameTheirCause) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    json body;
    std::string text;
  };
  const std::vector<Case> cases = {
      // The machine refuses the request's pair and then today's pair.
      {"wrong password", [] { farm_->SetState(machine(), {{"webPassword", "changed"}}); }, request(1, "wrong"),
       "Login failed: username or password error"},
      {"command refused", [] { farm_->SetFaults(machine(), {{"commandFails", true}}); }, request(1),
       "Set red LED status failed: command failed"},
      {"status the machine does not know", [] {}, request(nullptr), "Set red LED status failed: invalid parameter"},
  };
  for (const auto& c : cases) {
    // Reset first, then arrange: the other order would wipe out the fault or password the case has
    // just set.
    farm_->Reset();
    c.arrange();
    const HttpResponse answer = setLed(c.body.dump());
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(json::parse(answer.body), json({{"code", 500}, {"data", c.text}, {"message", "ERROR"}})) << c.name;
    EXPECT_EQ(farm_->Machine(machine())["led"], false) << c.name;
  }
  // Reads what the last case left behind, so the null status must stay last in the table. Null is
  // sent to the machine as the text "<nil>", which it refuses.
  EXPECT_EQ(farm_->Machine(machine())["lastRequests"][std::string(kLedPath)]["body"], R"({ "status": "<nil>" })");
}

TEST_F(LedTest, BodyThatIsNotAnObjectAnswers400) {
  // The last two are valid JSON, an array and a text, and are still refused because they are not
  // objects.
  for (const std::string body : {"not json", "", "[1]", "\"on\""}) {
    const HttpResponse answer = setLed(body);
    EXPECT_EQ(answer.status, 400) << body;
    const json parsed = json::parse(answer.body);
    EXPECT_EQ(parsed["code"], 500) << body;
    EXPECT_TRUE(parsed["data"].get<std::string>().starts_with("get parameter error:")) << body;
  }
  // The bodies were refused before any request went out to the machine.
  EXPECT_TRUE(farm_->Machine(machine())["requests"].empty());
}

}  // namespace
}  // namespace kestrium::test
