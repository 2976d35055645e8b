// SPDX-License-Identifier: Apache-2.0
// A farm whose machines each speak one dialect of the cgminer API, read the three ways the program
// reads machines: the page's WebSocket scan, the one-shot scan and the live read of one machine.
// Every dialect gives the record an operator expects, and no command is asked twice.
#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/http_client.h"
#include "support/scan_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrium::test {
namespace {

using nlohmann::json;

const std::vector<std::string> kDialects = {
    "clean",      "missingCommas", "bareNan",  "escapedQuote", "rawNewline", "trailingBytes",
    "emptyReply", "closeNoNul",    "lineReply", "lineRequest", "ghsOnly",    "textStats",
    "textSummary", "window20s",    "thsUnits", "devs"};
// The same words serve as member names in a record and, after "cgminer ", as keys of the
// simulator's request counters.
const std::vector<std::string> kCommands = {"stats", "summary", "pools", "devdetails"};

// A rate written as text with two decimals of GH/s: what it says in MH/s.
std::string ghsText(const json& megahashes) {
  char text[64] = {};
  // For example, 12345678 MH/s is 12345.678 GH/s and becomes "12345.68".
  std::snprintf(text, sizeof text, "%.2f", megahashes.get<double>() / 1000);
  return text;
}

// The cgminer members of a record carry what the machine's state says, in the dialect's words,
// and its reading the same rates, name and pools whatever the words.
void expectCgminerMembers(const json& record, const json& state, const std::string& dialect) {
  // The checks below run for many machines in three kinds of read, so the trace names the dialect
  // in each failure.
  SCOPED_TRACE(dialect);
  std::set<std::string> expected(kCommands.begin(), kCommands.end());
  if (dialect == "emptyReply") expected.erase("summary");  // the machine sent none
  std::set<std::string> present;
  for (const std::string& command : kCommands) {
    // Only the four command members are collected, so others such as "reading" or "cgminerErrors"
    // do not disturb the comparison.
    if (record.contains(command)) present.insert(command);
  }
  // This has to stop the function on a mismatch: record is const, and indexing a const json object
  // with a missing key is undefined. ASSERT returns from this helper only, so the calling test
  // goes on to the next machine.
  ASSERT_EQ(present, expected);
  EXPECT_EQ(record["stats"]["STATS"][0]["Type"], state["minerType"]);
  const json& chain = record["stats"]["STATS"][1];
  // The value keeps the type the machine sent: a string here, a number in the other dialects.
  if (dialect == "textStats") {
    EXPECT_EQ(chain["GHS 5s"], ghsText(state["mhs5s"]));
  } else {
    EXPECT_EQ(chain["GHS 5s"], state["mhs5s"].get<double>() / 1000);
  }
  // The machine's own key survives inside the reply, but the record still files that reply under
  // "devdetails".
  const std::string devices = dialect == "devs" ? "DEVS" : "DEVDETAILS";
  EXPECT_EQ(record["devdetails"][devices][0]["Model"], state["model"]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(record["pools"]["POOLS"][i]["URL"], state["pools"][i]["url"]);
  // One branch is an element of the record and the other a new object, so the result is a
  // temporary copy that the reference keeps alive to the end of the function. For emptyReply it is
  // an empty object, and none of the rate branches below applies.
  const json& summary = expected.contains("summary") ? record["summary"]["SUMMARY"][0] : json::object();
  if (dialect == "ghsOnly") {
    EXPECT_EQ(summary["GHS 5s"], state["mhs5s"].get<double>() / 1000);
    EXPECT_EQ(summary["GHS av"], state["mhs5m"].get<double>() / 1000);
  } else if (dialect == "textSummary") {
    EXPECT_EQ(summary["GHS 5s"], ghsText(state["mhs5s"]));
    EXPECT_EQ(summary["GHS av"], ghsText(state["mhs5m"]));
  } else if (dialect == "thsUnits") {
    // From MH/s to TH/s: 12345678 becomes 12.345678.
    EXPECT_EQ(summary["THS 5s"], state["mhs5s"].get<double>() / 1e6);
    EXPECT_EQ(summary["THS av"], state["mhs5m"].get<double>() / 1e6);
  } else if (dialect == "window20s") {
    // The short-term rate appears under another window's name, yet hashRate5s in the reading must
    // still be filled from this reply.
    EXPECT_EQ(summary["MHS 20s"], state["mhs5s"]);
    EXPECT_FALSE(summary.contains("MHS 5s"));
  } else if (dialect == "textStats") {
    // The summary lacks both of these rates, but the reading checked at the end must carry a 5 s
    // rate and an average all the same.
    EXPECT_FALSE(summary.contains("MHS 5s"));
    EXPECT_FALSE(summary.contains("MHS av"));
  } else if (expected.contains("summary")) {
    // The remaining dialects differ in syntax or framing, not in how they name rates, so they must
    // give the plain members.
    EXPECT_EQ(summary["MHS 5s"], state["mhs5s"]);
    EXPECT_EQ(summary["MHS 5m"], state["mhs5m"]);
  }
  // A separate chain, because these three dialects have already had their rates checked by the
  // last branch above.
  if (dialect == "bareNan") {
    EXPECT_TRUE(summary["Device Hardware%"].is_null());
  } else if (dialect == "escapedQuote") {
    EXPECT_EQ(summary["Version"], "'1.0.3'");
  } else if (dialect == "rawNewline") {
    EXPECT_EQ(record["pools"]["POOLS"][0]["Last Share Time"], "0:00:02\n");
  }

  // Texts carry two decimals of GH/s: within 10 MH/s of the state.
  const json& reading = record["reading"];
  // The reading is in H/s, hence the factor 1e6 on the state's MH/s. Rounding to two decimals of
  // GH/s shifts a rate by at most 0.005 GH/s, or 5 MH/s, which fits the tolerance of 1e7 H/s.
  EXPECT_NEAR(reading["hashRate5s"].get<double>(), state["mhs5s"].get<double>() * 1e6, 1e7);
  EXPECT_NEAR(reading["hashRateAverage"].get<double>(), state["mhs5m"].get<double>() * 1e6, 1e7);
  EXPECT_EQ(reading["name"], state["minerType"].get<std::string>() + " " + state["model"].get<std::string>());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reading["pools"][i]["url"], state["pools"][i]["url"]);
}

TEST(DialectsFarmTest, EveryDialectGivesTheWholeRecordAndEachCommandIsSentOnce) {
  AppServer server;
  FarmSim farm({.first = "127.1.21.1", .kr5 = kDialects.size(), .krx = 0});
  std::map<std::string, std::string> dialectOf;
  for (std::size_t i = 0; i < kDialects.size(); ++i) {
    farm.SetFaults(farm.Address(i), {{"dialect", kDialects[i]}});
    dialectOf[farm.Address(i)] = kDialects[i];
  }
  // The farm is not reset during this test, so the counters add up and the argument is the total
  // number of reads so far, not those since the last call.
  const auto sentOncePerRead = [&](int reads) {
    for (const auto& [ip, dialect] : dialectOf) {
      for (const std::string& command : kCommands) {
        EXPECT_EQ(farm.RequestCount(ip, "cgminer " + command), reads) << dialect << " " << command;
      }
    }
  };
  const std::string last = std::to_string(kDialects.size());

  // The captured output is thrown away. GoogleTest allows one stdout capture at a time, so each
  // must be closed before the next begins.
  testing::internal::CaptureStdout();
  const ScanReceived scanned = ScanSession(
      server.Port(), "/ws/wsRangeScan",
      json{{"ip1", 127}, {"ip2", 1}, {"ip3", 21}, {"ip4", 1}, {"ip5", 21}, {"ip6", kDialects.size()}, {"ipFirst", json::array()}}
          .dump());
  const HttpResponse oneShot = HttpGet(server.Url("/api/v1/rangeScan?ip1=127&ip2=1&ip3=21&ip4=1&ip5=21&ip6=" + last));
  testing::internal::GetCapturedStdout();

  // The whole range must arrive in a single message.
  ASSERT_EQ(scanned.messages.size(), 1u);
  const json& devices = scanned.messages[0]["data"]["devices"];
  ASSERT_EQ(devices.size(), kDialects.size());
  for (const json& record : devices) {
    // Records are matched to machines by their own address, so the order in which the scan reports
    // them does not matter.
    expectCgminerMembers(record, farm.Machine(record["ip"]), dialectOf[record["ip"]]);
    EXPECT_FALSE(record.contains("cgminerErrors")) << "scan records do not grow";
  }
  ASSERT_EQ(oneShot.status, 200);
  const json oneShotRecords = json::parse(oneShot.body)["data"];
  ASSERT_EQ(oneShotRecords.size(), kDialects.size()) << oneShot.body;
  for (const json& record : oneShotRecords) expectCgminerMembers(record, farm.Machine(record["ip"]), dialectOf[record["ip"]]);
  // One request from the WebSocket scan and one from the one-shot scan. A dialect that provoked a
  // retry would show 3 or more, and this includes the empty summary reply.
  sentOncePerRead(2);

  for (const auto& [ip, dialect] : dialectOf) {
    testing::internal::CaptureStdout();
    const HttpResponse read = HttpGet(server.Url("/api/v1/machine?ip=" + ip));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(read.status, 200);
    const json record = json::parse(read.body)["data"];
    expectCgminerMembers(record, farm.Machine(ip), dialect);
    // The empty reply is the one dialect that costs a command its member, and the live read must
    // name that command alone. Only the start of the text is compared, as the JSON library appends
    // its own details.
    if (dialect == "emptyReply") {
      ASSERT_EQ(MemberNames(record["cgminerErrors"]), (std::set<std::string>{"summary"}));
      EXPECT_TRUE(record["cgminerErrors"]["summary"].get<std::string>().starts_with("[json.exception.parse_error"))
          << record["cgminerErrors"];
    } else {
      // The streamed message is evaluated only when the check fails, that is when the member
      // exists, so indexing the const record is valid there.
      EXPECT_FALSE(record.contains("cgminerErrors")) << dialect << ": " << record["cgminerErrors"];
    }
  }
  sentOncePerRead(3);
}

TEST(DialectsFarmTest, TheLiveReadSaysWhyEachCommandFailed) {
  AppServer server;
  FarmSim farm({.first = "127.1.21.30", .kr5 = 2, .krx = 0});
  const std::string down = farm.Address(0), summaryFails = farm.Address(1);
  farm.SetFaults(down, {{"cgminerDown", true}});
  farm.SetFaults(summaryFails, {{"summaryFails", true}});
  // Once "stats" cannot connect, the other three commands are not tried, and each reports this
  // text instead of a connection error of its own.
  const std::string notSent = "not sent: \"stats\" did not reach the machine";
  testing::internal::CaptureStdout();
  const json downRecord = json::parse(HttpGet(server.Url("/api/v1/machine?ip=" + down)).body)["data"];
  const json summaryRecord = json::parse(HttpGet(server.Url("/api/v1/machine?ip=" + summaryFails)).body)["data"];
  testing::internal::GetCapturedStdout();
  // Comparing the whole object also proves that no further command is listed.
  EXPECT_EQ(downRecord["cgminerErrors"], (json{{"stats", "dial tcp " + down + ":4028: Connection refused"},
                                                {"summary", notSent},
                                                {"pools", notSent},
                                                {"devdetails", notSent}}));
  // Here the connection was made and closed without a reply, so only "summary" fails. The missing
  // entries for "pools" and "devdetails" show that one failed command does not stop the others.
  EXPECT_EQ(summaryRecord["cgminerErrors"], (json{{"summary", "read tcp " + summaryFails + ":4028: End of file"}}));
  EXPECT_TRUE(summaryRecord.contains("pools"));
}

}  // namespace
}  // namespace kestrium::test
