// SPDX-License-Identifier: Apache-2.0
// Small text forms of the web: percent-decoding, form and query values, cookies, hex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrium::farmsim {

std::string PercentDecode(std::string_view text, bool plusIsSpace);
// The decoded value of `name` in a query or form-urlencoded body, if present.
std::optional<std::string> FormValue(std::string_view encoded, std::string_view name);
// The value of cookie `name` in a Cookie header.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);
// Without the spaces and tabs around it.
std::string_view TrimBlanks(std::string_view text);
// Lower-case hexadecimal digits, two per byte.
std::string HexText(std::string_view bytes);

}  // namespace kestrium::farmsim
