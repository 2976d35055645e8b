#include "service/pools/pools.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kestrium::service {
namespace {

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
  EXPECT_EQ(body,
            R"({ "pool1url": "stratum+tcp://a:3333", "pool1user": "acct.rig", "pool1pwd": "", )"
            R"("pool2url": "stratum+tcp://b:3333", "pool2user": "we\"ird\\", "pool2pwd": "x", )"
            R"("pool3url": "", "pool3user": "", "pool3pwd": "p\n3" })");
  EXPECT_EQ(nlohmann::json::parse(body)["pool2user"], "we\"ird\\");
}

}  // namespace
}  // namespace kestrium::service
