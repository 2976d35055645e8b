// SPDX-License-Identifier: Apache-2.0
// The one-shot HTTP scans against farmsim machines: what counts as found, what a record holds,
// and the answers to bad parameters.
#include "common/settings.h"
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/scan_session.h"
#include "support/http_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kestrium::test {
namespace {

using nlohmann::json;

// Each test gets a server of its own, so the password stored through setAuthInfo in one test does
// not reach the others.
class OneShotScanFarmTest : public ::testing::Test {
 protected:
  AppServer server_;
};

TEST_F(OneShotScanFarmTest, FactoryLoginFindsKr5MachinesOnly) {
  // kr5 at .10-.14, krx at .15.
  FarmSim farm({.first = "127.1.2.10", .kr5 = 5, .krx = 1});
  // The names follow the farm's layout: it numbers addresses upwards from .10, the kr5 machines
  // first and the krx after them.
  const std::string kr5 = "127.1.2.10", cgminerDown = "127.1.2.11", summaryFails = "127.1.2.12",
                    tempNotObject = "127.1.2.13", ownPassword = "127.1.2.14", krx = "127.1.2.15";
  farm.SetFaults(cgminerDown, {{"cgminerDown", true}});
  farm.SetFaults(summaryFails, {{"summaryFails", true}});
  farm.SetFaults(tempNotObject, {{"tempNotObject", true}});
  // The settings name this machine's password; the one-shot scan logs in with the factory pair.
  farm.SetState(ownPassword, {{"webPassword", "s3cret"}});
  // Has to succeed before the scan. Were the stored pair used for logins, ownPassword would be
  // found and the factory machines would not.
  ASSERT_EQ(HttpPostJson(server_.Url("/api/v1/setAuthInfo"), R"({"username":"admin","password":"s3cret"})").status,
            200);

  server_.Lines().Clear();
  // The /29 covers .8 to .15: two addresses without a machine, then the six simulated ones.
  const HttpResponse response = HttpGet(server_.Url("/api/v1/CIDRScan?host=127.1.2.8/29"));
  const std::string out = server_.Lines().OutText();

  ASSERT_EQ(response.status, 200);
  const json answer = json::parse(response.body);
  EXPECT_EQ(answer["code"], 200);
  EXPECT_EQ(answer["message"], "OK");
  const json& records = answer["data"];
  // .10 to .13 are found. .14 refuses the factory pair and .15 is a krx. The indexes below depend
  // on this count and on address order.
  ASSERT_EQ(records.size(), 4u) << answer;
  const json state = farm.Machine(kr5);

  EXPECT_EQ(records[0]["ip"], kr5);
  // Exactly these members. Unlike the page's records, there is no "type", "uptime" or
  // "defaultPassword", and the temperature sits inside tempAndSpeed.
  EXPECT_EQ(MemberNames(records[0]),
            (std::set<std::string>{"ip", "reading", "tempAndSpeed", "stats", "summary", "pools", "devdetails"}));
  EXPECT_EQ(records[0]["tempAndSpeed"]["temperature"], state["temperature"]);
  EXPECT_TRUE(records[0]["tempAndSpeed"].contains("fanSpeed"));
  EXPECT_EQ(records[0]["stats"]["STATS"][0]["Type"], state["minerType"]);
  EXPECT_EQ(records[0]["summary"]["SUMMARY"][0]["MHS 5s"], state["mhs5s"]);
  EXPECT_EQ(records[0]["pools"]["POOLS"][2]["URL"], state["pools"][2]["url"]);
  EXPECT_EQ(records[0]["devdetails"]["DEVDETAILS"][0]["Model"], state["model"]);

  EXPECT_EQ(records[1]["ip"], cgminerDown);
  // The web login alone makes a machine count as found; with cgminer down, the four members read
  // from it are left out rather than set to null.
  EXPECT_EQ(MemberNames(records[1]), (std::set<std::string>{"ip", "reading", "tempAndSpeed"}));
  EXPECT_EQ(records[2]["ip"], summaryFails);
  EXPECT_EQ(MemberNames(records[2]), (std::set<std::string>{"ip", "reading", "tempAndSpeed", "stats", "pools", "devdetails"}));
  // One attempt per command, and an empty reply does not end the reads.
  EXPECT_EQ(farm.RequestCount(summaryFails, "cgminer summary"), 1);
  EXPECT_EQ(farm.RequestCount(summaryFails, "cgminer devdetails"), 1);
  // Whatever the data is, it is kept whole; the machine still counts as found.
  EXPECT_EQ(records[3]["ip"], tempNotObject);
  EXPECT_TRUE(records[3]["tempAndSpeed"].is_string());
  EXPECT_EQ(MemberNames(records[3]),
            (std::set<std::string>{"ip", "reading", "tempAndSpeed", "stats", "summary", "pools", "devdetails"}));

  // A refused login and a krx both end the probe before any cgminer command. The krx is not asked
  // on its own stats page either.
  EXPECT_EQ(farm.RequestCount(ownPassword, "cgminer stats"), 0);
  EXPECT_EQ(farm.RequestCount(krx, "cgminer stats"), 0);
  EXPECT_EQ(farm.RequestCount(krx, "/index.php/app/stats"), 0);
  EXPECT_NE(out.find("total ip num: 8\nScan from 127.1.2.8 to 127.1.2.15, progress: 0%\n"), std::string::npos) << out;
  // No per-address lines, unlike the page's scans.
  EXPECT_FALSE(std::regex_search(out, std::regex(R"(127\.1\.2\.\d+  \d{4}-)"))) << out;
}

TEST_F(OneShotScanFarmTest, RangeWithoutMachinesAnswersNull) {
  server_.Lines().Clear();
  const HttpResponse response =
      HttpGet(server_.Url("/api/v1/rangeScan?ip1=%2B127&ip2=1&ip3=1&ip4=-0&ip5=1&ip6=199"));
  const std::string out = server_.Lines().OutText();

  // With nothing found, data is null and not an empty array, as the exact body shows.
  EXPECT_EQ(response.body, R"({"code":200,"data":null,"message":"OK"})");
  EXPECT_NE(out.find("127 1 1 0 1 199 \ntotal ip num: 200\n"
                     "Scan from 127.1.1.0 to 127.1.1.99, progress: 0%\n"
                     "Scan from 127.1.1.100 to 127.1.1.199, progress: 50%\n"),
            std::string::npos)
      << out;
}

TEST_F(OneShotScanFarmTest, BadParametersAreAnsweredWithoutAScan) {
  struct Case {
    std::string pathAndQuery;
    std::string body;  // exact; with "*" at the end: a prefix
  };
  // The five other fields are good, so in the cases built on this string ip1 alone causes the
  // refusal.
  const std::string valid = "ip2=1&ip3=1&ip4=0&ip5=1&ip6=3";
  const std::string wrong = R"({"code":500,"data":"wrong parameter","message":"ERROR"})";
  // The ip1 values cover letters, empty text, a fraction, two signs ("+-1" once decoded), a
  // leading space and a number too large for an integer. One case leaves out ip6 instead. The CIDR
  // cases are a missing host, one without a prefix length and a block that is too large.
  const std::vector<Case> cases = {
      {"/api/v1/rangeScan?ip1=abc&" + valid, wrong},
      {"/api/v1/rangeScan?ip1=127&ip2=1&ip3=1&ip4=0&ip5=1", wrong},
      {"/api/v1/rangeScan?ip1=&" + valid, wrong},
      {"/api/v1/rangeScan?ip1=1.5&" + valid, wrong},
      {"/api/v1/rangeScan?ip1=%2B-1&" + valid, wrong},
      {"/api/v1/rangeScan?ip1=%20127&" + valid, wrong},
      {"/api/v1/rangeScan?ip1=99999999999999999999&" + valid, wrong},
      {"/api/v1/CIDRScan", R"({"code":500,"data":"something error: invalid CIDR address: ","message":"ERROR"})"},
      {"/api/v1/CIDRScan?host=127.1.1.1",
       R"({"code":500,"data":"something error: invalid CIDR address: 127.1.1.1","message":"ERROR"})"},
      {"/api/v1/CIDRScan?host=10.0.0.0/8",
       R"({"code":500,"data":"something error: invalid CIDR address: 10.0.0.0/8 is too large to scan*)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pathAndQuery);
    server_.Lines().Clear();
    const HttpResponse response = HttpGet(server_.Url(c.pathAndQuery));
    const std::string out = server_.Lines().OutText();
    EXPECT_EQ(response.status, 200);
    // The star is a marker of this table and not part of the answer, so it is cut off before the
    // prefix is compared.
    if (c.body.ends_with('*')) {
      EXPECT_TRUE(response.body.starts_with(c.body.substr(0, c.body.size() - 1))) << response.body;
    } else {
      EXPECT_EQ(response.body, c.body);
    }
    // The total is printed once a scan has its address list, so its absence shows that the request
    // was refused before that.
    EXPECT_EQ(out.find("total ip num"), std::string::npos) << out;
  }
  // Out of range is no parse error: an empty scan.
  EXPECT_EQ(HttpGet(server_.Url("/api/v1/rangeScan?ip1=127&ip2=1&ip3=300&ip4=0&ip5=1&ip6=3")).body,
            R"({"code":200,"data":null,"message":"OK"})");
}

}  // namespace
}  // namespace kestrium::test
