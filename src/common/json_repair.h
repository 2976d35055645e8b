// SPDX-License-Identifier: Apache-2.0
// The ways machines get JSON wrong, each with a repair that makes the text what the machine
// meant. Meant for text that failed to parse: a clean text never goes through them.
//
//   "text after the object"  bytes after the first complete top-level object are dropped
//   "missing commas"         } followed by { (white space between allowed) gets a comma between
//   "leading commas"         a comma right after [ is dropped
//   "non-numbers"            bare nan, inf, infinity (any case, with a sign) become null
//   "escaped apostrophes"    \' inside a string becomes '
//   "control characters"     raw bytes below 0x20 inside a string are escaped
//
// Every repair skips the insides of strings (but the last two, which work only there), and is
// linear and recursion-free.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrium::common {

struct JsonRepair {
  std::string_view name;
  // The repaired text; equal to the input when there was nothing to repair.
  std::string (*apply)(std::string_view text);
};

// The repairs, in the order RepairJson applies them.
const std::vector<JsonRepair>& JsonRepairs();

struct RepairedJson {
  std::string text;
  std::vector<std::string_view> applied;  // names of the repairs that changed something
};

// `text` with every repair applied in turn.
RepairedJson RepairJson(std::string_view text);

}  // namespace kestrium::common
