// SPDX-License-Identifier: Apache-2.0
#include "common/text_cut.h"

namespace kestrium::common {
namespace {

// A byte that continues a character (10xxxxxx) rather than starting one.
bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string CutText(std::string_view utf8, std::size_t maxChars) {
  if (utf8.size() <= maxChars) return std::string(utf8);  // no more characters than bytes
  std::size_t characters = 0;
  std::size_t keep = 0;  // bytes of the first maxChars - 1 characters
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (continues(utf8[i])) continue;
    if (characters == maxChars - 1) keep = i;
    if (++characters > maxChars) return std::string(utf8.substr(0, keep)) + std::string(kCutMark);
  }
  return std::string(utf8);
}

}  // namespace kestrium::common
