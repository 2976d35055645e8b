// SPDX-License-Identifier: Apache-2.0
#include "service/rollout/plan.h"

#include <gtest/gtest.h>

namespace kestrium::service {
namespace {

using nlohmann::json;

// Checks the decisions of a rollout that need no machine: parsing the request, cutting the
// addresses into waves, stopping on failures, and judging by its firmware identity whether a
// machine was updated. The functions are called directly with plain values and the tests share no
// state. Most use a table whose rows sit on both sides of a limit, so a changed comparison shows
// up as one failing row.
TEST(RolloutRequest, PlanMembersLeftOutKeepTheirDefaults) {
  auto r = ParseRolloutRequest(json::parse(R"({"firmware":"3","ips":["10.0.0.1","10.0.0.2","10.0.0.1"],
      "keepSettings":false,"plan":{"batch":50,"stopPercent":20},"expectIdentity":null})"));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->firmware, "3");
  // The repeated address is dropped and the first one keeps its place, so a machine is not listed
  // twice.
  EXPECT_EQ(r->ips, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
  // Sent as a JSON boolean but held as text.
  EXPECT_EQ(r->keepSettings, "false");
  // Only batch and stopPercent were sent; the other plan values checked here are the defaults.
  EXPECT_EQ(r->plan.pilot, 5u);
  EXPECT_EQ(r->plan.batch, 50u);
  EXPECT_EQ(r->plan.maxOffline, 25u);
  EXPECT_EQ(r->plan.comeBackSeconds, std::chrono::minutes(20));
  EXPECT_EQ(r->plan.stopAfterFailures, 3u);
  EXPECT_EQ(r->plan.stopPercent, 20u);
  EXPECT_FALSE(r->plan.autoContinue);
  // An explicit null means the same as leaving the member out.
  EXPECT_FALSE(r->expectIdentity);
}

TEST(RolloutRequest, RefusesWhatCannotBeRun) {
  // Each row breaks one rule and is otherwise valid, so a refusal can be traced to that rule.
  // Wrong types are refused rather than converted: "5" is no pilot size and 1 is no boolean.
  const char* cases[] = {
      R"({"ips":["10.0.0.1"]})",
      R"({"firmware":"1","ips":[]})",
      R"({"firmware":"1","ips":[7]})",
      R"({"firmware":"1","ips":["10.0.0.1"],"plan":{"batch":0}})",
      R"({"firmware":"1","ips":["10.0.0.1"],"plan":{"maxOffline":-2}})",
      R"({"firmware":"1","ips":["10.0.0.1"],"plan":{"comeBackSeconds":0}})",
      R"({"firmware":"1","ips":["10.0.0.1"],"plan":{"pilot":"5"}})",
      R"({"firmware":"1","ips":["10.0.0.1"],"plan":{"stopPercent":101}})",
      R"({"firmware":"1","ips":["10.0.0.1"],"plan":{"autoContinue":1}})",
      R"({"firmware":"1","ips":["10.0.0.1"],"keepSettings":"yes"})",
      R"({"firmware":"1","ips":["10.0.0.1"],"expectIdentity":3})",
  };
  for (const char* c : cases) EXPECT_FALSE(ParseRolloutRequest(json::parse(c))) << c;
}

TEST(RolloutPlan, CutsThePilotThenBatches) {
  struct Case {
    std::size_t machines, pilot, batch;
    std::vector<std::size_t> sizes;
  };
  // A pilot larger than the list takes what there is, and a pilot of 0 gives no empty first wave.
  // For 1000 machines the pilot takes 10 and 19 full batches take 950, which leaves 40 for the
  // last.
  const Case cases[] = {
      {12, 2, 5, {2, 5, 5}},
      {3, 5, 25, {3}},
      {7, 0, 3, {3, 3, 1}},
      {1000, 10, 50, [] {
         std::vector<std::size_t> s{10};
         for (int i = 0; i < 19; ++i) s.push_back(50);
         s.push_back(40);
         return s;
       }()},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ips;
    // Carries into the third part after 256 machines, so the addresses stay distinct: number 999
    // is 10.0.3.231.
    for (std::size_t i = 0; i < c.machines; ++i) ips.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    RolloutPlan plan;
    plan.pilot = c.pilot;
    plan.batch = c.batch;
    const auto waves = CutIntoWaves(ips, plan);
    std::vector<std::size_t> sizes;
    std::vector<std::string> joined;
    for (const auto& w : waves) {
      sizes.push_back(w.size());
      joined.insert(joined.end(), w.begin(), w.end());
    }
    EXPECT_EQ(sizes, c.sizes) << c.machines << " machines";
    // Joined again, the waves must equal the input, which shows that no machine was lost, repeated
    // or moved.
    EXPECT_EQ(joined, ips);
  }
}

TEST(RolloutPlan, FailuresStopAtTheCountOrTheShareOfAWave) {
  struct Case {
    std::size_t stopAfter;
    unsigned percent;
    std::size_t inAll, inWave, waveSize;
    bool stops;
  };
  // The count looks at failures over the whole rollout, the share at those of the current wave,
  // and a zero switches its rule off. With 20 percent of 25 machines, 4 failures are 16 percent
  // and go on, while 5 reach the limit exactly and stop. Nine earlier failures with none in this
  // wave do not touch the share.
  const Case cases[] = {
      {3, 0, 2, 2, 25, false}, {3, 0, 3, 1, 25, true},   {0, 0, 99, 25, 25, false},
      {0, 20, 4, 4, 25, false}, {0, 20, 5, 5, 25, true}, {3, 50, 1, 1, 2, true},
      {0, 20, 9, 0, 25, false},
  };
  for (const Case& c : cases) {
    RolloutPlan plan;
    plan.stopAfterFailures = c.stopAfter;
    plan.stopPercent = c.percent;
    EXPECT_EQ(FailuresStop(plan, c.inAll, c.inWave, c.waveSize), c.stops)
        << c.stopAfter << " " << c.percent << " " << c.inAll << "/" << c.inWave << "/" << c.waveSize;
  }
}

TEST(FirmwareIdentity, ReadFromTheVersionReplyElseTheStatsBuildMembers) {
  const json version = json::parse(R"({"STATUS":[{"STATUS":"S"}],"VERSION":[{"CGMiner":"4.11.1","Miner":"2.0.0","CompileTime":"Mon Jan 1"}]})");
  const json stats = json::parse(R"({"STATS":[{"Miner":"1.0.3","CompileTime":"Tue Mar 15","Type":"KR5"},{"GHS 5s":1}]})");
  // The version reply wins when both are there, and its "Miner" is used, not its "CGMiner".
  EXPECT_EQ(IdentityOf(version, stats), (FirmwareIdentity{"2.0.0", "Mon Jan 1"}));
  EXPECT_EQ(IdentityOf(nullptr, stats), (FirmwareIdentity{"1.0.3", "Tue Mar 15"}));
  // An error reply without a VERSION list, and no stats either, gives an empty identity rather
  // than a failure.
  EXPECT_EQ(IdentityOf(json::parse(R"({"STATUS":[{"STATUS":"E"}]})"), nullptr), FirmwareIdentity{});
  EXPECT_EQ((FirmwareIdentity{"2.0.0", "Mon Jan 1"}).Text(), "2.0.0 Mon Jan 1");
}

TEST(FirmwareIdentity, AMachineCountsAsUpdatedOnANewOrTheExpectedIdentity) {
  const FirmwareIdentity old{"1.0.3", "Tue Mar 15"};
  const FirmwareIdentity fresh{"2.0.0", "Mon Jan 1"};
  struct Case {
    FirmwareIdentity after;
    std::optional<std::string> expected;
    std::optional<std::string> failure;
  };
  // An expected identity matches on the version alone or on the full text with the build time.
  // Without one, the identity has to differ from the old one. A machine still on the old firmware
  // gets the "same firmware" reason even if another version was expected.
  const Case cases[] = {
      {fresh, std::nullopt, std::nullopt},
      {old, std::nullopt, "came back on the same firmware"},
      {fresh, "2.0.0", std::nullopt},
      {fresh, "2.0.0 Mon Jan 1", std::nullopt},
      {old, "1.0.3", std::nullopt},  // the same version put on again, as asked
      {old, "2.0.0", "came back on the same firmware"},
      {fresh, "3.0.0", "came back on firmware \"2.0.0 Mon Jan 1\", not \"3.0.0\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdentityFailure(old, c.after, c.expected), c.failure) << c.after.Text() << " " << c.expected.value_or("-");
  }
}

}  // namespace
}  // namespace kestrium::service
