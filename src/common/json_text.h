// SPDX-License-Identifier: Apache-2.0
// JSON as it crosses the program's edges: text from machines and requests in, compact text out.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrium::common {

// Follows JSON text byte by byte: whether a byte lies inside a string (its quotes included) and,
// outside strings, how deep in arrays and objects the text is. Brackets inside strings, and a
// closing bracket with nothing open, change nothing.
class JsonCursor {
 public:
  // Takes the next byte: true when it lies outside strings (a quote never does).
  bool Outside(char c) {
    if (inString_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      return false;
    }
    if (c == '"') {
      inString_ = true;
      return false;
    }
    if (c == '[' || c == '{') {
      ++depth_;
    } else if ((c == ']' || c == '}') && depth_ > 0) {
      --depth_;
    }
    return true;
  }
  // After the bytes taken so far.
  std::size_t Depth() const { return depth_; }
  bool InString() const { return inString_; }
  // The last byte taken was a backslash that escapes the next one.
  bool Escaping() const { return escaped_; }

 private:
  bool inString_ = false;
  bool escaped_ = false;
  std::size_t depth_ = 0;
};

// Replaces every invalid UTF-8 sequence with U+FFFD, so one odd machine never loses its record.
std::string RepairUtf8(std::string_view text);

// Arrays and objects nested deeper than this are refused when parsing: copying and writing a
// value recurse, so a deep value from outside would overflow the stack later.
inline constexpr std::size_t kMaxJsonDepth = 128;

// An error when `text` opens more than kMaxJsonDepth arrays or objects inside one another (counted
// outside strings, so it is exact for any text that parses). Linear and recursion-free.
Result<void> CheckJsonDepth(std::string_view text);

// At most the number of values that `text` holds: one, and one more for every comma and every
// opening bracket or brace outside strings. Linear and recursion-free; it tells what a text would
// take once parsed (a few hundred kilobytes of "[0,0,0,..." are millions of values) before it is.
std::size_t JsonValuesAtMost(std::string_view text);

// Parses text from a machine or a client: invalid UTF-8 is repaired first, nesting is bounded;
// the error text is the parser's message. Codes: kTooLarge for nesting past the bound,
// kUndecodable for text that is not JSON.
Result<nlohmann::json> ParseJson(std::string_view text);

// Parses text that must hold exactly one JSON object (white space around it allowed); anything
// else that parses is kUndecodable.
Result<nlohmann::json> ParseJsonObject(std::string_view text);

// Compact JSON, members in ascending order; never throws on invalid UTF-8.
std::string Dump(const nlohmann::json& value);

// The text form of a JSON value: a string unchanged, a number in its shortest decimal form (200
// and 200.0 both give "200"), true/false, and "<nil>" for null or an absent member.
std::string TextForm(const nlohmann::json& value);
std::string MemberText(const nlohmann::json& object, std::string_view key);

}  // namespace kestrium::common
