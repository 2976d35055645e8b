// SPDX-License-Identifier: Apache-2.0
// The credential sets against a farm whose kr5 machines use different web passwords: what the
// scans find and mark, what the commands reach, and how many logins each machine sees.
#include "common/settings.h"

#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"
#include "support/scan_session.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kestrium::test {
namespace {

using nlohmann::json;

constexpr std::string_view kOK = R"({"code":200,"data":null,"message":"OK"})";
constexpr const char* kLogin = "/api/v1/auth/login";

// kr5 at .1 - .6 with the passwords tulex, second, third, tulex, second, third; krx at .7.
constexpr std::size_t kKr5WithSets = 6;

class CredentialSetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    farm_ = std::make_unique<FarmSim>(FarmSimLayout{
        .first = "127.1.20.1", .kr5 = kKr5WithSets, .krx = 1, .options = {"--kr5-passwords", "tulex,second,third"}});
  }
  static void TearDownTestSuite() { farm_.reset(); }
  void SetUp() override { farm_->Reset(); }

  static std::string kr5(std::size_t i) { return farm_->Address(i); }

  void setList(const std::string& list) {
    const HttpResponse answer = HttpPostJson(app_.Url("/api/v1/setAuthList"), R"({"list":)" + list + "}");
    ASSERT_EQ(answer.body, kOK);
  }
  // The records of a WebSocket scan of 127.1.20.0/29, by address.
  std::map<std::string, json> scan() {
    const ScanReceived received =
        ScanSession(app_.Port(), "/ws/wsCIDR", R"({"host":"127.1.20.0/29","ipFirst":[]})");
    std::map<std::string, json> records;
    for (const json& message : received.messages) {
      for (const json& device : message["data"]["devices"]) records[device["ip"]] = device;
    }
    return records;
  }

  // The password of the last login a machine received.
  static std::string lastLoginPassword(const std::string& ip) {
    return json::parse(farm_->Machine(ip)["lastRequests"][kLogin]["body"].get<std::string>())["password"];
  }

  static std::vector<int> logins() {
    std::vector<int> counts;
    for (std::size_t i = 0; i < kKr5WithSets; ++i) counts.push_back(farm_->RequestCount(kr5(i), kLogin));
    return counts;
  }

  static inline std::unique_ptr<FarmSim> farm_;
  AppServer app_;
  const std::string secondAndThird_ = R"([{"username":"admin","password":"second"},{"username":"admin","password":"third"}])";
};

TEST_F(CredentialSetsTest, ScansFindEveryMachineWithTheListAndMarkTheFactoryPair) {
  // Today's pair alone: the kr5 machines on other passwords are not found.
  std::map<std::string, json> records = scan();
  EXPECT_EQ(records.size(), 3u);
  for (std::size_t i : {0u, 3u}) EXPECT_TRUE(records.contains(kr5(i))) << kr5(i);
  EXPECT_EQ(logins(), (std::vector<int>{1, 1, 1, 1, 1, 1}));

  setList(secondAndThird_);
  records = scan();
  ASSERT_EQ(records.size(), kKr5WithSets + 1);
  for (std::size_t i = 0; i < kKr5WithSets; ++i) {
    SCOPED_TRACE(kr5(i));
    EXPECT_EQ(records[kr5(i)]["type"], "kr5");
    EXPECT_TRUE(records[kr5(i)].contains("summary"));
    // Only the machines that took the factory pair carry the member.
    if (i % 3 == 0) {
      EXPECT_EQ(records[kr5(i)]["defaultPassword"], true);
    } else {
      EXPECT_FALSE(records[kr5(i)].contains("defaultPassword"));
    }
  }
  EXPECT_FALSE(records[farm_->Address(kKr5WithSets)].contains("defaultPassword")) << "krx";
  // Nothing remembered for the machines not found before: each pair once, in order.
  EXPECT_EQ(logins(), (std::vector<int>{2, 3, 4, 2, 3, 4}));

  // The pair each machine took is tried first.
  records = scan();
  EXPECT_EQ(records.size(), kKr5WithSets + 1);
  EXPECT_EQ(logins(), (std::vector<int>{3, 4, 5, 3, 4, 5}));

  // A machine that refuses its remembered pair is tried from today's pair on.
  farm_->SetState(kr5(2), {{"webPassword", "second"}});
  records = scan();
  EXPECT_EQ(records.size(), kKr5WithSets + 1);
  EXPECT_EQ(logins(), (std::vector<int>{4, 5, 8, 4, 5, 6}));
}

TEST_F(CredentialSetsTest, ALoginReplyThatIsNoRefusalEndsTheLogin) {
  setList(secondAndThird_);
  // An HTML page whatever the pair; a login of the right pair (today's) without a token.
  farm_->SetFaults(kr5(2), {{"html", true}});
  farm_->SetFaults(kr5(3), {{"loginNoToken", true}});
  const std::map<std::string, json> records = scan();
  EXPECT_FALSE(records.contains(kr5(2)));
  EXPECT_FALSE(records.contains(kr5(3)));
  EXPECT_EQ(farm_->RequestCount(kr5(2), kLogin), 1);
  EXPECT_EQ(farm_->RequestCount(kr5(3), kLogin), 1);
}

TEST_F(CredentialSetsTest, CommandsReachEveryMachineWithTheList) {
  setList(secondAndThird_);
  json ips = json::array();
  for (std::size_t i = 0; i < kKr5WithSets; ++i) ips.push_back(kr5(i));
  const ScanReceived reboot = ScanSession(app_.Port(), "/ws/wsReboot", json{{"ips", ips}}.dump());
  ASSERT_EQ(reboot.messages.size(), kKr5WithSets);
  for (const json& message : reboot.messages) EXPECT_EQ(message["code"], 200) << message;
  for (std::size_t i = 0; i < kKr5WithSets; ++i) EXPECT_EQ(farm_->Machine(kr5(i))["rebootCount"], 1) << kr5(i);

  // The LED switch: the request's own pair first, then the pair the reboot remembered.
  const json led = {{"ip", kr5(2)}, {"username", "admin"}, {"password", "tulex"}, {"status", "1"}};
  EXPECT_EQ(HttpPostJson(app_.Url("/api/v1/setRedLedStatus"), led.dump()).body, kOK);
  EXPECT_EQ(farm_->Machine(kr5(2))["led"], true);
  EXPECT_EQ(lastLoginPassword(kr5(2)), "third");
  EXPECT_EQ(farm_->RequestCount(kr5(2), kLogin), 3 + 2);

  // The pool change.
  const json pools = {{"ip", kr5(1)},       {"type", "kr5"},        {"username", "admin"},   {"password", "tulex"},
                      {"pool1url", "stratum+tcp://one:3333"},         {"pool1user", "acct"},   {"pool1pwd", ""},
                      {"pool2url", ""},     {"pool2user", ""},      {"pool2pwd", ""},        {"pool3url", ""},
                      {"pool3user", ""},    {"pool3pwd", ""},       {"ipSuffix", false}};
  EXPECT_EQ(HttpPostJson(app_.Url("/api/v1/changePools"), pools.dump()).body, kOK);
  EXPECT_EQ(farm_->Machine(kr5(1))["pools"][0]["url"], "stratum+tcp://one:3333");
}

TEST_F(CredentialSetsTest, OneShotScansKeepTheFactoryPair) {
  setList(secondAndThird_);
  const HttpResponse answer = HttpGet(app_.Url("/api/v1/CIDRScan?host=127.1.20.0/29"));
  const json records = json::parse(answer.body)["data"];
  std::vector<std::string> found;
  for (const json& record : records) found.push_back(record["ip"]);
  EXPECT_EQ(found, (std::vector<std::string>{kr5(0), kr5(3)}));
  EXPECT_EQ(logins(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace kestrium::test
