// SPDX-License-Identifier: Apache-2.0
// The control API: what a test reads and changes is what the machines then report.
#include "clients.h"

namespace kestrium::test {
namespace {

TEST_F(FarmTest, StateChangesShowInTheMachinesRepliesAndResetUndoesThem) {
  const auto before = Farm().Machine(kKr5);
  // The three pool entries are merged by position, each naming one member: pool 0 gets a new url,
  // pool 1 a new user, pool 2 a new pwd.
  const auto changed =
      Farm().SetState(kKr5, {{"temperature", 96.5},
                             {"uptime", nullptr},
                             {"webPassword", "secret"},
                             {"pools", {{{"url", "stratum+tcp://a:1"}}, {{"user", "w2"}}, {{"pwd", "p3"}}}}});
  EXPECT_EQ(changed["temperature"], 96.5);
  EXPECT_TRUE(changed["uptime"].is_null());
  EXPECT_EQ(changed["pools"][0]["url"], "stratum+tcp://a:1");
  EXPECT_EQ(changed["pools"][0]["user"], before["pools"][0]["user"]);  // members not named stay

  EXPECT_EQ(Kr5Token(kKr5), "");  // the factory password no longer works
  const std::string token = Kr5Token(kKr5, "secret");
  ASSERT_NE(token, "");
  const auto temp = nlohmann::json::parse(
      Fetch("GET", "https://" + kKr5 + "/api/v1/systemInfo/tempAndSpeed", "", {Bearer(token)}).body);
  EXPECT_EQ(temp["data"]["temperature"], 96.5);
  const auto cpu = nlohmann::json::parse(
      Fetch("GET", "https://" + kKr5 + "/api/v1/systemInfo/cpuMem", "", {Bearer(token)}).body);
  // A null uptime in the state becomes a missing member in the machine's reply, not a JSON null.
  EXPECT_FALSE(cpu["data"].contains("uptime"));

  const auto reset = Farm().ResetMachine(kKr5);
  EXPECT_EQ(reset["temperature"], before["temperature"]);
  EXPECT_EQ(reset["webPassword"], "tulex");
  EXPECT_TRUE(reset["requests"].empty());
}

TEST_F(FarmTest, BadPatchesAreRefusedAndChangeNothing) {
  const auto before = Farm().Machine(kKrx);
  // The first string is the route suffix: "" patches the state, "/faults" the faults. The led case
  // pairs a valid member with an unknown one, so a patch must be applied whole or not at all.
  // Lists need their full length: one pool or one status is refused, where three pools pass above.
  // 86401 is one second more than a day.
  const std::vector<std::pair<std::string, nlohmann::json>> cases = {
      {"", {{"temperature", "hot"}}},    {"", {{"led", true}, {"noSuchMember", 1}}},
      {"", {{"rebootCount", 3}}},        {"", {{"pools", {{{"url", "x"}}}}}},
      {"/faults", {{"silent", 1}}},      {"/faults", {{"slowMs", -5}}},
      {"/faults", {{"httpStatus", 99}}}, {"/faults", {{"noSuchFault", true}}},
      {"", {{"poolStatus", {"dead", "Alive", "Alive"}}}}, {"", {{"poolStatus", {"Dead"}}}},
      {"/faults", {{"offline", "yes"}}}, {"/faults", {{"dialect", "Clean"}}},
      {"/faults", {{"dialect", 1}}},     {"/faults", {{"selfWakeSeconds", 86401}}},
      {"/faults", {{"ignoreSleep", 1}}},
  };
  for (const auto& [route, patch] : cases) {
    const HttpReply reply = Fetch(
        "PATCH", "http://127.0.0.1:" + std::to_string(Farm().ControlPort()) + "/machines/" + kKrx + route,
        patch.dump());
    EXPECT_EQ(reply.status, 400) << patch.dump();
    EXPECT_TRUE(nlohmann::json::parse(reply.body).contains("error")) << reply.body;
  }
  EXPECT_EQ(Farm().Machine(kKrx), before);
  EXPECT_THROW(Farm().Machine("127.1.9.99"), std::runtime_error);
}

TEST_F(FarmTest, ControlApiRefusesRequestsFromWebPages) {
  const std::string port = std::to_string(Farm().ControlPort());
  const std::string url = "http://127.0.0.1:" + port + "/farm";
  EXPECT_EQ(Fetch("GET", url).status, 200);
  EXPECT_EQ(Fetch("GET", url, "", {"Host: localhost:" + port}).status, 200);
  for (const std::string& header : {"Origin: http://127.0.0.1:" + port, "Host: rebound.example:" + port,
                                    std::string("Sec-Fetch-Site: cross-site")}) {
    EXPECT_EQ(Fetch("GET", url, "", {header}).status, 403) << header;
  }
}

TEST_F(FarmTest, ListsEveryMachineInAddressOrderWithItsFamily) {
  const auto all = Farm().Machines();
  ASSERT_EQ(all.size(), 4u);
  const std::vector<std::string> families = {"kr5", "kr5", "krx", "krx"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]["ip"], Farm().Address(i));
    EXPECT_EQ(all[i]["family"], families[i]);
  }
}

TEST_F(FarmTest, GaugeCountsConcurrentKr5CommandsAndTheirPeak) {
  constexpr int kParallel = 6;
  Farm().SetFaults(kKr5, {{"slowMs", 600}});
  std::vector<std::string> tokens;
  for (int i = 0; i < kParallel; ++i) tokens.push_back(Kr5Token(kKr5));
  // The logins come first and the gauges are cleared after them, so the peak counts the reboots
  // alone. It reaches 6 only if all six requests overlap within the 600 ms delay.
  Farm().ResetGauges();
  std::vector<std::thread> clients;
  std::vector<std::string> bodies(kParallel);
  for (int i = 0; i < kParallel; ++i) {
    // Each thread takes its own copy of i and writes only bodies[i]; the vector is sized
    // beforehand, so no lock is needed.
    clients.emplace_back([&, i] {
      bodies[i] = Fetch("POST", "https://" + kKr5 + "/api/v1/cgminer/reboot", "", {Bearer(tokens[i])}).body;
    });
  }
  for (auto& c : clients) c.join();
  for (const auto& body : bodies) EXPECT_EQ(nlohmann::json::parse(body)["code"], 200);
  const auto gauges = Farm().Gauges();
  EXPECT_EQ(gauges["kr5Commands"]["peak"], kParallel);
  EXPECT_EQ(gauges["kr5Commands"]["current"], 0);
  EXPECT_EQ(Farm().Machine(kKr5)["rebootCount"], kParallel);
}

}  // namespace
}  // namespace kestrium::test
