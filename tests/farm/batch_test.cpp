// SPDX-License-Identifier: Apache-2.0
// Batch commands over WebSocket against simulated machines: what every machine ends up as, the
// result messages, the 100-place window, and clients that leave or send what does not decode.
#include "utils/response_model/response.h"

#include "support/app_server.h"
#include "support/farmsim.h"
#include "support/wait.h"
#include "support/ws_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;
using http::MessageType;
using nlohmann::json;

// Two and a half times the 100-place window, so a batch over all of them has to wait for places to
// come free.
constexpr std::size_t kKr5Count = 250;
constexpr std::size_t kKrxCount = 2;
// Messages a session may send before a test gives up reading; above any request here.
constexpr std::size_t kMaxMessages = 1000;

// What one WebSocket session delivered, in order of arrival. The end stays kNone if reading
// stopped at the message limit and not because the session ended.
struct Session {
  std::vector<WsReceived> messages;
  WsEnd end = WsEnd::kNone;
};

// The simulated farm is started once and shared by the whole suite, and SetUp resets it so that
// tests do not see each other's states, faults or request counts. The application server is a
// member, so each test gets a new one.
class BatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    farm_ = std::make_unique<FarmSim>(FarmSimLayout{.first = "127.1.3.1", .kr5 = kKr5Count, .krx = kKrxCount});
  }
  static void TearDownTestSuite() { farm_.reset(); }
  void SetUp() override { farm_->Reset(); }

  static std::string kr5(std::size_t i) { return farm_->Address(i); }
  // The krx machines follow the kr5 ones in the farm's numbering: krx(1) is address 251, counted
  // from 0.
  static std::string krx(std::size_t i) { return farm_->Address(kKr5Count + i); }

  // Opens `path`, sends one request and reads until the server ends the session.
  Session run(const std::string& path, const std::string& request, MessageType type = MessageType::kText) {
    WsClient ws;
    // EXPECT and not ASSERT, because the fatal assertions can only be used in functions that
    // return void.
    EXPECT_EQ(ws.Connect(app_.Port(), path), 101);
    EXPECT_TRUE(ws.Send(type, request));
    Session session;
    // One read more than the limit: a session of exactly kMaxMessages messages still gets the read
    // that reports its end.
    for (std::size_t i = 0; i <= kMaxMessages; ++i) {
      WsReceived received = ws.Read();
      if (!received.ok) {
        session.end = received.end;
        break;
      }
      session.messages.push_back(std::move(received));
    }
    return session;
  }

  // {"ips": [...]} of the first `count` kr5 machines.
  static std::string ipsRequest(std::size_t count) {
    // Started as an array, so that a count of 0 gives [] and not null.
    json ips = json::array();
    for (std::size_t i = 0; i < count; ++i) ips.push_back(kr5(i));
    return json{{"ips", ips}}.dump();
  }

  // Result code by address, counting repeats.
  static std::multimap<std::string, int> results(const Session& session) {
    // A multimap, so that two results for one address both stay visible. A message that is not an
    // envelope with an address and a code makes the parsing throw and the test fail.
    std::multimap<std::string, int> codes;
    for (const auto& message : session.messages) {
      const json parsed = json::parse(message.data);
      codes.emplace(parsed["data"]["ip"].get<std::string>(), parsed["code"].get<int>());
    }
    return codes;
  }

  // Applies the same faults to the first `count` kr5 machines.
  static void setAll(std::size_t count, const json& faults) {
    for (std::size_t i = 0; i < count; ++i) farm_->SetFaults(kr5(i), faults);
  }

  static inline std::unique_ptr<FarmSim> farm_;
  AppServer app_;
};

TEST_F(BatchTest, RebootOf250MachinesRunsAtMost100AtOnce) {
  // Slow replies keep the commands in flight long enough for the window to fill.
  setAll(kKr5Count, {{"slowMs", 500}});
  // Starts the peak afresh, so that it covers this batch only.
  farm_->ResetGauges();
  const Session session = run("/ws/wsReboot", ipsRequest(kKr5Count));

  EXPECT_EQ(session.end, WsEnd::kDropped);
  ASSERT_EQ(session.messages.size(), kKr5Count);
  const auto codes = results(session);
  for (std::size_t i = 0; i < kKr5Count; ++i) {
    // One result for each machine, none missing and none repeated.
    EXPECT_EQ(codes.count(kr5(i)), 1u) << kr5(i);
    EXPECT_EQ(codes.find(kr5(i))->second, 200) << kr5(i);
  }
  EXPECT_EQ(session.messages.front().type, MessageType::kText);
  const json machines = farm_->Machines();
  for (std::size_t i = 0; i < kKr5Count; ++i) EXPECT_EQ(machines[i]["rebootCount"], 1) << kr5(i);
  const json peak = farm_->Gauges()["kr5Commands"]["peak"];
  // The upper bound is the rule itself. The lower bound is loose because the peak reached depends
  // on timing; it only rules out a batch that runs machines a few at a time.
  EXPECT_LE(peak.get<int>(), 100);
  EXPECT_GE(peak.get<int>(), 50) << "the window runs machines side by side";

  const json reboot = machines[0]["lastRequests"]["/api/v1/cgminer/reboot"];
  EXPECT_EQ(reboot["body"], "");
  EXPECT_EQ(reboot["contentType"], "application/json");
}

TEST_F(BatchTest, ResultMessagesAreTheEnvelopeWithTheAddress) {
  const Session session = run("/ws/wsReboot", ipsRequest(1));
  ASSERT_EQ(session.messages.size(), 1u);
  // Compared as text and not as parsed JSON, so the order of the members and the absence of spaces
  // are fixed too.
  EXPECT_EQ(session.messages[0].data, R"({"code":200,"data":{"ip":"127.1.3.1"},"message":"OK"})");
}

TEST_F(BatchTest, LocateRunsKr5BeforeKrxAndLeavesEveryLedOn) {
  const std::vector<std::string> commanded = {kr5(0), kr5(1), kr5(2), krx(0), krx(1)};
  // These two are listed in the request, one with the type in capitals and one without a type.
  // Neither may be contacted.
  const std::vector<std::string> skipped = {kr5(3), kr5(4)};
  // All LEDs start off, so one that is on afterwards was switched on by this batch.
  for (const auto& ip : commanded) farm_->SetState(ip, {{"led", false}});
  for (const auto& ip : skipped) farm_->SetState(ip, {{"led", false}});
  // The request opens with a krx machine and mixes the families, so results with kr5 first cannot
  // come from the request's order. kr5(0) is listed twice.
  const json request = json::array({
      {{"ip", krx(0)}, {"type", "krx"}},
      {{"ip", kr5(0)}, {"type", "kr5"}},
      {{"ip", krx(1)}, {"type", "krx"}},
      {{"ip", kr5(1)}, {"type", "kr5"}},
      {{"ip", kr5(3)}, {"type", "KR5"}},
      {{"ip", kr5(2)}, {"type", "kr5"}},
      {{"ip", kr5(4)}},
      {{"ip", kr5(0)}, {"type", "kr5"}},
  });
  const Session session = run("/ws/wsLocate", request.dump());

  EXPECT_EQ(session.end, WsEnd::kDropped);
  // Eight entries less the two skipped ones. The duplicate counts, so five machines give six
  // results. The split at 4 below relies on this number, which is why it is an ASSERT.
  ASSERT_EQ(session.messages.size(), 6u);
  std::vector<std::string> order;
  for (const auto& message : session.messages) {
    const json parsed = json::parse(message.data);
    EXPECT_EQ(parsed["code"], 200) << message.data;
    order.push_back(parsed["data"]["ip"]);
  }
  // The first four results must be the kr5 ones. Machines of one family run side by side and may
  // finish in any order, so each part is sorted before it is compared.
  std::vector<std::string> kr5Part(order.begin(), order.begin() + 4);
  std::vector<std::string> krxPart(order.begin() + 4, order.end());
  std::sort(kr5Part.begin(), kr5Part.end());
  std::sort(krxPart.begin(), krxPart.end());
  EXPECT_EQ(kr5Part, (std::vector<std::string>{kr5(0), kr5(0), kr5(1), kr5(2)}));
  EXPECT_EQ(krxPart, (std::vector<std::string>{krx(0), krx(1)}));

  for (const auto& ip : commanded) EXPECT_EQ(farm_->Machine(ip)["led"], true) << ip;
  // An address listed twice is commanded twice; duplicates are not merged.
  EXPECT_EQ(farm_->Machine(kr5(0))["requests"]["/api/v1/systemInfo/setRedLedStatus"], 2);
  // The body is compared as exact text, including its spaces and the status given as a string.
  EXPECT_EQ(farm_->Machine(kr5(1))["lastRequests"]["/api/v1/systemInfo/setRedLedStatus"]["body"],
            R"({ "status": "1" })");
  // A krx machine is commanded over SSH and not over HTTP: the LED goes off, and a second later
  // on.
  EXPECT_EQ(farm_->Machine(krx(0))["lastRequests"]["ssh exec"]["body"],
            "sudo led_ctl red off && sleep 1 && sudo led_ctl red on");
  for (const auto& ip : skipped) {
    const json machine = farm_->Machine(ip);
    EXPECT_EQ(machine["led"], false) << ip;
    // Stronger than checking the LED: not even a login may have reached these machines.
    EXPECT_TRUE(machine["requests"].empty()) << ip << " was contacted: " << machine["requests"];
  }
}

TEST_F(BatchTest, StopLocateSwitchesBothFamiliesOffAndAnswersInTheRequestsType) {
  // The LEDs start on, so the checks below prove that the command switched them off.
  for (const auto& ip : {kr5(0), krx(0)}) farm_->SetState(ip, {{"led", true}});
  const json request = json::array({{{"ip", kr5(0)}, {"type", "kr5"}}, {{"ip", krx(0)}, {"type", "krx"}}});
  // Sent as a binary message, so the results must come back as binary too.
  const Session session = run("/ws/wsStopLocate", request.dump(), MessageType::kBinary);

  ASSERT_EQ(session.messages.size(), 2u);
  for (const auto& message : session.messages) EXPECT_EQ(message.type, MessageType::kBinary);
  // With one machine in each family the order is certain, since kr5 runs before krx, and the
  // messages can be compared by position.
  EXPECT_EQ(session.messages[0].data, utils::WSIPSuccess(kr5(0)));
  EXPECT_EQ(session.messages[1].data, utils::WSIPSuccess(krx(0)));
  EXPECT_EQ(farm_->Machine(kr5(0))["led"], false);
  EXPECT_EQ(farm_->Machine(kr5(0))["lastRequests"]["/api/v1/systemInfo/setRedLedStatus"]["body"],
            R"({ "status": "0" })");
  EXPECT_EQ(farm_->Machine(krx(0))["led"], false);
  EXPECT_EQ(farm_->Machine(krx(0))["lastRequests"]["ssh exec"]["body"], "sudo led_ctl red off");
}

TEST_F(BatchTest, SleepAndWakeUpSetTheWorkMode) {
  struct Case {
    std::string path;
    std::string mask;
  };
  // Both commands send mode "0"; only the mask tells sleep ("0x0") from wake-up ("0xf").
  for (const Case& c : {Case{"/ws/wsSleep", "0x0"}, Case{"/ws/wsWakeUp", "0xf"}}) {
    // Clears the requests of the previous case, so the second one cannot pass on what the first
    // left behind.
    farm_->Reset();
    const Session session = run(c.path, ipsRequest(2));
    EXPECT_EQ(session.messages.size(), 2u) << c.path;
    for (std::size_t i = 0; i < 2; ++i) {
      const json machine = farm_->Machine(kr5(i));
      EXPECT_EQ(machine["workMode"], "0") << c.path;
      EXPECT_EQ(machine["workMask"], c.mask) << c.path;
      EXPECT_EQ(machine["lastRequests"]["/api/v1/cgminer/setWorkMode"]["body"],
                R"({ "mode": "0", "mask": ")" + c.mask + R"(" })")
          << c.path;
    }
  }
}

TEST_F(BatchTest, FailuresAreReportedPerMachine) {
  // Each machine but kr5(3) fails in its own way: a changed web password, a failing command, an
  // HTML reply, and for krx a failing command and a changed SSH password. kr5(3) is healthy and
  // must succeed among them.
  farm_->SetState(kr5(0), {{"webPassword", "changed"}});
  farm_->SetFaults(kr5(1), {{"commandFails", true}});
  farm_->SetFaults(kr5(2), {{"html", true}});
  farm_->SetFaults(krx(0), {{"commandFails", true}});
  farm_->SetState(krx(1), {{"sshPassword", "changed"}});
  const json request = json::array({{{"ip", kr5(0)}, {"type", "kr5"}},
                                    {{"ip", kr5(1)}, {"type", "kr5"}},
                                    {{"ip", kr5(2)}, {"type", "kr5"}},
                                    {{"ip", kr5(3)}, {"type", "kr5"}},
                                    {{"ip", krx(0)}, {"type", "krx"}},
                                    {{"ip", krx(1)}, {"type", "krx"}}});
  const auto codes = results(run("/ws/wsLocate", request.dump()));
  // Every failure is reported as 500 under its own address, and one machine's failure does not
  // change another's result.
  const std::multimap<std::string, int> expected = {{kr5(0), 500}, {kr5(1), 500}, {kr5(2), 500},
                                                    {kr5(3), 200}, {krx(0), 500}, {krx(1), 500}};
  EXPECT_EQ(codes, expected);

  // Sleep treats every address as kr5: a krx machine has no HTTPS port to log in at.
  const auto sleep = results(run("/ws/wsSleep", json{{"ips", {krx(0), kr5(3)}}}.dump()));
  EXPECT_EQ(sleep, (std::multimap<std::string, int>{{krx(0), 500}, {kr5(3), 200}}));
}

TEST_F(BatchTest, ClientLeavingMidBatchLeavesNoMachineOut) {
  // More than the 100 places of the window, so at least 50 machines cannot have started when the
  // batch begins.
  constexpr std::size_t kCount = 150;
  setAll(kCount, {{"slowMs", 300}});
  {
    WsClient ws;
    ASSERT_EQ(ws.Connect(app_.Port(), "/ws/wsReboot"), 101);
    ASSERT_TRUE(ws.Send(MessageType::kText, ipsRequest(kCount)));
    // Waiting for the first result proves that the batch is running before the client goes away.
    ASSERT_TRUE(ws.Read().ok);
  }  // the client drops its connection here, with most machines still to come

  const bool allRebooted = WaitUntil(
      [] {
        const json machines = farm_->Machines();
        // Exactly one reboot each: a machine left out would have 0, and one commanded again would
        // have 2. The kr5 machines come first in the list, so the first kCount entries are those
        // of the request.
        return std::all_of(machines.begin(), machines.begin() + kCount,
                           [](const json& m) { return m["rebootCount"] == 1; });
      },
      60s);
  EXPECT_TRUE(allRebooted);
  // The server goes on serving: the next session is answered in full.
  setAll(kCount, {{"slowMs", 0}});
  EXPECT_EQ(run("/ws/wsReboot", ipsRequest(1)).messages.size(), 1u);
  // Let the last replies of the left session reach the server before it goes.
  EXPECT_TRUE(WaitUntil([] { return farm_->Gauges()["kr5Commands"]["current"] == 0; }, 10s));
}

TEST_F(BatchTest, RequestsThatDoNotDecodeGetNoMessage) {
  struct Case {
    std::string path;
    std::string request;
    std::string printed;  // empty: nothing printed
    bool whole;           // `printed` is the whole text, without a line end after it
  };
  // Three requests have a wrong JSON shape and one is not JSON at all; each prints an error. The
  // last three decode to an empty batch, which prints nothing. In all seven the session ends
  // without a message.
  const std::vector<Case> cases = {
      {"/ws/wsLocate", R"({"ip":"127.1.3.1","type":"kr5"})",
       "parase parameter failed: json: cannot unmarshal object into a value of type []IPType", true},
      {"/ws/wsReboot", R"([{"ip":"127.1.3.1","type":"kr5"}])",
       "parase parameter failed: json: cannot unmarshal array into a value of type IPsRequest", true},
      {"/ws/wsSleep", R"({"ips":"127.1.3.1"})", "parase parameter failed: json: cannot unmarshal string", false},
      {"/ws/wsReboot", "not json", "parase parameter failed: ", false},
      {"/ws/wsReboot", R"({"ips":[]})", "", false},
      {"/ws/wsReboot", "{}", "", false},
      {"/ws/wsStopLocate", "[]", "", false},
  };
  for (const auto& c : cases) {
    // The server lives through all the rows, so old output is dropped first; otherwise an earlier
    // row's error would be found again.
    app_.Lines().Clear();
    const Session session = run(c.path, c.request);
    const std::string printed = app_.Lines().OutText();
    EXPECT_TRUE(session.messages.empty()) << c.request;
    EXPECT_EQ(session.end, WsEnd::kDropped) << c.request;
    // The error is searched for within the output, since other text may come before it.
    const auto at = printed.find("parase parameter failed: ");
    if (c.printed.empty()) {
      EXPECT_EQ(at, std::string::npos) << c.request << ": " << printed;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.request << ": " << printed;
    // Compares only as many characters as the row gives, so a row may hold just the start of the
    // error.
    EXPECT_EQ(printed.compare(at, c.printed.size(), c.printed), 0) << printed;
    if (c.whole) {
      // The character after the error must not be a line end. If the error is the last thing
      // printed, substr gives an empty text and the check holds as well.
      EXPECT_NE(printed.substr(at + c.printed.size(), 1), "\n") << printed;
    }
  }
  EXPECT_TRUE(farm_->Machine(kr5(0))["requests"].empty());
}

}  // namespace
}  // namespace kestrium::test
