// SPDX-License-Identifier: Apache-2.0
// The hash boards in the cgminer stats reply: per-chain members that add up to the machine's
// totals, and fans that follow its temperature.
#include "clients.h"

namespace kestrium::test {
namespace {

// Reads the simulated machine's stats and summary over the cgminer port and checks that the
// figures agree with each other and with the web API. Both helpers cut the reply at its first NUL
// before parsing, since the JSON ends there. Per-chain figures are in the second STATS element.
// Tests set the machine's state first and query afterwards.
nlohmann::json statsChains(const std::string& ip) {
  const TcpReply reply = Cgminer(ip, "stats");
  return nlohmann::json::parse(reply.bytes.substr(0, reply.bytes.find('\0')))["STATS"][1];
}

nlohmann::json summaryOf(const std::string& ip) {
  const TcpReply reply = Cgminer(ip, "summary");
  return nlohmann::json::parse(reply.bytes.substr(0, reply.bytes.find('\0')))["SUMMARY"][0];
}

TEST_F(FarmTest, ChainsShareTheHashRateAndHardwareErrorsOfTheMachine) {
  // 100 TH/s for 6000 s finds 10000 shares, of which 5 hardware errors: not a multiple of 3.
  for (const std::string& ip : {kKr5, kKrx}) {
    SCOPED_TRACE(ip);
    // The two rates differ on purpose: the chain rates must follow the 5 s figure, while the error
    // count comes from the 5 m one.
    Farm().SetState(ip, {{"mhs5s", 103e6}, {"mhs5m", 100e6}, {"uptime", 6000}, {"temperature", 80}});
    const auto chains = statsChains(ip);
    ASSERT_EQ(chains["miner_count"], 3);
    double rate = 0;
    std::int64_t errors = 0;
    for (int c = 1; c <= 3; ++c) {
      const std::string n = std::to_string(c);
      rate += chains["chain_rate" + n].get<double>();
      errors += chains["chain_hw" + n].get<std::int64_t>();
      EXPECT_GT(chains["chain_acn" + n].get<int>(), 0);
      // Each chain is one degree cooler than the one before: 79, 78 and 77 for a machine at 80,
      // with chips at 83, 82 and 81.
      EXPECT_EQ(chains["temp" + n], 80 - c);
      EXPECT_EQ(chains["temp_chip" + n], 84 - c);
    }
    // A tolerance is needed because adding three doubles can round.
    EXPECT_NEAR(rate, chains["GHS 5s"].get<double>(), 1e-6);
    EXPECT_DOUBLE_EQ(chains["GHS 5s"].get<double>(), 103e3);
    EXPECT_EQ(errors, summaryOf(ip)["Hardware Errors"]);
    EXPECT_EQ(errors, 5);
  }
}

TEST_F(FarmTest, SleepingChainsHashNothing) {
  Farm().SetState(kKr5, {{"workMask", "0x0"}});
  const auto chains = statsChains(kKr5);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(chains["chain_rate" + std::to_string(c)], 0);
}

TEST_F(FarmTest, FansSpinFasterOnAHotterMachineAndTheWebApiShowsTheSameFans) {
  const std::string token = Kr5Token(kKr5);
  // Sets the temperature, then reads the fans from both interfaces, so both replies describe the
  // same state. The speeds are compared as a list, so their order counts too.
  auto fans = [&](double temperature) {
    Farm().SetState(kKr5, {{"temperature", temperature}});
    const auto chains = statsChains(kKr5);
    const auto web = nlohmann::json::parse(
        Fetch("GET", "https://" + kKr5 + "/api/v1/systemInfo/tempAndSpeed", "", {Bearer(token)}).body);
    std::vector<int> speeds;
    for (int f = 1; f <= chains["fan_num"].get<int>(); ++f) speeds.push_back(chains["fan" + std::to_string(f)]);
    EXPECT_EQ(web["data"]["fanSpeed"], nlohmann::json(speeds)) << temperature;
    return speeds;
  };
  const auto cool = fans(70);
  const auto hot = fans(95);
  ASSERT_EQ(cool.size(), 4u);
  for (std::size_t f = 0; f < cool.size(); ++f) EXPECT_GT(hot[f], cool[f]) << "fan " << f + 1;
}

}  // namespace
}  // namespace kestrium::test
