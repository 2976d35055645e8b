// SPDX-License-Identifier: Apache-2.0
// The small text rules of HTTP header values, shared by everything in http/ that reads them.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kestrium::http {

// Blanks (spaces and tabs) cut from both ends.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Equal but for the letter case of ASCII letters.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace kestrium::http
