// SPDX-License-Identifier: Apache-2.0
// Outages a test can cause through the control API: a machine gone from the network, and dead
// pools in its cgminer pools reply.
#include "clients.h"

namespace kestrium::test {
namespace {

// Takes machines off the network with the offline fault and kills pools by setting poolStatus,
// then checks what a client sees through bare TCP connects, HTTP requests and cgminer replies.
// Faults last until they are switched off or the farm is reset, so both ways back are tested. The
// pool cases go through the control API and are read back over the cgminer port, which shows that
// the two agree.
struct Port {
  std::string ip;
  std::uint16_t port;
};

const std::vector<Port> kEveryPort = {{kKr5, 443}, {kKr5, 4028}, {kKrx, 80}, {kKrx, 22}, {kKrx, 4028}};

// Only the connect counts; nothing is sent and any bytes received are ignored.
bool answers(const Port& p) { return TcpExchange(p.ip, p.port, "", std::chrono::milliseconds(50)).connected; }

TEST_F(FarmTest, OfflineMachineRefusesEveryPortUntilItComesBack) {
  for (const std::string& ip : {kKr5, kKrx}) Farm().SetFaults(ip, {{"offline", true}});
  for (const Port& p : kEveryPort) EXPECT_FALSE(answers(p)) << p.ip << ":" << p.port;

  for (const std::string& ip : {kKr5, kKrx}) Farm().SetFaults(ip, {{"offline", false}});
  for (const Port& p : kEveryPort) EXPECT_TRUE(answers(p)) << p.ip << ":" << p.port;
  // An open port alone proves little, so a login and a complete NUL-terminated reply show that the
  // services work again.
  EXPECT_NE(Kr5Token(kKr5), "");
  EXPECT_EQ(Cgminer(kKrx, "summary").bytes.back(), '\0');

  // The kr5 cgminer port is in kEveryPort, so the loop below passes only if the reset clears both
  // faults.
  Farm().SetFaults(kKr5, {{"offline", true}, {"cgminerDown", true}});
  Farm().Reset();
  for (const Port& p : kEveryPort) EXPECT_TRUE(answers(p)) << "after a reset " << p.ip << ":" << p.port;
}

TEST_F(FarmTest, OfflineMachineDropsConnectionsItAlreadyHas) {
  for (const std::string& url : {"https://" + kKr5 + "/api/v1/auth/login", "http://" + kKrx + "/index.php/app/stats"}) {
    SCOPED_TRACE(url);
    // One handle for both requests lets curl keep the first connection open, which is the one that
    // has to break.
    auto curl = NewCurl();
    ASSERT_EQ(Fetch(curl.get(), "GET", url).error, CURLE_OK);
    Farm().SetFaults(url.find(kKr5) != std::string::npos ? kKr5 : kKrx, {{"offline", true}});
    const HttpReply after = Fetch(curl.get(), "GET", url);
    EXPECT_NE(after.error, CURLE_OK);
    EXPECT_TRUE(after.body.empty());
  }
}

nlohmann::json poolsOf(const std::string& ip) {
  const TcpReply reply = Cgminer(ip, "pools");
  // The reply ends in a NUL that the JSON parser would reject, so the text is cut there.
  return nlohmann::json::parse(reply.bytes.substr(0, reply.bytes.find('\0')))["POOLS"];
}

TEST_F(FarmTest, DeadPoolsShowInThePoolsReplyAndTheFirstLivePoolHashes) {
  struct Case {
    std::vector<std::string> status;
    int active;  // -1: none
  };
  // The active pool is the first "Alive" one. "Sick" does not count: Dead, Sick, Alive gives index
  // 2.
  const std::vector<Case> cases = {
      {{"Alive", "Alive", "Alive"}, 0},
      {{"Dead", "Alive", "Alive"}, 1},
      {{"Dead", "Sick", "Alive"}, 2},
      {{"Dead", "Dead", "Dead"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(nlohmann::json(c.status).dump());
    EXPECT_EQ(Farm().SetState(kKrx, {{"poolStatus", c.status}})["poolStatus"], nlohmann::json(c.status));
    const auto pools = poolsOf(kKrx);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(pools[i]["Status"], c.status[i]);
      EXPECT_EQ(pools[i]["Stratum Active"], i == c.active) << i;
      // Accepted shares appear only on the active pool, so with three dead pools all counts are
      // zero or less.
      EXPECT_EQ(pools[i]["Accepted"].get<std::int64_t>() > 0, i == c.active) << i;
    }
  }
  Farm().ResetMachine(kKrx);
  EXPECT_EQ(poolsOf(kKrx)[0]["Status"], "Alive");
}

}  // namespace
}  // namespace kestrium::test
