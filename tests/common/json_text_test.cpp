// SPDX-License-Identifier: Apache-2.0
#include "common/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrium::common {
namespace {

using nlohmann::json;

// Checks the helpers between JSON values and text: plain text forms, parsing that repairs invalid
// UTF-8, the nesting bound and the estimate of the number of values. Several tests chain them,
// such as parsing, dumping and parsing again, since a value that was accepted has to survive the
// round trip.
TEST(JsonTextTest, TextFormTable) {
  // Strings lose their quotes and whole doubles their fraction, so "200", 200 and 200.0 give the
  // same text. The largest 64-bit unsigned value shows that integers do not pass through a signed
  // type or a double.
  const std::vector<std::pair<json, std::string>> cases = {
      {json("200"), "200"},      {json(200), "200"},        {json(200.0), "200"},
      {json(-7), "-7"},          {json(true), "true"},      {json(false), "false"},
      {json(nullptr), "<nil>"},  {json(1.5), "1.5"},        {json(18446744073709551615ull), "18446744073709551615"},
      {json(""), ""},            {json::parse("[1,2]"), "[1,2]"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(TextForm(value), text) << value.dump();
  }
}

// An absent member, a null one and a value that is no object give the same text, so a caller
// cannot tell them apart by it.
TEST(JsonTextTest, MemberTextOfAbsentMemberIsNil) {
  const json object = json::parse(R"({"code":401,"message":null})");
  EXPECT_EQ(MemberText(object, "code"), "401");
  EXPECT_EQ(MemberText(object, "message"), "<nil>");
  EXPECT_EQ(MemberText(object, "missing"), "<nil>");
  EXPECT_EQ(MemberText(json("not an object"), "code"), "<nil>");
}

TEST(JsonTextTest, InvalidUtf8IsReplacedNotRejected) {
  // \xff and \xfe can never occur in UTF-8; each becomes one U+FFFD, the bytes EF BF BD.
  const std::string raw = std::string("{\"Type\":\"KR5\xff\xfe S\",\"ok\":\"\xc3\xa9\"}");
  auto parsed = ParseJson(raw);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
  EXPECT_EQ((*parsed)["Type"], "KR5\xEF\xBF\xBD\xEF\xBF\xBD S");
  EXPECT_EQ((*parsed)["ok"], "\xc3\xa9");  // valid sequences are kept

  // Overlong forms, surrogates and truncated sequences are invalid too.
  EXPECT_EQ(RepairUtf8("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // One replacement for each byte, not for each sequence: this three-byte surrogate gives three,
  // and the two bytes of the cut sequence below give two.
  EXPECT_EQ(RepairUtf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(RepairUtf8("a\xe2\x82"), "a\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(RepairUtf8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
}

TEST(JsonTextTest, DumpNeverThrowsOnInvalidUtf8) {
  // The library's own dump() throws on such a string by default. Its objects sort their keys,
  // which is why "a" comes first in the result.
  json value = {{"b", std::string("\xff")}, {"a", 1}};
  EXPECT_EQ(Dump(value), "{\"a\":1,\"b\":\"\xEF\xBF\xBD\"}");
}

TEST(JsonTextTest, ObjectParsingRefusesOtherValuesAndTrailingText) {
  // Blanks around the object are fine; other text after it is not.
  EXPECT_TRUE(ParseJsonObject(" {\"a\":1} \n").has_value());
  EXPECT_FALSE(ParseJsonObject("[1]").has_value());
  EXPECT_FALSE(ParseJsonObject("5").has_value());
  EXPECT_FALSE(ParseJsonObject("{\"a\":1} x").has_value());
  EXPECT_FALSE(ParseJsonObject("{\"a\":").has_value());
  EXPECT_FALSE(ParseJsonObject("<html></html>").has_value());
}

TEST(JsonTextTest, LargeIntegersKeepTheirValue) {
  // The first number fits 64 bits but is above 2^53, so a detour through a double would round it.
  // The second exceeds 64 bits, and the parser falls back to a double.
  auto parsed = ParseJson(R"({"big":123456789012345678,"huge":123456789012345678901234567890})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)["big"].get<std::int64_t>(), 123456789012345678);
  EXPECT_DOUBLE_EQ((*parsed)["huge"].get<double>(), 123456789012345678901234567890.0);
}

TEST(JsonTextTest, NestingIsBoundedAtParseTime) {
  // `depth` times `open`, `middle`, `depth` times `close`.
  const auto nested = [](std::size_t depth, std::string_view open, std::string_view close,
                         std::string_view middle = "") {
    // A depth of 2 with the object pieces and the middle "1" gives {"a":{"a":1}}.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += middle;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  struct Case {
    std::string text;
    bool accepted;
  };
  // The wrapping object counts as a level: around kMaxJsonDepth arrays it makes one too many.
  const Case cases[] = {
      {nested(kMaxJsonDepth, "[", "]"), true},
      {nested(kMaxJsonDepth + 1, "[", "]"), false},
      {nested(kMaxJsonDepth, "{\"a\":", "}", "1"), true},
      {"{\"a\":" + nested(kMaxJsonDepth, "[", "]") + "}", false},
      // Brackets inside strings, escaped quotes included, are text, not nesting.
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", true},
      // A machine's 200 KB deep member: refused, never parsed, dumped or copied.
      {"{\"stats\":" + nested(200000, "[", "]") + "}", false},
      // Unbalanced closers do not hide a deep value behind them.
      {"]]]]" + nested(kMaxJsonDepth + 1, "[", "]"), false},
  };
  for (const Case& c : cases) {
    // Shortened because one of the texts is over 400,000 characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(CheckJsonDepth(c.text).has_value(), c.accepted);
    const auto parsed = ParseJson(c.text);
    if (c.accepted) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
      EXPECT_EQ(ParseJson(Dump(*parsed)).has_value(), true);
    } else {
      ASSERT_FALSE(parsed.has_value());
      // The unbalanced case is malformed as well, yet it must report its depth, so the depth check
      // has to come before the parser.
      EXPECT_TRUE(parsed.error().text.starts_with("json: nesting deeper than 128")) << parsed.error().text;
    }
  }
}

// In the fourth case the object, 1, the array, true, null and {} are six values, and the empty
// object adds one, giving 7. In the last, commas and brackets inside strings add nothing: the
// object and two strings give 3.
TEST(JsonTextTest, ValuesAtMostCountsEveryValueOutsideStrings) {
  // Exact but for one more per empty array or object.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"5", 1},
      {"[]", 2},
      {"[1,2,3]", 4},
      {R"({"a":1,"b":[true,null],"c":{}})", 7},
      {R"({"a":"x,y[z{\",\\","b":"]}"})", 3},
  };
  for (const auto& [text, values] : cases) EXPECT_EQ(JsonValuesAtMost(text), values) << text.substr(0, 40);
}

}  // namespace
}  // namespace kestrium::common
