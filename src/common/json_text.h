// JSON as it crosses the program's edges: text from machines and requests in, compact text out.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrium::common {

// Replaces every invalid UTF-8 sequence with U+FFFD, so one odd machine never loses its record.
std::string RepairUtf8(std::string_view text);

// Arrays and objects nested deeper than this are refused when parsing: copying and writing a
// value recurse, so a deep value from outside would overflow the stack later.
inline constexpr std::size_t kMaxJsonDepth = 128;

// An error when `text` opens more than kMaxJsonDepth arrays or objects inside one another (counted
// outside strings, so it is exact for any text that parses). Linear and recursion-free.
Result<void> CheckJsonDepth(std::string_view text);

// Parses text from a machine or a client: invalid UTF-8 is repaired first, nesting is bounded;
// the error text is the parser's message.
Result<nlohmann::json> ParseJson(std::string_view text);

// Parses text that must hold exactly one JSON object (white space around it allowed).
Result<nlohmann::json> ParseJsonObject(std::string_view text);

// Compact JSON, members in ascending order; never throws on invalid UTF-8.
std::string Dump(const nlohmann::json& value);

// The text form of a JSON value: a string unchanged, a number in its shortest decimal form (200
// and 200.0 both give "200"), true/false, and "<nil>" for null or an absent member.
std::string TextForm(const nlohmann::json& value);
std::string MemberText(const nlohmann::json& object, std::string_view key);

}  // namespace kestrium::common
