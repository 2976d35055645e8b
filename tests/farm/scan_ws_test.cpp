// SPDX-License-Identifier: Apache-2.0
// The page's scan sessions against farmsim machines: records, priority part, progress, message
// types, refused and bad requests, and a client that vanishes mid-scan.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/scan_session.h"
#include "support/wait.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrium::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Nothing should reach the machines behind a stopped part; this long shows that it did not.
constexpr auto kQuietSpell = 1s;
// An upper limit for something that is expected to happen, unlike the quiet spell above, which
// waits for something that should not.
constexpr auto kProbeWait = 20s;

using Received = ScanReceived;

// A record holds exactly `members`, each carrying what the machine's state says.
void expectRecord(const json& record, const json& state, const std::set<std::string>& members) {
  // Names the machine in any failure below, since one test calls this for many records.
  SCOPED_TRACE("record of " + state["ip"].get<std::string>());
  std::set<std::string> names;
  for (const auto& [name, value] : record.items()) names.insert(name);
  // Comparing whole sets catches a member too many as well as one missing.
  EXPECT_EQ(names, members);
  EXPECT_EQ(record["ip"], state["ip"]);
  // The simulator calls it "family" where a record says "type".
  EXPECT_EQ(record["type"], state["family"]);
  EXPECT_EQ(record["temperature"], state["temperature"]);
  // The record is const, so looking up an absent key is not allowed. Members that only some
  // machines have are therefore read only when the caller expects them.
  if (members.contains("uptime")) {
    EXPECT_EQ(record["uptime"], state["uptime"]);
  }
  if (members.contains("stats")) {
    EXPECT_EQ(record["stats"]["STATUS"][0]["STATUS"], "S");
    EXPECT_EQ(record["stats"]["STATS"][0]["Type"], state["minerType"]);
  }
  if (members.contains("summary")) {
    EXPECT_EQ(record["summary"]["SUMMARY"][0]["MHS 5s"], state["mhs5s"]);
    EXPECT_EQ(record["summary"]["SUMMARY"][0]["MHS 5m"], state["mhs5m"]);
  }
  if (members.contains("pools")) {
    // Reads three pools, so both the record and the simulated state must list at least that many.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(record["pools"]["POOLS"][i]["URL"], state["pools"][i]["url"]);
    }
  }
  if (members.contains("devdetails")) {
    EXPECT_EQ(record["devdetails"]["DEVDETAILS"][0]["Model"], state["model"]);
  }
  if (members.contains("defaultPassword")) {
    EXPECT_EQ(record["defaultPassword"], true);
  }
}

// kr5 machines here keep the factory pair, which the program starts with.
const std::set<std::string> kWhole = {"ip", "reading", "type", "temperature", "uptime",
                                      "stats", "summary", "pools", "devdetails", "defaultPassword"};
// The krx set is the kr5 one without "uptime" and "defaultPassword".
const std::set<std::string> kKrxWhole = {"ip", "reading", "type", "temperature",
                                         "stats", "summary", "pools", "devdetails"};

// A new server for each test, so the program still has its factory login pair when a scan starts.
class WsScanFarmTest : public ::testing::Test {
 protected:
  AppServer server_;
};

TEST_F(WsScanFarmTest, MixedBlockRecordsPriorityAndProgress) {
  // kr5 at .10-.17, krx at .18-.21.
  FarmSim farm({.first = "127.1.1.10", .kr5 = 8, .krx = 4});
  // One machine for each way a probe can go. The names are bound to addresses by the farm's
  // layout: eight kr5 from .10, then four krx from .18.
  const std::string kr5 = "127.1.1.10", cpuMemFails = "127.1.1.11", noValues = "127.1.1.12",
                    summaryFails = "127.1.1.13", kr5CgminerDown = "127.1.1.14", wrongPassword = "127.1.1.15",
                    tempNotObject = "127.1.1.16", silent = "127.1.1.17", krx = "127.1.1.18",
                    krxNoTemp = "127.1.1.19", krxHtml = "127.1.1.20", krxCgminerDown = "127.1.1.21";
  // Beyond 2^53 an integer survives only if nothing turns it into a double on the way.
  constexpr std::int64_t kLongUptime = 9007199254740993;
  farm.SetState(kr5, {{"temperature", 65.5}, {"uptime", kLongUptime}, {"mhs5s", 123456789012345.0}});
  farm.SetFaults(cpuMemFails, {{"cpuMemFails", true}});
  // Null values are not failures: the record keeps both members and carries the nulls, as checked
  // further down.
  farm.SetState(noValues, {{"temperature", nullptr}, {"uptime", nullptr}});
  farm.SetFaults(summaryFails, {{"summaryFails", true}});
  farm.SetFaults(kr5CgminerDown, {{"cgminerDown", true}});
  // The program knows the factory pair only, so this login fails and the machine must be missing
  // from the results.
  farm.SetState(wrongPassword, {{"webPassword", "not-the-setting"}});
  farm.SetFaults(tempNotObject, {{"tempNotObject", true}});
  farm.SetFaults(silent, {{"silent", true}});
  farm.SetState(krxNoTemp, {{"temperature", nullptr}});
  farm.SetFaults(krxHtml, {{"html", true}});
  farm.SetFaults(krxCgminerDown, {{"cgminerDown", true}});

  // Ten addresses of the block named once (in another order), one named twice, one outside.
  json ipFirst = {"127.1.1.206", krx, silent, kr5, cpuMemFails, cpuMemFails, "10.0.0.1"};
  for (const std::string& ip : AddressRange("127.1.1.", 200, 205)) ipFirst.push_back(ip);
  const json request = {{"host", "127.1.1.0/24"}, {"ipFirst", ipFirst}};

  server_.Lines().Clear();
  const Received received = ScanSession(server_.Port(), "/ws/wsCIDR", request.dump());
  const std::string out = server_.Lines().OutText();

  EXPECT_EQ(received.end, WsEnd::kDropped);
  ASSERT_EQ(received.messages.size(), 4u);
  // Progress is rounded down over 256 addresses: 10 give 3, 110 give 42, 210 give 82 and 256 give
  // 100.
  EXPECT_EQ(ProgressValues(received), (std::vector<int>{3, 42, 82, 100}));
  for (const json& message : received.messages) {
    EXPECT_EQ(message["code"], 200);
    EXPECT_EQ(message["message"], "OK");
  }
  EXPECT_EQ(received.types, std::vector<http::MessageType>(4, http::MessageType::kText));
  // Within a group the records come in address order, although the request named the krx before
  // the kr5. The silent machine was probed in this group as well, but it yields no record.
  EXPECT_EQ(DeviceIps(received.messages[0]), (std::vector<std::string>{kr5, krx}));
  // .15, .16 and .20 are missing: the wrong password, the temperature reply that is no object and
  // the HTML answer each keep a machine from counting as found. A failing cgminer does not, so .14
  // and .21 are here.
  EXPECT_EQ(DeviceIps(received.messages[1]),
            (std::vector<std::string>{cpuMemFails, noValues, summaryFails, kr5CgminerDown, krxNoTemp, krxCgminerDown}));
  // An empty group is still sent, with an empty array, so the page sees the progress move.
  EXPECT_EQ(received.messages[2]["data"]["devices"], json::array());
  EXPECT_EQ(received.messages[3]["data"]["devices"], json::array());

  std::map<std::string, json> records;
  for (const json& message : received.messages) {
    // Keyed by address, so the checks below do not depend on which message a record came in.
    for (const json& device : message["data"]["devices"]) records[device["ip"]] = device;
  }
  expectRecord(records[kr5], farm.Machine(kr5), kWhole);
  // The type is checked first because get would also convert a double, which could hide that the
  // integer had been turned into one.
  EXPECT_TRUE(records[kr5]["uptime"].is_number_integer());
  EXPECT_EQ(records[kr5]["uptime"].get<std::int64_t>(), kLongUptime);
  // The same uptime arrives a second way, through the cgminer stats, and must keep its last digit
  // there too.
  EXPECT_EQ(records[kr5]["stats"]["STATS"][1]["Elapsed"].get<std::int64_t>(), kLongUptime);
  EXPECT_EQ(records[kr5]["temperature"], 65.5);
  expectRecord(records[cpuMemFails], farm.Machine(cpuMemFails),
               {"ip", "reading", "type", "temperature", "stats", "summary", "pools", "devdetails", "defaultPassword"});
  // All members are expected here although two values are null.
  expectRecord(records[noValues], farm.Machine(noValues), kWhole);
  EXPECT_TRUE(records[noValues]["temperature"].is_null());
  EXPECT_TRUE(records[noValues]["uptime"].is_null());
  expectRecord(records[summaryFails], farm.Machine(summaryFails),
               {"ip", "reading", "type", "temperature", "uptime", "stats", "pools", "devdetails", "defaultPassword"});
  expectRecord(records[kr5CgminerDown], farm.Machine(kr5CgminerDown),
               {"ip", "reading", "type", "temperature", "uptime", "defaultPassword"});
  expectRecord(records[krx], farm.Machine(krx), kKrxWhole);
  expectRecord(records[krxNoTemp], farm.Machine(krxNoTemp), kKrxWhole);
  EXPECT_TRUE(records[krxNoTemp]["temperature"].is_null());
  expectRecord(records[krxCgminerDown], farm.Machine(krxCgminerDown), {"ip", "reading", "type", "temperature"});
  // The cgminer API alone finds nothing: these answer on 4028 but were never asked.
  for (const std::string& ip : {wrongPassword, tempNotObject, krxHtml}) {
    EXPECT_EQ(farm.RequestCount(ip, "cgminer stats"), 0) << ip;
  }
  // An empty reply is not asked for again, and the next commands still run.
  EXPECT_EQ(farm.RequestCount(summaryFails, "cgminer summary"), 1);
  EXPECT_EQ(farm.RequestCount(summaryFails, "cgminer pools"), 1);

  EXPECT_EQ(LinesStartingWith(out, "total ip num"), (std::vector<std::string>{"total ip num: 256"}));
  // The rest skips the ten priority addresses. From .0 to .102 there are 103 addresses less .10,
  // .17 and .18, which is 100; from .103 to .209 there are 107 less .200 to .206, again 100; the
  // last 46 follow.
  EXPECT_EQ(LinesStartingWith(out, "Scan from"),
            (std::vector<std::string>{"Scan from 127.1.1.10 to 127.1.1.206, scan num 10",
                                      "Scan from 127.1.1.0 to 127.1.1.102, scan num 100",
                                      "Scan from 127.1.1.103 to 127.1.1.209, scan num 100",
                                      "Scan from 127.1.1.210 to 127.1.1.255, scan num 46"}));
  // Every address once: the one named twice only with the rest.
  std::vector<std::string> probed = ProbedAddresses(out);
  // Only the set and the number of probes matter, not their order, so both lists are sorted. A
  // double probe would make the first list longer than the block.
  std::sort(probed.begin(), probed.end());
  std::vector<std::string> block = AddressRange("127.1.1.", 0, 255);
  std::sort(block.begin(), block.end());
  EXPECT_EQ(probed, block);
}

TEST_F(WsScanFarmTest, RangeWithoutMachinesSendsAMessagePerGroup) {
  // The far end first: the same range, scanned upwards.
  const json request = {{"ip1", 127}, {"ip2", 1}, {"ip3", 2}, {"ip4", 149}, {"ip5", 2}, {"ip6", 0},
                        {"ipFirst", json::array()}};
  server_.Lines().Clear();
  const Received received = ScanSession(server_.Port(), "/ws/wsRangeScan", request.dump());
  const std::string out = server_.Lines().OutText();

  ASSERT_EQ(received.messages.size(), 2u);
  // 100 of 150 addresses is 66.6 percent, rounded down to 66. The exact text also fixes that
  // devices is an empty array here, where the one-shot scan answers null.
  EXPECT_EQ(received.messages[0].dump(), R"({"code":200,"data":{"devices":[],"progress":66},"message":"OK"})");
  EXPECT_EQ(received.messages[1].dump(), R"({"code":200,"data":{"devices":[],"progress":100},"message":"OK"})");
  EXPECT_EQ(received.end, WsEnd::kDropped);
  // The range is printed with its ends already swapped: 0 comes first, then 149.
  EXPECT_NE(out.find("127 1 2 0 2 149 \ntotal ip num: 150\n"), std::string::npos) << out;
  EXPECT_EQ(LinesStartingWith(out, "Scan from"),
            (std::vector<std::string>{"Scan from 127.1.2.0 to 127.1.2.99, scan num 100",
                                      "Scan from 127.1.2.100 to 127.1.2.149, scan num 50"}));
}

TEST_F(WsScanFarmTest, BinaryRequestIsAnsweredInBinary) {
  FarmSim farm({.first = "127.1.2.1", .krx = 1});
  // A null ipFirst is accepted and means no priority part. The four addresses of the /30 therefore
  // make one group, and one message at 100 percent.
  const Received received = ScanSession(server_.Port(), "/ws/wsCIDR", R"({"host":"127.1.2.0/30","ipFirst":null})",
                                        http::MessageType::kBinary);
  ASSERT_EQ(received.messages.size(), 1u);
  EXPECT_EQ(received.types[0], http::MessageType::kBinary);
  EXPECT_EQ(DeviceIps(received.messages[0]), (std::vector<std::string>{"127.1.2.1"}));
  EXPECT_EQ(received.messages[0]["data"]["progress"], 100);
}

TEST_F(WsScanFarmTest, BadRequestsEndTheSessionWithoutAMessage) {
  struct Case {
    std::string path;
    std::string request;
    std::string printed;  // what stdout shows; "" for nothing of the session
  };
  // The cases end at different depths. Bad JSON, a wrong type or a wrong shape fails in parsing;
  // ip1 = 300 parses but gives a range of no addresses; a host without a valid prefix length ends
  // the session with none of the usual lines. Note that "127" as a string is refused here, though
  // the one-shot route reads its numbers from text.
  const std::vector<Case> cases = {
      {"/ws/wsCIDR", "not json", "parase parameter failed: "},
      {"/ws/wsRangeScan", R"({"ip1":"127","ip2":1,"ip3":1,"ip4":0,"ip5":1,"ip6":9})", "parase parameter failed: "},
      {"/ws/wsCIDR", R"(["127.1.2.0/30"])", "parase parameter failed: "},
      {"/ws/wsRangeScan", R"({"ip1":300,"ip2":1,"ip3":1,"ip4":0,"ip5":1,"ip6":9})", "total ip num: 0\n"},
      {"/ws/wsCIDR", R"({"host":"127.1.2.1"})", ""},
      {"/ws/wsCIDR", R"({"host":"127.1.2.0/33"})", ""},
      // Refused before a single address is listed or probed.
      {"/ws/wsCIDR", R"({"host":"10.0.0.0/8"})", "10.0.0.0/8 is too large to scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.request);
    server_.Lines().Clear();
    const Received received = ScanSession(server_.Port(), c.path, c.request);
    const std::string out = server_.Lines().OutText();
    EXPECT_TRUE(received.messages.empty());
    EXPECT_EQ(received.end, WsEnd::kDropped);
    // This line is printed at the start of a group, so its absence shows that no probing began.
    EXPECT_EQ(out.find("Scan from"), std::string::npos) << out;
    // An empty text would be found in any output, so these cases are checked by the absence of the
    // three known lines instead.
    if (c.printed.empty()) {
      EXPECT_EQ(out.find("parase parameter failed"), std::string::npos) << out;
      EXPECT_EQ(out.find("total ip num"), std::string::npos) << out;
      EXPECT_EQ(out.find("too large"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
  }
}

TEST_F(WsScanFarmTest, ForeignOriginIsRefused) {
  WsClient foreign;
  // Refused in the handshake itself with 403, before a session exists.
  EXPECT_EQ(foreign.Connect(server_.Port(), "/ws/wsCIDR", {{"Origin", "http://evil.example"}}), 403);
  WsClient page;
  // The origin of the server's own page, with host and port matching. The small scan after it
  // shows that the accepted session really works.
  ASSERT_EQ(page.Connect(server_.Port(), "/ws/wsCIDR",
                         {{"Origin", "http://127.0.0.1:" + std::to_string(server_.Port())}}),
            101);
  ASSERT_TRUE(page.Send(http::MessageType::kText, R"({"host":"127.1.2.0/31"})"));
  EXPECT_TRUE(page.Read().ok);
}

TEST_F(WsScanFarmTest, ClientVanishingMidScanEndsEachPartAtItsFailedSend) {
  // The range 127.1.1.0 - 127.1.2.255 with the priority part laid out so that:
  //   P1 = 127.1.1.0-99           P2 = 127.1.1.100-198 + .2.42 (slow)   P3 = .2.43
  //   R1 = 127.1.1.199-.2.41 + .2.44                                    R2 = .2.45 ...
  FarmSim farm({.first = "127.1.2.42", .kr5 = 4});
  // Each name tells the group its machine falls into, so the request counts of the four machines
  // show which groups ran.
  const std::string inP2 = "127.1.2.42", inP3 = "127.1.2.43", inR1 = "127.1.2.44", inR2 = "127.1.2.45";
  // The delay keeps P2 in progress while the client leaves, so the send after P2 is the one that
  // fails.
  farm.SetFaults(inP2, {{"slowMs", 200}});
  // 199 addresses, and the two pushed below make 201: two full priority groups and a third holding
  // a single address.
  json ipFirst = AddressRange("127.1.1.", 0, 198);
  ipFirst.push_back(inP2);
  ipFirst.push_back(inP3);
  const json request = {{"ip1", 127}, {"ip2", 1}, {"ip3", 1}, {"ip4", 0}, {"ip5", 2}, {"ip6", 255},
                        {"ipFirst", ipFirst}};

  server_.Lines().Clear();
  WsClient vanishing;
  const bool opened = vanishing.Connect(server_.Port(), "/ws/wsRangeScan") == 101 &&
                      vanishing.Send(http::MessageType::kText, request.dump());
  // One message is read so that P1 is known to be delivered before the connection is cut.
  const WsReceived first = vanishing.Read();
  vanishing.Abort();
  // A devdetails request at .2.44 shows that the rest part got as far as R1, after the priority
  // part had stopped. Only then does the quiet spell for R2 begin; waiting earlier would prove
  // nothing.
  const bool restProbed = WaitUntil([&] { return farm.RequestCount(inR1, "cgminer devdetails") > 0; }, kProbeWait);
  const bool rest2Probed = WaitUntil([&] { return farm.Machine(inR2)["requests"].size() > 0; }, kQuietSpell);
  // Collected, like the R2 result above, before the next scan, which covers .44 to .47 and so
  // reaches the R2 machine itself.
  const json inP3Requests = farm.Machine(inP3)["requests"];
  const Received next = ScanSession(server_.Port(), "/ws/wsCIDR", R"({"host":"127.1.2.44/30"})");
  const std::string out = server_.Lines().OutText();

  // The fatal checks wait until everything has been gathered, so the steps above run in the same
  // order whatever their outcome.
  ASSERT_TRUE(opened);
  ASSERT_TRUE(first.ok);
  // P1 is 100 of 512 addresses: 19.5 percent, rounded down.
  EXPECT_EQ(json::parse(first.data)["data"]["progress"], 19);
  // The group in progress was probed in full, though nobody was left to read it.
  EXPECT_EQ(farm.RequestCount(inP2, "cgminer devdetails"), 1);
  std::vector<std::string> probed = ProbedAddresses(out);
  for (const std::string& ip : AddressRange("127.1.1.", 100, 198)) {
    EXPECT_EQ(std::count(probed.begin(), probed.end(), ip), 1) << ip;
  }
  // P3 comes after the failed send of P2, so its one machine must not have been contacted at all.
  EXPECT_TRUE(inP3Requests.empty()) << inP3Requests;
  // The two parts stop separately: the rest still starts after the priority part has ended, probes
  // R1, fails to send it and ends before R2.
  EXPECT_TRUE(restProbed);
  EXPECT_FALSE(rest2Probed);
  // P1, P2 and R1 are from the abandoned session, and the last line is from the new scan. Lines
  // for P3 or R2 would mean that a part had run on past its failed send.
  EXPECT_EQ(LinesStartingWith(out, "Scan from"),
            (std::vector<std::string>{"Scan from 127.1.1.0 to 127.1.1.99, scan num 100",
                                      "Scan from 127.1.1.100 to 127.1.2.42, scan num 100",
                                      "Scan from 127.1.1.199 to 127.1.2.44, scan num 100",
                                      "Scan from 127.1.2.44 to 127.1.2.47, scan num 4"}));
  // The server goes on serving scans.
  ASSERT_EQ(next.messages.size(), 1u);
  // The /30 covers .44 to .47, and the farm of four machines ends at .45.
  EXPECT_EQ(DeviceIps(next.messages[0]), (std::vector<std::string>{inR1, inR2}));
  EXPECT_EQ(next.end, WsEnd::kDropped);
}

}  // namespace
}  // namespace kestrium::test
