// SPDX-License-Identifier: Apache-2.0
#include "service/base/device_reply.h"

#include "service/base/limits.h"

#include "support/run_coroutine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrium::service {
namespace {

using nlohmann::json;
using test::RunCoroutine;

// {"a":[0,0,...]} with `zeros` zeros.
std::string zeros(std::size_t zeros) {
  // The object and the array count as values too, so the text holds zeros + 2 of them:
  // kReplyValueLimit - 2 zeros make exactly kReplyValueLimit values.
  std::string text = "{\"a\":[";
  // Every zero but the first brings its comma along, so 3 gives {"a":[0,0,0]} and 0 leaves an
  // empty array. The text is 2 * zeros + 7 bytes long for one zero or more.
  for (std::size_t i = 0; i < zeros; ++i) text += i == 0 ? "0" : ",0";
  return text + "]}";
}

TEST(DeviceReplyTest, RepliesDecodeUpToTheValueLimitInlineOrAside) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  // Twice the inline limit, so a text holding it is over that limit whatever surrounds it, and the
  // decode takes the path through jsonThreads.
  const std::string longText(2 * kInlineDecodeLimit, 'x');
  struct Case {
    std::string name;
    std::string text;
    bool decodes;
  };
  // Each kind of outcome appears in a small and a large text, because the two decode paths must
  // agree on what they accept.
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
      // The name picks the cases whose error text is compared. A case about the value limit must
      // therefore keep a name starting with "values", or its message goes unchecked.
      if (!c.decodes && !decoded && c.name.starts_with("values")) {
        EXPECT_EQ(decoded.error().text, "json: the reply holds more than " + std::to_string(kReplyValueLimit) + " values");
      }
    }
  }
  // The table only shows that the decode succeeds. This one also shows that the long member comes
  // back whole from the path aside.
  auto large = RunCoroutine(DecodeReply(jsonThreads, "{\"a\":\"" + longText + "\"}"));
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ((*large)["a"], longText);
}

// The two decoders differ on a bare null: the web decoder turns it into an empty object, white
// space around it included, while the cgminer decoder returns an error. An array at the top is an
// error for cgminer too, even with an object inside.
TEST(DeviceReplyTest, NullIsAnEmptyWebReplyButNoCgminerReply) {
  transport::BlockingPool jsonThreads(kJsonThreads);
  auto web = RunCoroutine(DecodeReply(jsonThreads, " null\n"));
  ASSERT_TRUE(web.has_value());
  EXPECT_EQ(*web, json::object());
  EXPECT_FALSE(RunCoroutine(DecodeCgminerReply(jsonThreads, "null")).has_value());
  EXPECT_FALSE(RunCoroutine(DecodeCgminerReply(jsonThreads, "[{}]")).has_value());
}

TEST(DeviceReplyTest, CgminerRepliesAreRepairedWithinTheBounds) {
  using common::ErrorCode;
  transport::BlockingPool jsonThreads(kJsonThreads);
  // {"a":[{}{}...]}: within the value bound as sent, past it once the commas are in.
  std::string commaless = "{\"a\":[";
  for (int i = 0; i < 3000; ++i) commaless += "{}";
  commaless += "]}";
  // The nan is something the decoder repairs elsewhere, but here it lies under 200 open brackets.
  // The expected error names byte 132, which falls among those brackets since {"a": takes only the
  // first 5 bytes, so the depth is refused before the nan is reached.
  const std::string deep = "{\"a\":" + std::string(200, '[') + "nan" + std::string(200, ']') + "}";
  const std::string longText(2 * kInlineDecodeLimit, 'x');
  struct Case {
    std::string name;
    std::string text;
    std::optional<ErrorCode> error;  // nullopt: decodes
    std::string textEnd;             // how the error's text ends
  };
  // The first case needs three repairs at once: a comma between the two objects, null in place of
  // nan, and the text after the closing brace dropped. The second does the same kind of repair on
  // a text too long to decode inline.
  const std::vector<Case> cases = {
      {"repaired", "{\"a\":[{}{}],\"b\":nan}\n junk", std::nullopt, ""},
      {"repaired, large (decoded aside)", "{\"a\":\"" + longText + "\",\"b\":inf}\x01", std::nullopt, ""},
      {"values past the bound after the repairs", commaless, ErrorCode::kTooLarge,
       " values (after the repairs: missing commas)"},
      {"too deep: no repair tried", deep, ErrorCode::kTooLarge, " at byte 132"},
      {"white space alone", " \r\n", ErrorCode::kEmptyReply, "unexpected end of input; expected '[', '{', or a literal"},
      {"nothing", "", ErrorCode::kEmptyReply, "unexpected end of input; expected '[', '{', or a literal"},
      {"not JSON, nothing to repair", "<html></html>", ErrorCode::kUndecodable, "syntax error while parsing value - invalid literal; last read: '<'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = RunCoroutine(DecodeCgminerReply(jsonThreads, c.text));
    if (!c.error) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
      // Both repaired texts carry a number JSON cannot express in "b", nan or inf, and each must
      // come out as null rather than vanish.
      EXPECT_TRUE((*decoded)["b"].is_null());
      continue;
    }
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().code, *c.error);
    // Only the end of the text is compared, so the wording in front of it may change without
    // breaking the table.
    EXPECT_TRUE(decoded.error().text.ends_with(c.textEnd)) << decoded.error().text;
  }
}

}  // namespace
}  // namespace kestrium::service
