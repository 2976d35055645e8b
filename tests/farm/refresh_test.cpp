// SPDX-License-Identifier: Apache-2.0
// Re-reading known machines: the refresh session and the one-machine read, against farmsim
// machines, answering, offline and absent, compared with what a scan of the same machines makes.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"
#include "support/scan_session.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kestrium::test {
namespace {

using nlohmann::json;

// Drops the members that carry the clock of the reply, so two reads of an unchanged machine compare
// equal.
void dropWhen(json& value) {
  // Erasing by key does nothing when the key is absent, so objects holding some or none of the
  // three members pass through unharmed. The erase comes before the recursion below, which then
  // walks only the members that remain.
  if (value.is_object()) {
    for (const char* clock : {"When", "Last getwork", "Last Share Time"}) value.erase(clock);
  }
  // Structured means object or array, and iterating an object yields its values, so this reaches
  // clock members at any depth, such as those inside the cgminer replies of a record. Scalars and
  // null end the recursion.
  if (value.is_structured()) {
    for (json& member : value) dropWhen(member);
  }
}

// The records of a fast WebSocket scan of `cidr`, by address, without their times.
std::map<std::string, json> scanRecords(std::uint16_t port, const std::string& cidr) {
  const json request = {{"host", cidr}, {"fast", true}};
  const ScanReceived received = ScanSession(port, "/ws/wsCIDR", request.dump());
  std::map<std::string, json> records;
  for (const json& message : received.messages) {
    // Taken by value, because the received messages are const and dropWhen edits its argument in
    // place.
    for (json record : message["data"]["devices"]) {
      dropWhen(record);
      // The address is copied out before the record is moved into the map under it. A second
      // record for the same address would replace the first, so the map's size counts distinct
      // addresses.
      const std::string ip = record["ip"];
      records[ip] = std::move(record);
    }
  }
  return records;
}

// Parentheses turn the vector into a flat JSON array of strings; with braces the library may read
// the list as one element of an outer array.
json addresses(const std::vector<std::string>& list) { return json(list); }

// gtest builds a new fixture for each test, so each has its own server and captured output. The
// farms are locals of the test bodies and are gone before the server is destroyed.
class RefreshFarmTest : public ::testing::Test {
 protected:
  AppServer server_;
};

TEST_F(RefreshFarmTest, MixedListIsReadOnceInRequestOrderAsAScanReadsIt) {
  // kr5 at .10-.12, krx at .13-.14; .11 is offline; 127.1.6.x holds nobody.
  FarmSim farm({.first = "127.1.5.10", .kr5 = 3, .krx = 2});
  farm.SetFaults("127.1.5.11", {{"offline", true}});
  const std::vector<std::string> empty = AddressRange("127.1.6.", 0, 119);
  // .14 stands before .10 so that a reply sorted by address would differ from one in request
  // order.
  std::vector<std::string> request = {"127.1.5.14", "127.1.5.10"};
  request.insert(request.end(), empty.begin(), empty.end());
  // The request now has 2 + 120 + 4 = 126 entries. The second .10 is the only repeat, which leaves
  // 125 addresses.
  request.insert(request.end(), {"127.1.5.11", "127.1.5.10", "127.1.5.12", "127.1.5.13"});
  // 125 addresses once each: a group of 100, then one of 25.
  std::vector<std::string> firstOffline(empty.begin(), empty.begin() + 98);
  // The first group takes .14, .10 and 98 empty addresses. The second takes the other 22 empty
  // ones, then .11, .12 and .13, which makes 25.
  std::vector<std::string> secondOffline(empty.begin() + 98, empty.end());
  secondOffline.push_back("127.1.5.11");

  server_.Lines().Clear();
  const ScanReceived refresh =
      ScanSession(server_.Port(), "/ws/wsRefresh", json{{"ips", addresses(request)}}.dump());
  // Output and login count are taken before the comparison scan, which prints its own lines and
  // logs in to the same machine again.
  const std::string out = server_.Lines().OutText();
  const int logins = farm.RequestCount("127.1.5.10", "/api/v1/auth/login");
  // The /29 covers .8 to .15, so it takes in all five simulated machines.
  const std::map<std::string, json> scanned = scanRecords(server_.Port(), "127.1.5.8/29");

  EXPECT_EQ(refresh.end, WsEnd::kDropped);
  ASSERT_EQ(refresh.messages.size(), 2u);
  EXPECT_EQ(DeviceIps(refresh.messages[0]), (std::vector<std::string>{"127.1.5.14", "127.1.5.10"}));
  EXPECT_EQ(DeviceIps(refresh.messages[1]), (std::vector<std::string>{"127.1.5.12", "127.1.5.13"}));
  EXPECT_EQ(refresh.messages[0]["data"]["offline"], addresses(firstOffline));
  EXPECT_EQ(refresh.messages[1]["data"]["offline"], addresses(secondOffline));
  // 100 of 125 addresses is 80 percent after the first group.
  EXPECT_EQ(ProgressValues(refresh), (std::vector<int>{80, 100}));
  for (const json& message : refresh.messages) {
    EXPECT_EQ(message["code"], 200);
    EXPECT_EQ(message["message"], "OK");
    EXPECT_EQ(MemberNames(message["data"]), (std::set<std::string>{"devices", "offline", "progress"}));
    for (json record : message["data"]["devices"]) {
      dropWhen(record);
      const std::string ip = record["ip"];
      // Fatal on purpose: at() on the next line throws for an address the scan did not find.
      ASSERT_TRUE(scanned.contains(ip)) << ip;
      EXPECT_EQ(record, scanned.at(ip)) << ip;
    }
  }
  // Five machines less the offline .11. Without this count, a machine missed by both the scan and
  // the refresh would go unnoticed in the loop above.
  EXPECT_EQ(scanned.size(), 4u);

  // Every address read once: the repeated one too.
  std::vector<std::string> probed = ProbedAddresses(out);
  std::sort(probed.begin(), probed.end());
  std::vector<std::string> once = request;
  // std::unique drops only neighbouring equals, so the sort has to come first. The probed list is
  // sorted but not made unique, so an address read twice fails the comparison.
  std::sort(once.begin(), once.end());
  once.erase(std::unique(once.begin(), once.end()), once.end());
  EXPECT_EQ(probed, once);
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(LinesStartingWith(out, "total ip num"), std::vector<std::string>{"total ip num: 125"});
}

TEST_F(RefreshFarmTest, BadRequestsEndTheSessionWithoutAMessageOrARead) {
  FarmSim farm({.first = "127.1.5.10", .kr5 = 1});
  std::vector<std::string> tooMany = AddressRange("127.1.5.", 10, 10);
  for (int third = 0; third < 256; ++third) {
    const std::vector<std::string> block = AddressRange("127.1." + std::to_string(third) + ".", 0, 255);
    tooMany.insert(tooMany.end(), block.begin(), block.end());
  }
  const std::vector<std::string> cases = {
      "not json",
      R"(["127.1.5.10"])",
      R"({})",
      R"({"ips":[]})",
      R"({"ips":"127.1.5.10"})",
      R"({"ips":["127.1.5.10",10])",
      R"({"ips":["127.1.5.10",null]})",
      R"({"ips":["127.1.5.10","127.1.5"]})",
      R"({"ips":["127.1.5.10","127.1.5.010"]})",
      R"({"ips":["127.1.5.10","127.1.5.10:443"]})",
      json{{"ips", addresses(tooMany)}}.dump(),
  };
  for (const std::string& request : cases) {
    // Only the first 80 characters go into a failure message, since the oversized list would flood
    // it.
    SCOPED_TRACE(request.substr(0, 80));
    server_.Lines().Clear();
    const ScanReceived received = ScanSession(server_.Port(), "/ws/wsRefresh", request);
    const std::string out = server_.Lines().OutText();
    EXPECT_TRUE(received.messages.empty());
    EXPECT_EQ(received.end, WsEnd::kDropped);
    // The text has to match the program's output letter for letter, spelling included.
    EXPECT_NE(out.find("parase parameter failed: "), std::string::npos) << out;
    EXPECT_EQ(out.find("total ip num"), std::string::npos) << out;
  }
  // Asked once after the loop: the farm outlives all the cases, so an empty object shows that not
  // one of them reached the machine, although many name it.
  EXPECT_EQ(farm.Machine("127.1.5.10")["requests"], json::object());
}

TEST_F(RefreshFarmTest, OneMachineReadAsAScanReadsItOrAFailure) {
  // kr5 at .10 and .11 (offline), krx at .12.
  FarmSim farm({.first = "127.1.5.10", .kr5 = 2, .krx = 1});
  farm.SetFaults("127.1.5.11", {{"offline", true}});
  const std::map<std::string, json> scanned = scanRecords(server_.Port(), "127.1.5.8/29");
  // .11 is offline, which leaves .10 and .12. The lookups with at() below rely on both being
  // there.
  ASSERT_EQ(scanned.size(), 2u);
  for (const std::string ip : {"127.1.5.10", "127.1.5.12"}) {
    SCOPED_TRACE(ip);
    const HttpResponse reply = HttpGet(server_.Url("/api/v1/machine?ip=" + ip));
    ASSERT_EQ(reply.status, 200);
    json answer = json::parse(reply.body);
    EXPECT_EQ(answer["code"], 200);
    EXPECT_EQ(answer["message"], "OK");
    // The scanned records lost their clock members in scanRecords, so the reply must lose them too
    // before the two are compared.
    dropWhen(answer["data"]);
    EXPECT_EQ(answer["data"], scanned.at(ip));
  }

  struct Case {
    std::string query;
    std::string failure;
  };
  // .11 has a simulated machine that is offline and .200 has none, yet both read as unanswered.
  // The others fail as parameters: missing, empty, misnamed, a leading zero, "/32" once %2F is
  // decoded, and a host name.
  for (const Case& c : {Case{"ip=127.1.5.11", "no machine answered at 127.1.5.11"},
                        Case{"ip=127.1.5.200", "no machine answered at 127.1.5.200"},
                        Case{"", "wrong parameter"},
                        Case{"ip=", "wrong parameter"},
                        Case{"address=127.1.5.10", "wrong parameter"},
                        Case{"ip=127.1.5.010", "wrong parameter"},
                        Case{"ip=127.1.5.10%2F32", "wrong parameter"},
                        Case{"ip=localhost", "wrong parameter"}}) {
    SCOPED_TRACE(c.query);
    const HttpResponse reply = HttpGet(server_.Url("/api/v1/machine?" + c.query));
    // The failure travels in the body's code; the HTTP status stays 200.
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(json::parse(reply.body), (json{{"code", 500}, {"data", c.failure}, {"message", "ERROR"}}));
  }
}

}  // namespace
}  // namespace kestrium::test
