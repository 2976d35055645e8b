#include "common/json_repair.h"

#include "common/json_text.h"

#include <algorithm>
#include <cctype>

namespace kestrium::common {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

std::string textAfterObject(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos || text[first] != '{') return std::string(text);
  JsonCursor cursor;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (cursor.Outside(text[i]) && cursor.Depth() == 0) {
      const bool onlySpaceAfter = text.find_first_not_of(kWhiteSpace, i + 1) == std::string_view::npos;
      return std::string(onlySpaceAfter ? text : text.substr(0, i + 1));
    }
  }
  return std::string(text);
}

// The index of the first byte after `from` that is not white space, if it is `wanted`.
bool nextIs(std::string_view text, std::size_t from, char wanted, std::size_t& at) {
  at = text.find_first_not_of(kWhiteSpace, from);
  return at != std::string_view::npos && text[at] == wanted;
}

std::string missingCommas(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  JsonCursor cursor;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out += c;
    std::size_t next = 0;
    if (cursor.Outside(c) && c == '}' && nextIs(text, i + 1, '{', next)) out += ',';
  }
  return out;
}

std::string leadingCommas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  JsonCursor cursor;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out += c;
    std::size_t comma = 0;
    if (cursor.Outside(c) && c == '[' && nextIs(text, i + 1, ',', comma)) {
      // White space and a comma outside strings leave the cursor as it is.
      out.append(text.substr(i + 1, comma - i - 1));
      i = comma;
    }
  }
  return out;
}

bool tokenByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

bool isNonNumber(std::string_view token) {
  if (token.starts_with('+') || token.starts_with('-')) token.remove_prefix(1);
  std::string lower(token);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "nan" || lower == "inf" || lower == "infinity";
}

std::string nonNumbers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  JsonCursor cursor;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!cursor.Outside(c) || !tokenByte(c)) {
      out += c;
      ++i;
      continue;
    }
    // A bare word or number: its bytes leave the cursor as it is.
    std::size_t end = i;
    while (end < text.size() && tokenByte(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    out += isNonNumber(token) ? std::string_view("null") : token;
    i = end;
  }
  return out;
}

std::string escapedApostrophes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  JsonCursor cursor;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && cursor.InString() && !cursor.Escaping() && i + 1 < text.size() && text[i + 1] == '\'') {
      out += '\'';  // the cursor stays inside the string, escaping nothing
      ++i;
      continue;
    }
    cursor.Outside(c);
    out += c;
  }
  return out;
}

std::string controlCharacters(std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  JsonCursor cursor;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (cursor.Outside(c) || byte >= 0x20) {
      out += c;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

const std::vector<JsonRepair>& JsonRepairs() {
  static const std::vector<JsonRepair> kRepairs = {
      {"text after the object", textAfterObject},
      {"missing commas", missingCommas},
      {"leading commas", leadingCommas},
      {"non-numbers", nonNumbers},
      {"escaped apostrophes", escapedApostrophes},
      {"control characters", controlCharacters},
  };
  return kRepairs;
}

RepairedJson RepairJson(std::string_view text) {
  RepairedJson repaired{std::string(text), {}};
  for (const JsonRepair& repair : JsonRepairs()) {
    std::string next = repair.apply(repaired.text);
    if (next == repaired.text) continue;
    repaired.text = std::move(next);
    repaired.applied.push_back(repair.name);
  }
  return repaired;
}

}  // namespace kestrium::common
