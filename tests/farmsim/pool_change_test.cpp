// SPDX-License-Identifier: Apache-2.0
// A pool change as each family takes it: applied at once, kept out (accepted, old pools stay), or
// applied after a delay; the cgminer pools reply is what a client reads back.
#include "clients.h"

#include <thread>

namespace kestrium::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Sends the same three pools to a kr5 and a krx machine, each in its own format, and watches when
// they take effect. changePools only tells whether the machine accepted the request; whether the
// pools landed is read from the control API state and, through readBack, from the cgminer reply. A
// delayed change sits in pendingPools until it is due, and a reset discards it. Faults have to be
// set before changePools, since they decide what becomes of that request.
const json kNewPools = json::array({{{"url", "stratum+tcp://new-1:3333"}, {"user", "acct.a"}, {"pwd", "x"}},
                                    {{"url", "stratum+tcp://new-2:3333"}, {"user", "acct.b"}, {"pwd", ""}},
                                    {{"url", "stratum+tcp://new-3:443"}, {"user", "acct.c"}, {"pwd", "p"}}});

// Sends kNewPools the way the tool does for the machine's family; true when the machine said yes.
bool changePools(const std::string& ip) {
  if (ip == kKr5) {
    json body = json::object();
    for (int i = 0; i < 3; ++i) {
      // Keys count from one: i = 0 gives pool1url, pool1user and pool1pwd.
      const std::string n = "pool" + std::to_string(i + 1);
      body[n + "url"] = kNewPools[i]["url"];
      body[n + "user"] = kNewPools[i]["user"];
      body[n + "pwd"] = kNewPools[i]["pwd"];
    }
    const auto reply = Fetch("POST", "https://" + ip + "/api/v1/cgminer/changePool", body.dump(),
                             {Bearer(Kr5Token(ip)), "Content-Type: application/json"});
    // The verdict is the code inside the JSON body, not the HTTP status.
    return json::parse(reply.body)["code"] == 200;
  }
  auto curl = NewCurl();
  // The login leaves its session cookie in this handle, which the settings post below needs.
  Fetch(curl.get(), "POST", "http://" + ip + "/index.php/app/login", "password=admin");
  const std::string boundary = "b0undary";
  std::string form;
  // Values must be JSON strings; get<std::string>() yields them without the quotes that dump()
  // would add.
  auto part = [&](const std::string& name, const json& value) {
    form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            value.get<std::string>() + "\r\n";
  };
  part("save_miner_pools", "1");
  for (const auto& pool : kNewPools) {
    part("pool_url[]", pool["url"]);
    part("pool_username[]", pool["user"]);
    part("pool_password[]", pool["pwd"]);
  }
  form += "--" + boundary + "--\r\n";
  const auto reply = Fetch(curl.get(), "POST", "http://" + ip + "/index.php/app/settings", form,
                           {"Content-Type: multipart/form-data; boundary=" + boundary});
  // The page text is checked as well as the status, because 200 alone does not say that the
  // settings were saved.
  return reply.status == 200 && reply.body.find("Settings saved") != std::string::npos;
}

// The first three pools of the cgminer pools reply, as {"url","user"}.
json readBack(const std::string& ip) {
  const TcpReply reply = Cgminer(ip, "pools");
  const json pools = json::parse(reply.bytes.substr(0, reply.bytes.find('\0')))["POOLS"];
  json out = json::array();
  for (int i = 0; i < 3; ++i) out.push_back({{"url", pools[i]["URL"]}, {"user", pools[i]["User"]}});
  return out;
}

// Reduces control API pools to the shape readBack gives, so the two compare directly; passwords
// are left out.
json urlsAndUsers(const json& pools) {
  json out = json::array();
  for (const auto& p : pools) out.push_back({{"url", p["url"]}, {"user", p["user"]}});
  return out;
}

TEST_F(FarmTest, PoolChangeLandsAtOnceOrNeverAsTheFaultsSay) {
  struct Case {
    std::string name;
    json faults;
    bool lands;
  };
  const std::vector<Case> cases = {
      {"no fault", json::object(), true},
      {"ignored", {{"poolChangeIgnored", true}}, false},
      {"ignored wins over a delay", {{"poolChangeIgnored", true}, {"poolChangeDelayMs", 100}}, false},
  };
  for (const std::string& ip : {kKr5, kKrx}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(ip + " " + c.name);
      // Clears the faults and pools of the case before. Otherwise kNewPools would still be there
      // from "no fault", and a change that never landed would look as if it had.
      Farm().ResetMachine(ip);
      Farm().SetFaults(ip, c.faults);
      // Mixed statuses make a landed change visible, since it turns all three to "Alive". The
      // returned state serves as the picture from before.
      const json before = Farm().SetState(ip, {{"poolStatus", {"Dead", "Alive", "Sick"}}});
      // The machine says yes even when it ignores the change, so the answer is the same in every
      // case.
      ASSERT_TRUE(changePools(ip));
      const json after = Farm().Machine(ip);
      EXPECT_EQ(after["pools"], c.lands ? kNewPools : before["pools"]);
      EXPECT_EQ(readBack(ip), urlsAndUsers(after["pools"]));
      EXPECT_TRUE(after["pendingPools"].is_null());
      // Pools that land are fresh connections, all alive.
      EXPECT_EQ(after["poolStatus"], c.lands ? json({"Alive", "Alive", "Alive"}) : before["poolStatus"]);
    }
  }
}

TEST_F(FarmTest, DelayedPoolChangeKeepsTheOldPoolsUntilItsTimeComes) {
  constexpr int kDelayMs = 700;
  for (const std::string& ip : {kKr5, kKrx}) {
    SCOPED_TRACE(ip);
    const json before = Farm().ResetMachine(ip)["pools"];
    Farm().SetFaults(ip, {{"poolChangeDelayMs", kDelayMs}});
    // Taken before the request goes out, so the delay cannot have begun earlier and the lower
    // bound below holds.
    const auto sent = Clock::now();
    ASSERT_TRUE(changePools(ip));
    // This and the readBack below must happen within the 700 ms, while the old pools are still in
    // use.
    const json waiting = Farm().Machine(ip);
    EXPECT_EQ(waiting["pools"], before);
    EXPECT_EQ(waiting["pendingPools"]["pools"], kNewPools);
    EXPECT_GT(waiting["pendingPools"]["dueInMs"], 0);
    EXPECT_LE(waiting["pendingPools"]["dueInMs"], kDelayMs);
    EXPECT_EQ(readBack(ip), urlsAndUsers(before));

    json seen = readBack(ip);
    // Polls for up to 100 times 50 ms, at least 5 s against a delay of 700 ms, and stops as soon
    // as the new pools show.
    for (int i = 0; i < 100 && seen != urlsAndUsers(kNewPools); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      seen = readBack(ip);
    }
    EXPECT_EQ(seen, urlsAndUsers(kNewPools));
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(kDelayMs));
    EXPECT_TRUE(Farm().Machine(ip)["pendingPools"].is_null());
  }
}

TEST_F(FarmTest, ResetDropsAPoolChangeStillWaiting) {
  const json before = Farm().Machine(kKrx)["pools"];
  Farm().SetFaults(kKrx, {{"poolChangeDelayMs", 300}});
  ASSERT_TRUE(changePools(kKrx));
  Farm().ResetMachine(kKrx);
  // Sleeps past the 300 ms delay, so a change that had survived the reset would have landed by
  // now.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(Farm().Machine(kKrx)["pools"], before);
}

}  // namespace
}  // namespace kestrium::test
