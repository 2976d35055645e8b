// SPDX-License-Identifier: Apache-2.0
#include "service/pools/pools.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kestrium::service {
namespace {

// Checks how an address becomes a worker suffix, how three pools are written as one JSON text, and
// how pools are read out of a POOLS reply. The three functions are tested apart and share no
// state; tables of cases drive the first and the last. A suffix needs at least four dotted parts:
// "a.b.c.d.e" gives ".cxd" with its fifth part dropped, and empty parts count too, so "..." gives
// ".x".
TEST(WorkerSuffixTest, ThirdAndFourthPartsAsTheyStand) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"192.168.12.34", ".12x34"}, {"127.1.5.77", ".5x77"}, {"10.0.5", std::nullopt},
      {"", std::nullopt},          {"a.b.c.d.e", ".cxd"},   {"1..2.3", ".2x3"},
      {"...", ".x"},               {"1.2.3.", ".3x"},
  };
  for (const auto& [ip, suffix] : cases) EXPECT_EQ(WorkerSuffix(ip), suffix) << ip;
}

TEST(Kr5PoolsBodyTest, NineMembersInOrderEscaped) {
  const Pools pools{{{"stratum+tcp://a:3333", "acct.rig", ""},
                     {"stratum+tcp://b:3333", "we\"ird\\", "x"},
                     {"", "", "p\n3"}}};
  const std::string body = Kr5PoolsBody(pools);
  // Compared as text, so member order and blanks are fixed, and a pool with empty fields still
  // writes its members.
  EXPECT_EQ(body,
            R"({ "pool1url": "stratum+tcp://a:3333", "pool1user": "acct.rig", "pool1pwd": "", )"
            R"("pool2url": "stratum+tcp://b:3333", "pool2user": "we\"ird\\", "pool2pwd": "x", )"
            R"("pool3url": "", "pool3user": "", "pool3pwd": "p\n3" })");
  // Parsing the body back shows that the quote and the backslash survive the escaping.
  EXPECT_EQ(nlohmann::json::parse(body)["pool2user"], "we\"ird\\");
}

TEST(FirstPoolsTest, UpToThreePoolsOfTheReply) {
  using nlohmann::json;
  const json pool = {{"URL", "stratum+tcp://a:3333"}, {"User", "acct.rig"}, {"Status", "Alive"}};
  const json read = {{"url", "stratum+tcp://a:3333"}, {"user", "acct.rig"}};
  struct Case {
    std::string name;
    json reply;
    json pools;  // null: an error
  };
  // A number reads as its text, 5 as "5", while an absent member or an entry that is no object
  // reads as "<nil>". An empty list is a valid reply; a missing one is an error.
  const std::vector<Case> cases = {
      {"three", {{"POOLS", json::array({pool, pool, pool})}}, json::array({read, read, read})},
      {"the fourth left out", {{"POOLS", json::array({pool, pool, pool, {{"URL", "fourth"}, {"User", "x"}}})}},
       json::array({read, read, read})},
      {"fewer", {{"POOLS", json::array({pool})}}, json::array({read})},
      {"none", {{"POOLS", json::array()}}, json::array()},
      {"members absent or not texts", {{"POOLS", json::array({{{"URL", 5}}, "odd"})}},
       json::array({{{"url", "5"}, {"user", "<nil>"}}, {{"url", "<nil>"}, {"user", "<nil>"}}})},
      {"no POOLS", {{"STATUS", json::array()}}, nullptr},
      {"POOLS not a list", {{"POOLS", pool}}, nullptr},
  };
  for (const auto& c : cases) {
    const auto pools = FirstPools(c.reply);
    if (c.pools.is_null()) {
      ASSERT_FALSE(pools) << c.name;
      EXPECT_EQ(pools.error().text, "the reply has no POOLS list") << c.name;
    } else {
      ASSERT_TRUE(pools) << c.name;
      EXPECT_EQ(*pools, c.pools) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrium::service
