// SPDX-License-Identifier: Apache-2.0
// Texts from outside cut to a number of characters, for labels and cells that must stay small
// whatever a machine sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrium::common {

// Marks where a text was cut: one character, so a cut text is exactly `maxChars` long.
inline constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS

// `utf8` when it holds at most `maxChars` characters (code points); else its first
// `maxChars` - 1 characters and kCutMark. The cut falls between two characters, never inside
// one. `maxChars` is at least 1.
std::string CutText(std::string_view utf8, std::size_t maxChars);

}  // namespace kestrium::common
