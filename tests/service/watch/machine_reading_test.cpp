// SPDX-License-Identifier: Apache-2.0
#include "service/watch/machine_reading.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace kestrium::service {
namespace {

using nlohmann::json;

struct RateCase {
  const char* name;
  json record;
  std::optional<double> realtime;
  std::optional<double> average;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

class HashRates : public testing::TestWithParam<RateCase> {};

TEST_P(HashRates, InHashesPerSecond) {
  const RateCase& c = GetParam();
  EXPECT_EQ(HashRate(c.record, RateKind::kRealtime), c.realtime);
  EXPECT_EQ(HashRate(c.record, RateKind::kAverage), c.average);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HashRates,
    testing::Values(
        RateCase{"SummaryMegahashes", {{"summary", {{"SUMMARY", {{{"MHS 5s", 90.5}, {"MHS av", 88}}}}}}},
                 90.5e6, 88e6},
        RateCase{"SummaryGigahashes", {{"summary", {{"SUMMARY", {{{"GHS 5s", 95000}, {"GHS av", 94000}}}}}}},
                 95e12, 94e12},
        RateCase{"FiveMinutesBeforeAv",
                 {{"summary", {{"SUMMARY", {{{"MHS 5m", 1}, {"MHS av", 2}, {"GHS av", 3}}}}}}}, std::nullopt, 1e6},
        RateCase{"StatsWhenSummaryHasNone",
                 {{"summary", {{"SUMMARY", {{{"Elapsed", 5}}}}}},
                  {"stats", {{"STATS", {{{"Type", "x"}}, {{"GHS 5s", "12"}, {"GHS 30m", 7}}, {{"GHS 5s", 8}}}}}}},
                 8e9, 7e9},
        RateCase{"TextIsNoRate", {{"summary", {{"SUMMARY", {{{"MHS 5s", "90"}}}}}}}, std::nullopt, std::nullopt},
        RateCase{"NoCgminerReplies", {{"ip", "10.0.0.1"}, {"type", "krx"}}, std::nullopt, std::nullopt},
        RateCase{"SummaryNotAnArray", {{"summary", {{"SUMMARY", {{"MHS 5s", 3}}}}}}, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(ReadMachine, KeepsTheFiguresOfARecord) {
  const json record = {
      {"ip", "10.0.0.7"},
      {"type", "kr5"},
      {"temperature", 81.5},
      {"uptime", 3600},
      {"defaultPassword", true},
      {"stats", {{"STATS", {{{"Type", "KR5-S"}}}}}},
      {"devdetails", {{"DEVDETAILS", {{{"Model", "KR5-S Pro"}}}}}},
      {"summary", {{"SUMMARY", {{{"MHS 5s", 1}, {"MHS av", 2}, {"Elapsed", 99}}}}}},
      {"pools",
       {{"POOLS",
         {{{"URL", "stratum+tcp://a:1"}, {"Status", "Alive"}},
          {{"URL", "stratum+tcp://b:2"}, {"Status", "Dead"}},
          {{"URL", "stratum+tcp://c:3"}},
          {{"URL", "stratum+tcp://d:4"}, {"Status", "Alive"}}}}}}};
  const MachineReading r = ReadMachine(record);
  EXPECT_EQ(r.ip, "10.0.0.7");
  EXPECT_EQ(r.type, "kr5");
  EXPECT_EQ(r.model, "KR5-S Pro");
  EXPECT_EQ(r.temperature, 81.5);
  EXPECT_EQ(r.uptime, 3600);
  EXPECT_EQ(r.defaultPassword, true);
  ASSERT_EQ(r.pools.size(), 3u);  // the three a machine holds
  EXPECT_EQ(r.pools[0].url, "stratum+tcp://a:1");
  EXPECT_TRUE(r.pools[0].up);
  EXPECT_FALSE(r.pools[1].up);
  EXPECT_FALSE(r.pools[2].up);
}

TEST(ReadMachine, FallsBackAndLeavesOutWhatIsMissing) {
  const json krx = {{"ip", "10.0.0.8"},
                    {"type", "krx"},
                    {"temperature", nullptr},
                    {"stats", {{"STATS", {{{"Type", "KRX-M3"}}}}}},
                    {"summary", {{"SUMMARY", {{{"Elapsed", 1234}}}}}}};
  const MachineReading r = ReadMachine(krx);
  EXPECT_EQ(r.model, "KRX-M3");
  EXPECT_EQ(r.temperature, std::nullopt);
  EXPECT_EQ(r.uptime, 1234);
  EXPECT_EQ(r.defaultPassword, std::nullopt);  // krx machines are read without a login
  EXPECT_TRUE(r.pools.empty());

  const MachineReading kr5 = ReadMachine({{"ip", "10.0.0.9"}, {"type", "kr5"}, {"temperature", "hot"}});
  EXPECT_EQ(kr5.defaultPassword, false);
  EXPECT_EQ(kr5.temperature, std::nullopt);
  EXPECT_EQ(kr5.model, "");
}

}  // namespace
}  // namespace kestrium::service
