#include "service/base/device_reply.h"

#include "service/base/limits.h"

#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::RunCoroutine;

// {"a":[0,0,...]} with `zeros` zeros.
std::string zeros(std::size_t zeros) {
  std::string text = "{\"a\":[";
  for (std::size_t i = 0; i < zeros; ++i) text += i == 0 ? "0" : ",0";
  return text + "]}";
}

TEST(DeviceReplyTest, RepliesDecodeUpToTheValueLimitInlineOrAside) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  const std::string longText(2 * kInlineDecodeLimit, 'x');
  struct Case {
    std::string name;
    std::string text;
    bool decodes;
  };
  const std::vector<Case> cases = {
      {"small object", R"({"code":200,"data":{"temperature":65}})", true},
      {"values within the limit", zeros(kReplyValueLimit - 2), true},
      {"values past the limit", zeros(kReplyValueLimit), false},
      {"values past the limit, large", zeros(kInlineDecodeLimit), false},
      // Commas, brackets and escaped quotes inside strings are no values.
      {"separators inside a string", "{\"a\":\"" + std::string(kReplyValueLimit * 2, ',') + "[{\\\",\"}", true},
      {"large text member (decoded aside)", "{\"a\":\"" + longText + "\"}", true},
      {"not JSON", "<html></html>", false},
      {"large, not JSON", "<html>" + longText, false},
  };
  for (const auto& c : cases) {
    for (const bool cgminer : {false, true}) {
      auto decoded = RunCoroutine(cgminer ? DecodeCgminerReply(jsonThreads, c.text) : DecodeReply(jsonThreads, c.text));
      EXPECT_EQ(decoded.has_value(), c.decodes) << c.name << (cgminer ? " (cgminer)" : " (web)");
      if (!c.decodes && !decoded && c.name.starts_with("values")) {
        EXPECT_EQ(decoded.error().text, "json: the reply holds more than " + std::to_string(kReplyValueLimit) + " values");
      }
    }
  }
  auto large = RunCoroutine(DecodeReply(jsonThreads, "{\"a\":\"" + longText + "\"}"));
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ((*large)["a"], longText);
}

TEST(DeviceReplyTest, NullIsAnEmptyWebReplyButNoCgminerReply) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  auto web = RunCoroutine(DecodeReply(jsonThreads, " null\n"));
  ASSERT_TRUE(web.has_value());
  EXPECT_EQ(*web, json::object());
  EXPECT_FALSE(RunCoroutine(DecodeCgminerReply(jsonThreads, "null")).has_value());
  EXPECT_FALSE(RunCoroutine(DecodeCgminerReply(jsonThreads, "[{}]")).has_value());
}

}  // namespace
}  // namespace kestrium::service
