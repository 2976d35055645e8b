// SPDX-License-Identifier: Apache-2.0
// POST /api/v1/changePools against simulated machines of both families: the pools the machine
// ends up with, the worker-name suffix, and the failure answers; GET /api/v1/pools reading them
// back over the cgminer API.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrium::test {
namespace {

using nlohmann::json;

// Sends pool changes through the running program's API and compares the answer with the pool list
// the machine then holds, so an OK without effect does not pass unnoticed. One farm with a kr5 and
// a krx machine serves the suite and is reset before each test; the program is started anew each
// time. Two tests read the pools back through the API, one after a change and one with the machine
// or address at fault. Failure texts are compared whole, prefix included.
constexpr std::string_view kOK = R"({"code":200,"data":null,"message":"OK"})";

class PoolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    farm_ = std::make_unique<FarmSim>(FarmSimLayout{.first = "127.1.5.1", .kr5 = 1, .krx = 1});
  }
  static void TearDownTestSuite() { farm_.reset(); }
  void SetUp() override { farm_->Reset(); }

  static std::string kr5() { return farm_->Address(0); }
  static std::string krx() { return farm_->Address(1); }

  // A request for `ip` whose own credentials are not the kr5 machine's: its login takes the
  // credential settings.
  static json request(const std::string& ip, const std::string& type, bool ipSuffix) {
    // The password "admin" does open the krx machine, so one request serves both families. The
    // quote in the second user tests escaping, and the empty third pool shows what happens to
    // unused entries.
    return {{"ip", ip},
            {"type", type},
            {"username", "someone"},
            {"password", "admin"},
            {"pool1url", "stratum+tcp://one:3333"},
            {"pool1user", "acct.rig"},
            {"pool1pwd", ""},
            {"pool2url", "stratum+tcp://two:3333"},
            {"pool2user", "w\"2"},
            {"pool2pwd", "x"},
            {"pool3url", ""},
            {"pool3user", ""},
            {"pool3pwd", ""},
            {"ipSuffix", ipSuffix}};
  }

  HttpResponse changePools(const json& body) { return HttpPostJson(app_.Url("/api/v1/changePools"), body.dump()); }
  // The query is passed with its question mark, so an empty text asks without any parameter.
  json readPools(const std::string& query) { return json::parse(HttpGet(app_.Url("/api/v1/pools" + query)).body); }

  static inline std::unique_ptr<FarmSim> farm_;
  AppServer app_;
};

TEST_F(PoolsTest, BothFamiliesGetThePoolsWithAndWithoutTheSuffix) {
  struct Case {
    std::string ip;
    std::string type;
    bool ipSuffix;
    std::string suffix;
  };
  const std::vector<Case> cases = {
      {kr5(), "kr5", false, ""}, {kr5(), "kr5", true, ".5x1"}, {krx(), "krx", false, ""}, {krx(), "krx", true, ".5x2"}};
  for (const auto& c : cases) {
    // Each machine appears in two cases; without the reset the second could pass or fail on pools
    // left by the first.
    farm_->ResetMachine(c.ip);
    const HttpResponse answer = changePools(request(c.ip, c.type, c.ipSuffix));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, kOK) << c.type << " " << c.ipSuffix;
    // The suffix goes on all three users, even an empty one: with .5x1 the third pool has no URL
    // but the user ".5x1".
    const json expected = json::array({
        {{"url", "stratum+tcp://one:3333"}, {"user", "acct.rig" + c.suffix}, {"pwd", ""}},
        {{"url", "stratum+tcp://two:3333"}, {"user", "w\"2" + c.suffix}, {"pwd", "x"}},
        {{"url", ""}, {"user", c.suffix}, {"pwd", ""}},
    });
    EXPECT_EQ(farm_->Machine(c.ip)["pools"], expected) << c.type << " " << c.ipSuffix;
  }
  // The krx cases do not touch this machine, so its last request is still that of the second case,
  // with the suffix.
  EXPECT_EQ(farm_->Machine(kr5())["lastRequests"]["/api/v1/cgminer/changePool"]["body"],
            R"({ "pool1url": "stratum+tcp://one:3333", "pool1user": "acct.rig.5x1", "pool1pwd": "", )"
            R"("pool2url": "stratum+tcp://two:3333", "pool2user": "w\"2.5x1", "pool2pwd": "x", )"
            R"("pool3url": "", "pool3user": ".5x1", "pool3pwd": "" })");
  // The request carried someone/admin, yet the last login the machine saw used the pair from the
  // settings.
  EXPECT_EQ(farm_->Machine(kr5())["lastRequests"]["/api/v1/auth/login"]["body"],
            R"({ "username": "admin", "password": "tulex" })");
}

TEST_F(PoolsTest, FailuresNameTheirCause) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    json body;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"krx password wrong", [] {}, [] { auto r = request(krx(), "krx", false); r["password"] = "nope"; return r; }(),
       "Change pools failed: auth failed"},
      {"kr5 login refused", [] { farm_->SetState(kr5(), {{"webPassword", "changed"}}); },
       request(kr5(), "kr5", false), "Change pools failed: username or password error"},
      {"kr5 command refused", [] { farm_->SetFaults(kr5(), {{"commandFails", true}}); },
       request(kr5(), "kr5", false), "Change pools failed: command failed"},
      {"family in capitals", [] {}, request(kr5(), "KR5", false), "Change pools failed: unKnow type"},
  };
  for (const auto& c : cases) {
    farm_->Reset();
    c.arrange();
    // Read after arrange and before the request, so a difference can only come from the request
    // itself.
    const json poolsBefore = farm_->Machine(c.body["ip"].get<std::string>())["pools"];
    const HttpResponse answer = changePools(c.body);
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(json::parse(answer.body), ApiFailure(c.text)) << c.name;
    EXPECT_EQ(farm_->Machine(c.body["ip"].get<std::string>())["pools"], poolsBefore) << c.name;
  }
  // Looks at the last case, the only one since the latest reset, so "KR5" must stay last in the
  // table. The family name is matched with its case.
  EXPECT_TRUE(farm_->Machine(kr5())["requests"].empty()) << "an unknown family contacts no machine";
}

TEST_F(PoolsTest, SuffixOnAShortAddressAnswers500WithAnEmptyBody) {
  // The address has three parts where the suffix needs the last two of four. Even the type "other"
  // ends this way and not with "unKnow type", so the suffix is worked out before the family is
  // looked at.
  for (const std::string type : {"kr5", "krx", "other"}) {
    // Cleared for each type, so the printed line looked for below belongs to this request.
    app_.Lines().Clear();
    const HttpResponse answer = changePools(request("127.1.5", type, true));
    const std::string printed = app_.Lines().OutText();
    EXPECT_EQ(answer.status, 500) << type;
    EXPECT_EQ(answer.body, "") << type;
    EXPECT_NE(printed.find("true\n"), std::string::npos) << printed;
  }
}

TEST_F(PoolsTest, BodiesThatDoNotDecodeAnswer400) {
  // Wrong member types are refused, not converted: "true" as a text is no boolean, and 5 is no
  // address text.
  for (const std::string& body : {std::string("not json"), std::string(""), std::string(R"({"ipSuffix":"true"})"),
                                 std::string(R"({"ip":5})"), std::string("[1]")}) {
    const HttpResponse answer = HttpPostJson(app_.Url("/api/v1/changePools"), body);
    // The HTTP status is 400 while the code inside the body is 500; callers see both.
    EXPECT_EQ(answer.status, 400) << body;
    const json parsed = json::parse(answer.body);
    EXPECT_EQ(parsed["code"], 500) << body;
    EXPECT_EQ(parsed["message"], "ERROR") << body;
    EXPECT_TRUE(parsed["data"].get<std::string>().starts_with("get parameter error:")) << body;
  }
}

TEST_F(PoolsTest, ReadBackGivesTheFirstThreePoolsAsTheMinerWorksWithThem) {
  // Kept from before any change, to compare with what the krx machine reports at the end.
  const json before = farm_->Machine(krx())["pools"];
  ASSERT_EQ(changePools(request(kr5(), "kr5", true)).body, kOK);
  // The answer gives URL and user but no password, and lists the third pool although its URL is
  // empty.
  EXPECT_EQ(readPools("?ip=" + kr5()), json({{"code", 200},
                                             {"message", "OK"},
                                             {"data",
                                              {{{"url", "stratum+tcp://one:3333"}, {"user", "acct.rig.5x1"}},
                                               {{"url", "stratum+tcp://two:3333"}, {"user", "w\"2.5x1"}},
                                               {{"url", ""}, {"user", ".5x1"}}}}}));
  // A machine that kept its pools reads back as it was.
  farm_->SetFaults(krx(), {{"poolChangeIgnored", true}});
  // The change is answered with OK although the machine ignores it; only reading back shows that
  // the old pools stayed.
  ASSERT_EQ(changePools(request(krx(), "krx", false)).body, kOK);
  json kept = json::array();
  for (const json& pool : before) kept.push_back({{"url", pool["url"]}, {"user", pool["user"]}});
  EXPECT_EQ(readPools("?ip=" + krx())["data"], kept);
}

TEST_F(PoolsTest, ReadBackFailuresNameTheirCauseAfterOneAttempt) {
  struct Case {
    std::string name;
    json faults;
    std::string query;
    std::string text;
    int asked;  // "pools" commands the kr5 machine received
  };
  const std::vector<Case> cases = {
      {"cgminer down", {{"cgminerDown", true}}, "?ip=" + kr5(),
       "Read pools failed: dial tcp " + kr5() + ":4028: Connection refused", 0},
      {"reply not one object", {{"cgminerArray", true}}, "?ip=" + kr5(),
       "Read pools failed: json: reply is not a JSON object", 1},
      {"no machine at the address", json::object(), "?ip=127.1.5.9",
       "Read pools failed: dial tcp 127.1.5.9:4028: Connection refused", 0},
      {"address and port", json::object(), "?ip=" + kr5() + ":4028",
       "Read pools failed: dial tcp " + kr5() + ":4028:4028: not an address and port", 0},
      {"a host name", json::object(), "?ip=localhost",
       "Read pools failed: dial tcp localhost:4028: not an address and port", 0},
      {"no ip", json::object(), "", "Read pools failed: dial tcp :4028: not an address and port", 0},
  };
  for (const auto& c : cases) {
    farm_->Reset();
    // The faults go to the kr5 machine even when the query names another address; those cases set
    // none.
    farm_->SetFaults(kr5(), c.faults);
    EXPECT_EQ(readPools(c.query), ApiFailure(c.text)) << c.name;
    // A count of 1 for the array reply shows that a bad reply is not asked for again. The other
    // cases fail before a command is received: nothing listens, or the text before ":4028" is no
    // plain address, as with a port already in it.
    EXPECT_EQ(farm_->RequestCount(kr5(), "cgminer pools"), c.asked) << c.name;
  }
}

}  // namespace
}  // namespace kestrium::test
