// SPDX-License-Identifier: Apache-2.0
#include "common/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace kestrium::common {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid.
std::size_t validSequenceLength(std::string_view text, std::size_t i) {
  // The caller must give an i below text.size(), as the lead byte is read without a check.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // 0x80 to 0xC1 match no branch and give 0: they are continuation bytes, or leads that could only
  // start overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid. This must come before the reads of the
  // following bytes.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// Calls on(c, i) for every byte outside strings (the quotes themselves excluded) until it returns
// false; false when it did.
template <class OnByte>
bool forEachStructural(std::string_view text, OnByte on) {
  JsonCursor cursor;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cursor has to see each byte, inside strings too, to keep track of quotes, so Outside is
    // called first.
    if (cursor.Outside(text[i]) && !on(text[i], i)) return false;
  }
  return true;
}

}  // namespace

// Valid runs are copied whole, and each invalid byte becomes one U+FFFD. A three-byte character
// cut to two bytes therefore gives two replacements.
std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t validFrom = 0;  // start of the run of valid bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = validSequenceLength(text, i);
    if (length > 0) {
      i += length;
      continue;
    }
    out.append(text.substr(validFrom, i - validFrom));
    out += kReplacement;
    // Only one byte is skipped, so the next is tried as a fresh start: in "\xC3" followed by "A",
    // the A is kept.
    validFrom = ++i;
  }
  out.append(text.substr(validFrom));
  return out;
}

// Builds no values, so text nested too deep is refused before the parser allocates anything. A
// depth of exactly kMaxJsonDepth passes.
Result<void> CheckJsonDepth(std::string_view text) {
  JsonCursor cursor;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (cursor.Outside(text[i]) && cursor.Depth() > kMaxJsonDepth) {
      return MakeError(ErrorCode::kTooLarge,
                       "json: nesting deeper than " + std::to_string(kMaxJsonDepth) + " at byte " + std::to_string(i));
    }
  }
  return {};
}

// In valid JSON a value after the first follows a comma or opens a container. [1,2] gives 3, which
// is exact; {} gives 2, one too many.
std::size_t JsonValuesAtMost(std::string_view text) {
  std::size_t values = 1;
  forEachStructural(text, [&](char c, std::size_t) {
    if (c == ',' || c == '[' || c == '{') ++values;
    return true;
  });
  return values;
}

Result<nlohmann::json> ParseJson(std::string_view text) {
  if (auto depth = CheckJsonDepth(text); !depth) return depth.error();
  // The repair leaves ASCII bytes alone, so the depth checked above still holds. It can lengthen
  // the text, so byte positions in parser errors refer to the repaired copy.
  const std::string repaired = RepairUtf8(text);
  try {
    // json converts from almost anything, so the value is placed explicitly.
    return Result<nlohmann::json>(boost::system::in_place_value, nlohmann::json::parse(repaired));
  } catch (const nlohmann::json::exception& e) {
    return MakeError(ErrorCode::kUndecodable, e.what());
  }
}

Result<nlohmann::json> ParseJsonObject(std::string_view text) {
  auto parsed = ParseJson(text);
  if (!parsed) return parsed;
  if (!parsed->is_object()) return MakeError(ErrorCode::kUndecodable, "json: reply is not a JSON object");
  return parsed;
}

std::string Dump(const nlohmann::json& value) {
  // An indent of -1 means compact output; the replace handler keeps invalid UTF-8 in a string from
  // throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string TextForm(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return "<nil>";
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      // Whole numbers below 2^53 print without a fraction or exponent: 65.0 gives "65". NaN and
      // infinity fail this test, which keeps them from the integer cast.
      if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
        return std::to_string(static_cast<std::int64_t>(number));
      }
      char buffer[64];
      // Gives the shortest digits that read back as the same double, with no terminating NUL,
      // hence the use of end.
      const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
      return ec == std::errc{} ? std::string(buffer, end) : Dump(value);
    }
    default:
      return Dump(value);
  }
}

// A missing key, a null member and a non-object all give "<nil>", so callers cannot tell them
// apart.
std::string MemberText(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return "<nil>";
  const auto it = object.find(key);
  return it == object.end() ? "<nil>" : TextForm(*it);
}

}  // namespace kestrium::common
