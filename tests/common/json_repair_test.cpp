// SPDX-License-Identifier: Apache-2.0
#include "common/json_repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrium::common {
namespace {

// Runs single repairs, looked up by name in JsonRepairs(), over texts that need them and texts
// that resemble those, then checks RepairJson, which combines them and reports which ones changed
// the text. An unknown name fails the test and hands the text back unchanged.
std::string applyNamed(std::string_view name, std::string_view text) {
  for (const JsonRepair& repair : JsonRepairs()) {
    if (repair.name == name) return repair.apply(text);
  }
  // The ASSERT macros return without a value, so a function that returns a string needs the
  // non-fatal form.
  ADD_FAILURE() << "no repair named " << name;
  return std::string(text);
}

// Each repair on the text that needs it, and on look-alikes it must leave alone: inside strings,
// or where the text is already right.
TEST(JsonRepairTest, EachRepairChangesOnlyWhatItNames) {
  struct Case {
    std::string repair;
    std::string text;
    std::string repaired;
  };
  // A top-level array keeps its trailing text, and so does an object followed by blanks alone. A
  // missing comma goes right after the closing brace, before any blanks. "nano" stays because only
  // whole words count as non-numbers. In \\' the two backslashes form a pair, so the apostrophe is
  // not an escaped one.
  const std::vector<Case> cases = {
      {"text after the object", R"({"a":{"b":"}"}}junk{)", R"({"a":{"b":"}"}})"},
      {"text after the object", "{\"a\":1}\x01\x02\xff", R"({"a":1})"},
      {"text after the object", "{\"a\":1} \r\n", "{\"a\":1} \r\n"},
      {"text after the object", R"([{"a":1}]x)", R"([{"a":1}]x)"},
      {"text after the object", R"({"a":[1,)", R"({"a":[1,)"},
      {"missing commas", R"({"S":[{"a":1}{"b":2}]})", R"({"S":[{"a":1},{"b":2}]})"},
      {"missing commas", "[{}\n {}]", "[{},\n {}]"},
      {"missing commas", R"({"t":"}{"})", R"({"t":"}{"})"},
      {"leading commas", R"({"S":[,{"a":1}]})", R"({"S":[{"a":1}]})"},
      {"leading commas", "[ ,1]", "[ 1]"},
      {"leading commas", R"({"t":"[,"})", R"({"t":"[,"})"},
      {"non-numbers", R"({"a":nan,"b":-inf,"c":[NaN,Infinity,+INF,-nan],"d":1e-5})",
       R"({"a":null,"b":null,"c":[null,null,null,null],"d":1e-5})"},
      {"non-numbers", R"({"nan":"inf","n":nano,"m":null,"t":true})", R"({"nan":"inf","n":nano,"m":null,"t":true})"},
      {"escaped apostrophes", R"({"v":"\'1\'","w":"\\'"})", R"({"v":"'1'","w":"\\'"})"},
      {"escaped apostrophes", R"({"v":"it's"} \')", R"({"v":"it's"} \')"},
      {"control characters", "{\"t\":\"a\nb\tc\x01\"}", R"({"t":"a\nb\tc\u0001"})"},
      {"control characters", "{\n\t\"t\":\"x\"\r\n}", "{\n\t\"t\":\"x\"\r\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyNamed(c.repair, c.text), c.repaired) << c.repair << ": " << c.text;
  }
}

TEST(JsonRepairTest, RepairJsonNamesTheRepairsThatChangedSomething) {
  // Needs four repairs: the \x01 after the object goes, a comma enters between }{, nan becomes
  // null and the raw line end in the string becomes \n. The comparison of the names below also
  // fixes their order.
  const RepairedJson repaired = RepairJson("{\"S\":[{\"a\":nan}{\"t\":\"x\ny\"}]}\x01");
  EXPECT_EQ(repaired.text, R"({"S":[{"a":null},{"t":"x\ny"}]})");
  EXPECT_EQ(repaired.applied,
            (std::vector<std::string_view>{"text after the object", "missing commas", "non-numbers", "control characters"}));
  const RepairedJson clean = RepairJson(R"({"a":[1,2],"b":"c"})");
  EXPECT_EQ(clean.text, R"({"a":[1,2],"b":"c"})");
  EXPECT_TRUE(clean.applied.empty());
}

}  // namespace
}  // namespace kestrium::common
