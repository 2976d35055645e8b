// SPDX-License-Identifier: Apache-2.0
#include "common/json_repair.h"

#include <cctype>
#include <cstring>

namespace kestrium::common {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";

// A repair finds its edits first, and the text is copied once, in runs, with the edits made: a
// reply of tens of kilobytes is not built again byte by byte for each repair.
struct Edit {
  std::size_t at;
  std::size_t removed;
  std::string inserted;
};
using Edits = std::vector<Edit>;

std::string applied(std::string_view text, const Edits& edits) {
  if (edits.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8 * edits.size());
  std::size_t from = 0;
  for (const Edit& edit : edits) {
    out.append(text.substr(from, edit.at - from));
    out += edit.inserted;
    from = edit.at + edit.removed;
  }
  out.append(text.substr(from));
  return out;
}

// The index of the quote that closes the string opened at `open`; text.size() when none does.
std::size_t closingQuote(std::string_view text, std::size_t open) {
  for (std::size_t at = open;;) {
    const void* quote = std::memchr(text.data() + at + 1, '"', text.size() - at - 1);
    if (quote == nullptr) return text.size();
    at = static_cast<const char*>(quote) - text.data();
    // Escaped when an odd number of backslashes stands before it (the opening quote ends the run).
    std::size_t backslashes = 0;
    while (text[at - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
  }
}

// Calls on(i) for each byte outside strings (quotes excluded), strings skipped whole; on gives the
// index of the last byte it dealt with (i, or further to skip bytes; text.size() to stop).
template <class On>
void forEachOutside(std::string_view text, On on) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    i = text[i] == '"' ? closingQuote(text, i) : on(i);
  }
}

// Calls on(open, close) for each string: the indices of its quotes (close is text.size() when it
// never closes). Outside strings a quote always opens one, so strings are found with memchr.
template <class On>
void forEachString(std::string_view text, On on) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const void* quote = std::memchr(text.data() + i, '"', text.size() - i);
    if (quote == nullptr) return;
    const std::size_t open = static_cast<const char*>(quote) - text.data();
    i = closingQuote(text, open);
    on(open, i);
  }
}

// Whether the first byte from `from` on that is not white space is `wanted`; `at` is its index.
bool nextIs(std::string_view text, std::size_t from, char wanted, std::size_t& at) {
  at = text.find_first_not_of(kWhiteSpace, from);
  return at != std::string_view::npos && text[at] == wanted;
}

Edits textAfterObject(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos || text[first] != '{') return {};
  std::size_t depth = 0;
  std::size_t end = std::string_view::npos;
  forEachOutside(text, [&](std::size_t i) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0 && --depth == 0) {
      end = i;
      return text.size();
    }
    return i;
  });
  if (end == std::string_view::npos || text.find_first_not_of(kWhiteSpace, end + 1) == std::string_view::npos) return {};
  return {Edit{end + 1, text.size() - end - 1, ""}};
}

Edits missingCommas(std::string_view text) {
  Edits edits;
  forEachOutside(text, [&](std::size_t i) {
    std::size_t next = 0;
    if (text[i] == '}' && nextIs(text, i + 1, '{', next)) edits.push_back(Edit{i + 1, 0, ","});
    return i;
  });
  return edits;
}

Edits leadingCommas(std::string_view text) {
  Edits edits;
  forEachOutside(text, [&](std::size_t i) {
    std::size_t comma = 0;
    if (text[i] != '[' || !nextIs(text, i + 1, ',', comma)) return i;
    edits.push_back(Edit{comma, 1, ""});
    return comma;
  });
  return edits;
}

bool tokenByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

bool sameLetters(std::string_view token, std::string_view lower) {
  if (token.size() != lower.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(token[i])) != lower[i]) return false;
  }
  return true;
}

bool isNonNumber(std::string_view token) {
  if (token.starts_with('+') || token.starts_with('-')) token.remove_prefix(1);
  return sameLetters(token, "nan") || sameLetters(token, "inf") || sameLetters(token, "infinity");
}

Edits nonNumbers(std::string_view text) {
  Edits edits;
  forEachOutside(text, [&](std::size_t i) {
    if (!tokenByte(text[i])) return i;
    // A bare word or number, taken whole.
    std::size_t end = i;
    while (end < text.size() && tokenByte(text[end])) ++end;
    if (isNonNumber(text.substr(i, end - i))) edits.push_back(Edit{i, end - i, "null"});
    return end - 1;
  });
  return edits;
}

Edits escapedApostrophes(std::string_view text) {
  Edits edits;
  forEachString(text, [&](std::size_t open, std::size_t close) {
    for (std::size_t i = open + 1; i + 1 < close; ++i) {
      if (text[i] != '\\') continue;
      if (text[i + 1] == '\'') edits.push_back(Edit{i, 1, ""});
      ++i;  // the escaped byte
    }
  });
  return edits;
}

std::string escapedControl(unsigned char byte) {
  switch (byte) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\b': return "\\b";
    case '\f': return "\\f";
    default: {
      constexpr std::string_view kHex = "0123456789abcdef";
      return std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 0xF];
    }
  }
}

Edits controlCharacters(std::string_view text) {
  Edits edits;
  forEachString(text, [&](std::size_t open, std::size_t close) {
    for (std::size_t i = open + 1; i < close; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x20) edits.push_back(Edit{i, 1, escapedControl(byte)});
    }
  });
  return edits;
}

template <Edits (*Find)(std::string_view)>
std::string repair(std::string_view text) {
  return applied(text, Find(text));
}

}  // namespace

const std::vector<JsonRepair>& JsonRepairs() {
  static const std::vector<JsonRepair> kRepairs = {
      {"text after the object", repair<textAfterObject>},
      {"missing commas", repair<missingCommas>},
      {"leading commas", repair<leadingCommas>},
      {"non-numbers", repair<nonNumbers>},
      {"escaped apostrophes", repair<escapedApostrophes>},
      {"control characters", repair<controlCharacters>},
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
